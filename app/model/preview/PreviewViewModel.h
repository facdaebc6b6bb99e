// What a preview view does for the tab it shows, without the widget: the
// first load, the reloads debounced on revision and visibility changes, the
// range to load, outline jumps, the top offset recorded in preview-only mode,
// link clicks and task-box toggles, and the preview's half of scroll
// synchronisation: it publishes the preview's reading position into the
// tab's scrollSyncRequest when the user scrolls it in split mode, and
// scrolls to the editor's requests. The view owns one model per tab it
// shows and reports its geometry to the model's viewport; the
// model scrolls through the PreviewScrolling the view implements.
#pragma once

#include "document/PreviewModel.h"
#include "document/ScrollSync.h"
#include "document/ScrollSyncState.h"
#include "preview/PreviewLinks.h"
#include "preview/PreviewTableScroll.h"
#include "preview/PreviewViewport.h"
#include "support/Scheduler.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace quillet::app {

class DocumentTab;
struct TocJump;

// The scrolling a view offers its model, in pixels of the rendered
// column.
class PreviewScrolling {
public:
    virtual ~PreviewScrolling() = default;
    // Puts the top of the block at the top of the visible area, at once.
    virtual void scrollBlockToTop(std::uint64_t blockID) = 0;
    // The current scroll position, 0 at the top.
    virtual double scrollY() const = 0;
    // The height of the visible area.
    virtual double viewportHeight() const = 0;
    // The height of the whole rendered column.
    virtual double documentHeight() const = 0;
    // Scrolls the top of the visible area to y at once (the view may round
    // it); answers the position it now shows.
    virtual double scrollToY(double y) = 0;
    // Reports the blocks' frames as they are laid out now.
    virtual void measureBlocks() = 0;
    // The lines a block placed by line is drawn in (ScrollSyncLines): the
    // top and bottom of one in the column, and the one at y (the first or
    // last beyond the block's ends); none for a block drawn otherwise, or
    // not drawn, or a line it does not have. Only the lines asked for are
    // measured.
    virtual std::optional<std::pair<double, double>> drawnLine(std::uint64_t /*blockID*/,
                                                               std::size_t /*line*/) const {
        return std::nullopt;
    }
    virtual std::optional<std::size_t> drawnLineAt(std::uint64_t /*blockID*/, double /*y*/) const {
        return std::nullopt;
    }
};

// What the preview's scroll synchronisation measures of the view.
struct PreviewScrollMetrics {
    double offset = 0;
    double viewportHeight = 0;
    // The column's height, or the bottom of the lowest measured block when
    // that lies lower.
    double contentHeight = 0;
};

// A scroll bar over the whole of a document the preview holds only part
// of, in UTF-16 units: its value is the offset at the top of the visible
// area, its page the offsets in view, and its maximum is reached when the
// view shows the document's end.
struct PreviewDocumentBar {
    int value = 0;
    int maximum = 0;
    int pageStep = 1;

    bool operator==(const PreviewDocumentBar&) const = default;
};

class PreviewViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reloadDelay{48};

    // Starts nothing: the view calls start() once it is shown.
    PreviewViewModel(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                     QObject* parent = nullptr);

    DocumentTab& tab() const { return *m_tab; }
    PreviewModel& preview() const;
    PreviewViewport& viewport() { return m_viewport; }
    const PreviewViewport& viewport() const { return m_viewport; }
    // How far the view's wide tables are scrolled sideways.
    PreviewTableScroll& tableScroll() { return m_tableScroll; }
    const PreviewTableScroll& tableScroll() const { return m_tableScroll; }
    void setScrolling(PreviewScrolling* scrolling) { m_scrolling = scrolling; }
    // The folder of the tab's file, against which images resolve.
    std::optional<QUrl> baseFolder() const;

    // The first load, of loadRange() at the current revision, and on the
    // next turn the tab's current scroll request and pending jump (a jump
    // into a document that opens is asked for before its view is shown);
    // then reacts to the revision, visibility, jump, scroll request and
    // block changes. A change of the blocks in sight while a reload waits
    // leaves it as it is; a new revision puts it off.
    void start();
    // Replaces the pending reload by one reloadDelay away, at the revision
    // read now.
    void scheduleReload();
    bool isReloadPending() const { return m_reload.isPending(); }
    Utf16Range loadRange() const;
    // The offsets of the blocks on screen; none when no block is. Of a block
    // that reaches past the top or bottom of the view (a long table) only
    // the share of its text as much of its height is in sight counts, so
    // that a load reaches around what is shown, not around the whole block.
    std::optional<Utf16Range> visibleBlockRange() const;
    // In preview-only mode, stores the start of the first block on screen as
    // the tab's previewTopOffset.
    void recordTopOffset();
    // Performs each jump once: loads its target and scrolls the block holding
    // the offset (or the last one before it) to the top.
    void applyJump(const std::optional<TocJump>& jump);

    // A click on a link in the rendered text: followed on the next turn of
    // the event loop, since following it may replace the view clicked.
    void openLink(const QUrl& url);
    // A click on a task box of the list item starting at `utf16Start`.
    void toggleCheckbox(std::uint64_t utf16Start);

    // Scroll synchronisation, on by default.
    void setScrollSyncEnabled(bool enabled) { m_scrollSyncEnabled = enabled; }
    bool scrollSyncEnabled() const { return m_scrollSyncEnabled; }
    ScrollSyncState& scrollSyncState() { return m_sync; }
    // The editor's request waiting for its block to be measured.
    const std::optional<ScrollSyncRequest>& pendingRefinement() const {
        return m_pendingRefinement;
    }
    // The view scrolled (by the user or programmatically), with its
    // geometry reported: reloads when what is in sight nears the end of
    // what is loaded (scrolling inside a long table shows no other block),
    // in preview-only mode records the top offset, in split mode publishes
    // the position when the gates allow.
    void publishPreviewScroll();
    // Scrolls to a request of the editor, once per request id; when the view
    // cannot place it, scrolls its block to the top.
    void applyScrollSyncRequest(const std::optional<ScrollSyncRequest>& request);
    // Scrolls to the request with the measured frames; false when the view
    // has nothing to scroll.
    bool applyEditorRequest(const ScrollSyncRequest& request);
    // A block got its first document frame: a request waiting for it is
    // applied again while the programmatic window is open.
    void blockFrameMeasured(std::uint64_t id);
    // The view laid its column out again (an edit, an image, a new width or
    // height). Until the user scrolls the preview, its last programmatic
    // place (a jump's block at the top, or the editor's position) is taken
    // again whenever the column's or the visible height changes, so what
    // it showed stays in view: the editor's position at the end of the
    // document keeps the preview at its end while the text grows.
    void columnLaidOut();
    PreviewScrollMetrics scrollMetrics() const;

    // A long document's column holds the loaded part only, so its own
    // scroll bar cannot reach the rest: the bar over the whole document,
    // none for a document loaded whole or while no block in view is
    // measured.
    std::optional<PreviewDocumentBar> documentBar() const;
    // The user moved the document's bar to `value` of `maximum`: at the
    // maximum the view shows the document's end, elsewhere the offset.
    void scrollDocumentBarTo(int value, int maximum);
    // Loads around the offset and scrolls its text to the top of the view;
    // offset 0 shows the document's start.
    void scrollToDocumentOffset(std::uint64_t offset);
    // Loads the document's end and shows it at the bottom of the view.
    void scrollToDocumentEnd();
    // The document offset shown at y of the column, interpolated inside its
    // block; none while no block is measured.
    std::optional<std::uint64_t> offsetAtY(double y) const;
    std::vector<ScrollSyncSpan> previewSpans(double contentHeight) const;

private:
    // Scrolls to `target` (kept inside the content) and notes the position
    // reached; false without a view.
    bool scrollToTarget(double target);
    std::uint64_t documentLength() const;
    // Notes the place just taken, with the geometry it was taken in.
    void hold(std::variant<std::uint64_t, ScrollSyncRequest> place);
    // The loaded block placed by line with this id; null when none is.
    const PreviewBlock* blockPlacedByLine(std::uint64_t id) const;
    // Where y lies among the source lines of the block, and the y of a
    // place among them; none when the view does not draw it by line.
    std::optional<ScrollSyncLine> lineAt(std::uint64_t blockID, double y) const;
    std::optional<double> yOfLine(std::uint64_t blockID, ScrollSyncLine line) const;

    // The last programmatic place: a jump's block, or the editor's request.
    struct HeldPlace {
        std::variant<std::uint64_t, ScrollSyncRequest> place;
        double offset = 0;
        double contentHeight = 0;
        double viewportHeight = 0;
    };

    DocumentTab* const m_tab;
    Scheduler& m_scheduler;
    PreviewLinkActions m_links;
    PreviewViewport m_viewport;
    PreviewTableScroll m_tableScroll;
    Debouncer m_reload;
    PreviewScrolling* m_scrolling = nullptr;
    bool m_started = false;
    bool m_scrollSyncEnabled = true;
    ScrollSyncState m_sync;
    std::optional<ScrollSyncRequest> m_pendingRefinement;
    std::optional<HeldPlace> m_held;
    bool m_placing = false;
};

} // namespace quillet::app
