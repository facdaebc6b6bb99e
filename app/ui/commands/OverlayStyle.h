// The measures the overlays draw with, over the window's theme. Sizes are
// logical pixels; label colours are the palette's window text at an opacity.
#pragma once

#include "support/Theme.h"

namespace quillet::app::OverlayStyle {

inline constexpr double highlightOpacity = Theme::selectionOpacity;
inline constexpr double tertiaryOpacity = Theme::tertiaryOpacity;
inline constexpr double backdropOpacity = 0.18;
// Between the parts of a row.
inline constexpr int spacing = Theme::spacing;

inline QColor labelColor(const QPalette& palette, double opacity) {
    return Theme::label(palette, opacity);
}

inline QFont font(int pixels) {
    return Theme::font(pixels);
}

} // namespace quillet::app::OverlayStyle
