/*
 * Turns settings into label texts and converts between slider positions and values, holding both
 * directions within the ends of the scale.
 */
#include "settings/PreferencesControls.h"

#include <algorithm>
#include <cmath>

namespace quillet::app {
namespace {

QString wholeNumberText(double value) {
    return QString::number(static_cast<long long>(std::trunc(value)));
}

} // namespace

QString pointsText(double points) {
    return wholeNumberText(points) + QStringLiteral(" pt");
}

QString secondsText(double seconds) {
    return wholeNumberText(seconds) + QStringLiteral(" s");
}

QString lineHeightText(double lineHeight) {
    return QString::number(lineHeight, 'f', 1) + u'×';
}

int SliderScale::lastPosition() const {
    // Rounded because a quotient can fall just short: 0.3 / 0.1 gives 2.9999999999999996, which a
    // bare cast would cut to 2.
    return static_cast<int>(std::lround((range.upper - range.lower) / step));
}

int SliderScale::position(double value) const {
    // From a lower bound of 1 in steps of 0.1, 1.26 gives position 3.
    const long steps = std::lround((value - range.lower) / step);
    return static_cast<int>(std::clamp<long>(steps, 0, lastPosition()));
}

double SliderScale::value(int position) const {
    // Rounded to millionths so a tenth is stored as 1.3, not as
    // 1.3000000000000003.
    const double raw = range.lower + std::clamp(position, 0, lastPosition()) * step;
    return std::round(raw * 1e6) / 1e6;
}

} // namespace quillet::app
