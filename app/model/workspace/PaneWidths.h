// How wide each of a window's three panes is (0 sidebar, 1 editor, 2 preview):
// the ratios give each visible pane its share of the width, then the panes'
// limits are applied and the difference spread over the panes that can still
// give or take. Pure functions, no state.
#pragma once

#include <QList>
#include <array>
#include <limits>

namespace quillet::app::PaneWidths {

struct Limits {
    double minimum = 0;
    double maximum = 0;

    bool operator==(const Limits&) const = default;
};

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

using LimitTable = std::array<Limits, 3>;
inline constexpr LimitTable expandedLimits{{{160, 480}, {280, unbounded}, {200, unbounded}}};
// The icon rail pins the sidebar at its width.
inline constexpr LimitTable railLimits{{{44, 44}, {280, unbounded}, {200, unbounded}}};

constexpr const LimitTable& limits(bool rail) {
    return rail ? railLimits : expandedLimits;
}

// The indices among the first three flags that are set, ascending.
QList<int> visibleIndices(const QList<bool>& visible);

// Always three widths; a hidden pane gets 0, and so does every pane when none
// is visible or `total` (the room left after the dividers) is not positive.
// Ratios are shares of the whole width: a missing, non-positive or non-finite
// entry counts as 0, and the last visible pane takes what the others leave.
// When the visible minimums do not fit, each pane shrinks in proportion to
// its minimum.
std::array<double, 3> widths(const QList<double>& ratios, const QList<bool>& visible, bool rail,
                             double total);

} // namespace quillet::app::PaneWidths
