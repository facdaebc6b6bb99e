/*
 * Computes a frame from the area's width and the ratios, then turns that frame either into
 * whole-pixel spans or into new ratios for a moved divider. The pane widths come from PaneWidths
 * in both directions, so a drag is held to the same limits as the layout. Nothing is kept between
 * calls; the caller passes the frame and the ratios each time.
 */
#include "workspace/SplitLayoutRules.h"

#include "settings/WindowStateStore.h"
#include "workspace/PaneWidths.h"

#include <algorithm>
#include <cmath>

namespace quillet::app {

SplitLayoutFrame splitLayoutFrame(double areaWidth, const VisiblePanes& panes,
                                  const QList<double>& ratios) {
    const double width = std::max(SplitLayout::minimumWidth, areaWidth);
    const int shown = int(panes.sidebar) + int(panes.editor) + int(panes.preview);
    // Signed: with no pane shown nothing is taken off.
    const int gaps = std::max(0, shown - 1);
    // At 1000 pixels with three panes, two gaps leave 1000 - 18 = 982. The result must stay
    // positive because movedDividerRatios divides by it.
    const double total = std::max(1.0, width - double(SplitLayout::dividerWidth * gaps));
    return {.panes = panes,
            .total = total,
            .widths = PaneWidths::widths(ratios, panes.flags(), panes.rail(), total)};
}

int paneRightOfDivider(const VisiblePanes& panes, int divider) {
    const QList<bool> flags = panes.flags();
    for (int pane = divider + 1; pane < flags.size(); ++pane) {
        if (flags[pane]) {
            return pane;
        }
    }
    return -1;
}

SplitRow splitRow(const SplitLayoutFrame& frame) {
    SplitRow row;
    double edge = 0;
    // The unrounded edge is carried on, so rounding errors don't add up: two widths of 100.4
    // become spans 0 to 100 and 100 to 201.
    const auto place = [&edge](RowSpan& span, double width) {
        const int left = int(std::lround(edge));
        edge += width;
        span = {.shown = true, .x = left, .width = int(std::lround(edge)) - left};
    };
    const VisiblePanes& panes = frame.panes;
    if (panes.sidebar) {
        place(row.sidebar, frame.widths[0]);
        if (panes.rail()) {
            place(row.railLine, SplitLayout::railLineWidth);
        } else if (paneRightOfDivider(panes, 0) >= 0) {
            place(row.divider0, SplitLayout::dividerWidth);
        }
    }
    if (panes.editor) {
        place(row.editor, frame.widths[1]);
        if (panes.preview) {
            place(row.divider1, SplitLayout::dividerWidth);
        }
    }
    if (panes.preview) {
        place(row.preview, frame.widths[2]);
    }
    return row;
}

QList<double> movedDividerRatios(const QList<double>& origin, int divider, double translation,
                                 const SplitLayoutFrame& frame) {
    QList<double> ratios = origin.size() == 3 ? origin : WindowLayoutState{}.splitRatio;
    const QList<bool> flags = frame.panes.flags();
    const int k = divider;
    const int j = paneRightOfDivider(frame.panes, k);
    if (k < 0 || k >= flags.size() || !flags[k] || j < 0) {
        return ratios;
    }
    const bool rail = frame.panes.rail();
    const PaneWidths::LimitTable& limit = PaneWidths::limits(rail);
    const double total = frame.total;
    // Recomputed from the ratios the drag started with, not read from frame.widths: the
    // translation counts from that origin, so the room left must too.
    const std::array<double, 3> w = PaneWidths::widths(ratios, flags, rail, total);
    const double upper =
        std::min({ratios[j] * total, w[j] - limit[j].minimum, limit[k].maximum - w[k]});
    const double lower =
        std::max(-ratios[k] * total, -std::min(limit[j].maximum - w[j], w[k] - limit[k].minimum));
    // With a total of 1000, ratios 0.2, 0.4, 0.4 and widths 200, 400, 400, moving divider 0 by
    // -100 stops at -40, where the expanded sidebar reaches its minimum of 160; the ratios become
    // 0.16 and 0.44.
    const double moved = std::min(upper, std::max(lower, translation)) / total;
    ratios[k] = std::max(0.0, ratios[k] + moved);
    ratios[j] = std::max(0.0, ratios[j] - moved);
    return ratios;
}

} // namespace quillet::app
