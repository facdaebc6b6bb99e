#include "preview/PreviewSelection.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>

namespace quillet::app {

PreviewSelection PreviewSelection::of(const QTextCursor& cursor) {
    return {.anchor = cursor.anchor(), .reach = cursor.position()};
}

bool PreviewSelection::heldByCursor(const QTextDocument& document) const {
    return document.frameAt(anchor) == document.frameAt(reach);
}

std::pair<int, int> PreviewSelection::stretch(const QTextDocument& document) const {
    int start = std::min(anchor, reach);
    int end = std::max(anchor, reach);
    if (heldByCursor(document)) {
        return {start, end};
    }
    if (const auto* grid = qobject_cast<const QTextTable*>(document.frameAt(start))) {
        start = grid->cellAt(grid->cellAt(start).row(), 0).firstPosition();
    }
    if (const auto* grid = qobject_cast<const QTextTable*>(document.frameAt(end))) {
        end = grid->cellAt(grid->cellAt(end).row(), grid->columns() - 1).lastPosition();
    }
    return {start, end};
}

std::vector<QTextCursor> PreviewSelection::cursors(QTextDocument& document) const {
    std::vector<QTextCursor> cursors;
    const auto add = [&](int from, int to) {
        if (from == to) {
            return;
        }
        QTextCursor cursor(&document);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursors.push_back(cursor);
    };
    if (heldByCursor(document)) {
        add(anchor, reach);
        return cursors;
    }
    auto [at, end] = stretch(document);
    // A frame holds the text from its first position to its last; the
    // positions just before and after it are its parent's. A cursor from
    // one frame into another would take the inner one whole.
    QTextFrame* frame = document.frameAt(at);
    // Out of each frame that ends before the stretch does: the rest of it.
    while (frame->lastPosition() < end) {
        add(at, frame->lastPosition());
        at = frame->lastPosition() + 1;
        frame = frame->parentFrame();
    }
    // Into each frame that holds the end: up to it.
    for (QTextFrame* inner = document.frameAt(end); inner != frame; inner = document.frameAt(end)) {
        while (inner->parentFrame() != frame) {
            inner = inner->parentFrame();
        }
        add(at, inner->firstPosition() - 1);
        at = inner->firstPosition();
        frame = inner;
    }
    add(at, end);
    return cursors;
}

} // namespace quillet::app
