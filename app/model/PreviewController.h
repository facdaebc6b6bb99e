// What a preview view does for the tab it shows, without the widget: the
// first load, the reloads debounced on revision and visibility changes, the
// range to load, outline jumps, the top offset recorded in preview-only mode,
// link clicks and task-box toggles. The view owns one controller per tab it
// shows and reports its geometry to the controller's viewport; the
// controller scrolls through the PreviewScrolling the view implements.
#pragma once

#include "PreviewLinks.h"
#include "PreviewModel.h"
#include "PreviewViewport.h"
#include "Scheduler.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>

namespace quillet::app {

class DocumentTab;
struct TocJump;

// The scrolling a view offers its controller.
class PreviewScrolling {
public:
    virtual ~PreviewScrolling() = default;
    // Puts the top of the block at the top of the visible area, at once.
    virtual void scrollBlockToTop(std::uint64_t blockID) = 0;
    // The current scroll position, 0 at the top.
    virtual double scrollY() const = 0;
};

class PreviewController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{48};

    // Starts nothing: the view calls start() once it is shown.
    PreviewController(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                      QObject* parent = nullptr);

    DocumentTab& tab() const { return *m_tab; }
    PreviewModel& preview() const;
    PreviewViewport& viewport() { return m_viewport; }
    const PreviewViewport& viewport() const { return m_viewport; }
    void setScrolling(PreviewScrolling* scrolling) { m_scrolling = scrolling; }
    // The folder of the tab's file, against which images resolve.
    std::optional<QUrl> baseFolder() const;

    // The first load, of loadRange() at the current revision; then reacts
    // to the revision, visibility, jump and block changes.
    void start();
    // Replaces the pending reload by one reloadDelay away, at the revision
    // read now.
    void scheduleReload();
    bool isReloadPending() const { return m_reload.isPending(); }
    Utf16Range loadRange() const;
    // The offsets of the blocks on screen; none when no block is.
    std::optional<Utf16Range> visibleBlockRange() const;
    // In preview-only mode, stores the start of the first block on screen as
    // the tab's previewTopOffset.
    void recordTopOffset();
    // Performs each jump once: loads its target and scrolls the block holding
    // the offset (or the last one before it) to the top.
    void applyJump(const std::optional<TocJump>& jump);

    // A click on a link in the rendered text.
    void openLink(const QUrl& url);
    // A click on a task box of the list item starting at `utf16Start`.
    void toggleCheckbox(std::uint64_t utf16Start);
    // The view scrolled to `y`.
    void viewScrolled(double y);

signals:
    // The view's scroll position changed (by the user or programmatically).
    void scrolled(double y);

private:
    DocumentTab* const m_tab;
    Scheduler& m_scheduler;
    PreviewLinkActions m_links;
    PreviewViewport m_viewport;
    Debouncer m_reload;
    PreviewScrolling* m_scrolling = nullptr;
    bool m_started = false;
};

} // namespace quillet::app
