/*
 * Keeps a pane from answering its own programmatic scrolls, by a timed window and two position
 * gates. Following the other pane arms both gates; a later scroll passes the first once it has
 * moved far enough, and the second then drops steps too small to publish.
 */
#include "document/ScrollSyncState.h"

#include <algorithm>
#include <cmath>

namespace quillet::app {

ScrollSyncState::ScrollSyncState(Scheduler& scheduler, QObject* owner,
                                 std::function<void()> onWindowClosed)
    : m_reset(scheduler, owner, applyingWindow), m_onWindowClosed(std::move(onWindowClosed)) {}

void ScrollSyncState::beginProgrammaticScroll() {
    m_applying = true;
    m_reset.restart([this] {
        // Cleared before the callback runs, so the callback already sees the window closed.
        m_applying = false;
        if (m_onWindowClosed) {
            m_onWindowClosed();
        }
    });
}

bool ScrollSyncState::accept(const QUuid& id) {
    if (m_lastAppliedID == id) {
        return false;
    }
    m_lastAppliedID = id;
    return true;
}

void ScrollSyncState::noteProgrammaticScroll(double offset) {
    m_lastProgrammatic = offset;
    m_lastPublished = offset;
}

bool ScrollSyncState::passesProgrammaticGate(double offset) {
    if (!m_lastProgrammatic) {
        return true;
    }
    if (std::abs(offset - *m_lastProgrammatic) < userMoveThreshold) {
        return false;
    }
    // Forgotten once passed, so scrolling back to that position later is not held up.
    m_lastProgrammatic.reset();
    return true;
}

bool ScrollSyncState::passesPublishedGate(double offset) {
    if (m_lastPublished && std::abs(offset - *m_lastPublished) < publishStep) {
        return false;
    }
    m_lastPublished = offset;
    return true;
}

double ScrollSyncState::clampedTarget(double target, double viewportHeight, double contentHeight) {
    // Content of 500 in a viewport of 800 has range 0, so any target becomes 0.
    return std::min(std::max(contentHeight - viewportHeight, 0.0), std::max(target, 0.0));
}

} // namespace quillet::app
