// What the settings window's controls show and how its sliders step: the
// value texts beside the controls and the scale between a ranged setting and
// a slider's whole-number positions.
#pragma once

#include "settings/PreferencesValues.h"

#include <QString>

namespace quillet::app {

// The value truncated toward zero, in plain digits: "13 pt" for 13.5, "730 pt".
QString pointsText(double points);
// "5 s".
QString secondsText(double seconds);
// One decimal and the multiplication sign: "1.5×".
QString lineHeightText(double lineHeight);

// A ranged setting on a slider: position 0 is the lower bound and each
// position one step further up.
struct SliderScale {
    SettingRange range;
    double step;

    int lastPosition() const;
    // The nearest position, kept within the slider.
    int position(double value) const;
    double value(int position) const;
};

inline constexpr SliderScale lineHeightSlider{PreferencesValues::lineHeightRange, 0.1};
inline constexpr SliderScale measureSlider{PreferencesValues::measureRange, 20};

// The stepper steps of the whole-number settings.
inline constexpr double fontSizeStep = 1;
inline constexpr double autosaveIntervalStep = 1;

} // namespace quillet::app
