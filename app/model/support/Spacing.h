// The one spacing scale of the interface, in logical pixels: steps of a
// 4-pixel unit. The chrome's gaps and insets (Theme), the editor's text inset
// and the preview's column padding (28) and block spacing are all steps of
// it, so the panes share one rhythm.
#pragma once

namespace quillet::app::Space {

inline constexpr int unit = 4;
inline constexpr int xs = unit;
inline constexpr int s = 2 * unit;
inline constexpr int m = 3 * unit;
inline constexpr int l = 4 * unit;
inline constexpr int xl = 5 * unit;

} // namespace quillet::app::Space
