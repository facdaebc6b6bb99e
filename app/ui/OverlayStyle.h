// The measures and colours the overlays draw with. Sizes are logical pixels;
// label colours are the palette's window text at an opacity.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace quillet::app::OverlayStyle {

inline constexpr double highlightOpacity = 0.09;
inline constexpr double tertiaryOpacity = 0.26;
inline constexpr double backdropOpacity = 0.18;
// Between the parts of a row.
inline constexpr int spacing = 8;

inline QColor labelColor(const QPalette& palette, double opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The interface font at `pixels` logical pixels.
inline QFont font(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

} // namespace quillet::app::OverlayStyle
