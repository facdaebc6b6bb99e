/*
 * Builds interface fonts, and derives colours from a given palette so that they suit light and
 * dark desktops alike.
 */
#include "Theme.h"

namespace quillet::app::Theme {

QFont font(int pixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Dark means the text is lighter than the window; equal lightness counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor label(const QPalette& palette, double opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor bar(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    return isDark(palette) ? window.lighter(112) : window.darker(103);
}

} // namespace quillet::app::Theme
