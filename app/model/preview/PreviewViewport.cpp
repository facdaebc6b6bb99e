/*
 * Keeps block rectangles in two maps, one in column coordinates and one in visible-area
 * coordinates, and derives the ids on screen from the second. Frames arrive singly through record
 * or as a whole column through place. Both write through store, which tells whether the visible
 * frame moved, so a batch recomputes the set once at most for its frames.
 */
#include "preview/PreviewViewport.h"

#include "support/Observable.h"

#include <cmath>

namespace quillet::app {

bool PreviewViewport::record(std::uint64_t id, const QRectF& frame, const QRectF& docFrame) {
    const auto [first, moved] = store(id, frame, docFrame);
    if (moved) {
        updateVisibleIDs();
    }
    return first;
}

std::pair<bool, bool> PreviewViewport::store(std::uint64_t id, const QRectF& frame,
                                             const QRectF& docFrame) {
    // Must be worked out before the insert below, after which the block would look known.
    const bool first = !m_docFrames.contains(id) && docFrame.height() > 0;
    if (docFrame.height() > 0) {
        m_docFrames.insert(id, docFrame);
    }
    const auto found = m_frames.constFind(id);
    if (found != m_frames.cend() && *found == frame) {
        return {first, false};
    }
    m_frames.insert(id, frame);
    return {first, true};
}

void PreviewViewport::removeFrame(std::uint64_t id) {
    if (m_frames.remove(id) > 0) {
        updateVisibleIDs();
    }
}

void PreviewViewport::setContainerHeight(double height) {
    // Compared with the stored height, so small steps add up: from 600, 600.4 is ignored and 600.6
    // is then taken.
    if (std::abs(height - m_containerHeight) > containerHeightTolerance) {
        m_containerHeight = height;
        updateVisibleIDs();
    }
}

void PreviewViewport::updateVisibleIDs() {
    // Without a height the previous set stays as it is and no signal goes out.
    if (!(m_containerHeight > 0)) {
        return;
    }
    QSet<std::uint64_t> visible;
    for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it) {
        if (it->bottom() > 0 && it->top() < m_containerHeight) {
            visible.insert(it.key());
        }
    }
    assignIfChanged(m_visibleIDs, std::move(visible), this, &PreviewViewport::visibleIDsChanged);
}

void PreviewViewport::pruneFrames(const QSet<std::uint64_t>& ids) {
    bool framesLost = false;
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (ids.contains(it.key())) {
            ++it;
        } else {
            it = m_frames.erase(it);
            framesLost = true;
        }
    }
    m_docFrames.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    if (framesLost) {
        updateVisibleIDs();
    }
}

std::vector<std::uint64_t>
PreviewViewport::place(const std::vector<std::pair<std::uint64_t, QRectF>>& docFrames,
                       double scrollY, double height) {
    setContainerHeight(height);
    std::vector<std::uint64_t> measured;
    // With scrollY 1000 and height 600, frames touching -600 to 1200 are kept, which is 400 to
    // 2200 in the column.
    const double shownTop = -height;
    const double shownBottom = 2 * height;
    QSet<std::uint64_t> shown;
    bool changed = false;
    for (const auto& [id, docFrame] : docFrames) {
        if (docFrame.height() > 0) {
            if (!m_docFrames.contains(id)) {
                measured.push_back(id);
            }
            m_docFrames.insert(id, docFrame);
        }
        const QRectF frame = docFrame.translated(0, -scrollY);
        if (frame.bottom() < shownTop || frame.top() > shownBottom) {
            continue;
        }
        shown.insert(id);
        // store stands on the left of the || so that it still runs for each shown block once
        // changed is true.
        changed = store(id, frame, docFrame).second || changed;
    }
    // Also drops blocks absent from docFrames; their document frames stay until pruneFrames.
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (shown.contains(it.key())) {
            ++it;
        } else {
            it = m_frames.erase(it);
            changed = true;
        }
    }
    if (changed) {
        updateVisibleIDs();
    }
    return measured;
}

} // namespace quillet::app
