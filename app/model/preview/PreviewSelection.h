// A selection in the preview as the user made it: where it was started and
// where it reached.
//
// A QTextCursor cannot hold a selection with one end in a table's grid and
// the other out of that grid: it takes the grid whole, or the group of grids
// the grid is in (a long table's grids stand in frames of many), so a drag
// from a paragraph into a long table's row would select up to a few dozen
// rows past the pointer. The preview keeps the ends as placed instead, and
// takes whole rows of a table from there: from the row under the earlier
// end, to the row under the later one, as in any table drawn as one.
#pragma once

#include <QTextCursor>
#include <utility>
#include <vector>

class QTextDocument;

namespace quillet::app {

struct PreviewSelection {
    int anchor = 0;
    int reach = 0;

    // The selection a cursor holds: from its anchor to its position.
    static PreviewSelection of(const QTextCursor& cursor);

    // Whether a QTextCursor holds the selection as it stands: both ends lie
    // in one frame (the same grid, or out of every grid).
    bool heldByCursor(const QTextDocument& document) const;
    // What of the document it takes, from start to end: as placed, but for
    // an end in a grid when the other lies out of that grid, which is taken
    // out to its row's start (the earlier end) or end (the later).
    std::pair<int, int> stretch(const QTextDocument& document) const;
    // Cursors that hold the stretch between them, each as it stands: text
    // out of the grids, whole grids and groups of them, the rows of one grid.
    // None when the selection is empty.
    std::vector<QTextCursor> cursors(QTextDocument& document) const;
};

} // namespace quillet::app
