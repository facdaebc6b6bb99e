// What one pane remembers so the editor and the preview scroll in step
// without chasing each other: the id of the last request it applied (each is
// applied once), a short window after every programmatic scroll in which the
// pane's own scrolling publishes nothing, and where the last programmatic
// scroll and the last publication left it. Positions are the pane's scroll
// offsets in pixels.
#pragma once

#include "support/Scheduler.h"

#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

namespace quillet::app {

class ScrollSyncState {
public:
    // How long a programmatic scroll keeps the pane from publishing.
    static constexpr std::chrono::milliseconds applyingWindow{180};
    // After a programmatic scroll, the user must move this far from it
    // before the pane publishes again (however long ago it was).
    static constexpr double userMoveThreshold = 1.0;
    // A movement smaller than this since the last publication publishes
    // nothing; a programmatic scroll also moves less than this not at all.
    static constexpr double publishStep = 0.5;

    // `onWindowClosed` runs each time the window closes by itself.
    ScrollSyncState(Scheduler& scheduler, QObject* owner,
                    std::function<void()> onWindowClosed = {});

    // Opens the window, or restarts it when it is open.
    void beginProgrammaticScroll();
    bool isApplying() const { return m_applying; }

    // True, remembering the id, for a request id not applied before.
    bool accept(const QUuid& id);

    // The pane moved by itself to `offset` (attached, jumped, restored).
    void noteProgrammaticPosition(double offset) { m_lastProgrammatic = offset; }
    // The pane scrolled to `offset` to follow the other: no publication
    // until the user moves away from it.
    void noteProgrammaticScroll(double offset);
    // The pane scrolled to `offset`: false while it is within
    // userMoveThreshold of the last programmatic position; once it is
    // farther, that position is forgotten.
    bool passesProgrammaticGate(double offset);
    // False when `offset` lies within publishStep of the last publication;
    // otherwise it becomes the last publication.
    bool passesPublishedGate(double offset);

    const std::optional<double>& lastProgrammaticScrollY() const { return m_lastProgrammatic; }
    const std::optional<double>& lastPublishedScrollY() const { return m_lastPublished; }

    // Where a programmatic scroll to `target` goes: inside 0...range of the
    // content.
    static double clampedTarget(double target, double viewportHeight, double contentHeight);

private:
    Debouncer m_reset;
    std::function<void()> m_onWindowClosed;
    bool m_applying = false;
    std::optional<QUuid> m_lastAppliedID;
    std::optional<double> m_lastProgrammatic = 0.0;
    std::optional<double> m_lastPublished;
};

} // namespace quillet::app
