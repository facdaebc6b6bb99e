// The editor's text column: a base inset of one medium step of the spacing
// scale (12) on every side, and a reading width (`measure`, 0 for none)
// centred by widening the horizontal inset.
#pragma once

#include "support/Spacing.h"

#include <algorithm>

namespace quillet::app {

inline constexpr double baseTextInset = Space::m;

// The horizontal inset of a column `measure` wide in a view `clipWidth` wide.
inline double readingInset(double clipWidth, double measure) {
    if (measure <= 0 || clipWidth <= measure) {
        return baseTextInset;
    }
    return std::max((clipWidth - measure) * 0.5, baseTextInset);
}

} // namespace quillet::app
