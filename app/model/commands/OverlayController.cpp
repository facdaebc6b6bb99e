/*
 * Moves the highlight and reruns refresh when the query changes; what the rows are and what submit
 * does is left to the subclass.
 */
#include "commands/OverlayController.h"

#include <algorithm>

namespace quillet::app {

void OverlayController::setQuery(const QString& query) {
    if (!assignIfChanged(m_query, query, this, &OverlayController::queryChanged)) {
        return;
    }
    setSelected(0);
    refresh();
}

void OverlayController::moveSelectionUp() {
    setSelected(std::max(0, m_selected - 1));
}

void OverlayController::moveSelectionDown() {
    const int rows = rowCount();
    // Without the zero case, an empty list would give min(-1, 1) and highlight row -1.
    setSelected(rows == 0 ? 0 : std::min(rows - 1, m_selected + 1));
}

void OverlayController::activate(int row) {
    setSelected(row);
    submit();
}

} // namespace quillet::app
