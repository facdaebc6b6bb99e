// The split layout's arithmetic: from the area's width, the visible panes and
// the window's ratios to the pixel spans of the row (sidebar, its rail line or
// divider, editor, divider, preview), and the ratios a divider drag or an
// accessibility step leaves. Dividers are numbered by the pane on their left.
#pragma once

#include "workspace/VisiblePanes.h"

#include <QList>
#include <array>

namespace quillet::app {

namespace SplitLayout {
// Each gap between two shown panes reserves a divider's width.
inline constexpr int dividerWidth = 9;
inline constexpr int railLineWidth = 1;
// Narrower areas are laid out at this width (and cut off).
inline constexpr double minimumWidth = 360;
// One accessibility increment or decrement of a divider, in pixels.
inline constexpr double adjustmentStep = 24;
} // namespace SplitLayout

// What one layout pass decides.
struct SplitLayoutFrame {
    VisiblePanes panes;
    // The room the shown panes share, the dividers' gaps taken off.
    double total = 1;
    std::array<double, 3> widths{0, 0, 0};
};

SplitLayoutFrame splitLayoutFrame(double areaWidth, const VisiblePanes& panes,
                                  const QList<double>& ratios);

// The pane right of divider k (the first shown pane with a higher index), or
// -1 when none is shown: the divider is then not built.
int paneRightOfDivider(const VisiblePanes& panes, int divider);

// Where a thing of the row lies, in whole pixels from the row's left edge.
struct RowSpan {
    bool shown = false;
    int x = 0;
    int width = 0;

    bool operator==(const RowSpan&) const = default;
};

struct SplitRow {
    RowSpan sidebar = {};
    // The 1-pixel line after the rail, in place of divider 0.
    RowSpan railLine = {};
    RowSpan divider0 = {};
    RowSpan editor = {};
    RowSpan divider1 = {};
    RowSpan preview = {};

    bool operator==(const SplitRow&) const = default;
};

// The row left to right; edges are the rounded running sums of the widths,
// so spans meet without gaps.
SplitRow splitRow(const SplitLayoutFrame& frame);

// The ratios after divider k moved by `translation` pixels (positive to the
// right) from `origin` (the defaults unless it holds three ratios), in the
// layout `frame`. The left pane grows until it reaches its maximum or the
// right pane its minimum, never by more than the right pane's share, and
// shrinks likewise; the result is not normalised.
QList<double> movedDividerRatios(const QList<double>& origin, int divider, double translation,
                                 const SplitLayoutFrame& frame);

} // namespace quillet::app
