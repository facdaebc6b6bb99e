/*
 * Ties the highlight to the query and the row count, leaving the rows themselves to the subclass's
 * refresh and submit.
 */
#include "commands/OverlayModel.h"

#include <algorithm>

namespace quillet::app {

void OverlayModel::setQuery(const QString& query) {
    if (!assignIfChanged(m_query, query, this, &OverlayModel::queryChanged)) {
        return;
    }
    setSelected(0);
    refresh();
}

void OverlayModel::moveSelectionUp() {
    setSelected(std::max(0, m_selected - 1));
}

void OverlayModel::moveSelectionDown() {
    const int rows = rowCount();
    setSelected(rows == 0 ? 0 : std::min(rows - 1, m_selected + 1));
}

// The row is not checked here; submit has to test isSelectedRow before using it.
void OverlayModel::activate(int row) {
    setSelected(row);
    submit();
}

} // namespace quillet::app
