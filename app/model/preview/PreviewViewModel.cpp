/*
 * Keeps a preview column in step with its document tab: it loads the blocks around the visible
 * part, scrolls to jumps and editor positions, and publishes the preview's own scrolling back to
 * the tab. Reloads go through one delayed task, while jumps and sync requests load at once and
 * then scroll. A place the preview was put in is held with the column sizes of that moment, so a
 * later layout can restore it until the user scrolls away. Block frames in the viewport are the
 * shared measure for turning pixels into UTF-16 offsets and back. Jumps, requests and reloads are
 * acted on only after start() has made the connections.
 */
#include "preview/PreviewViewModel.h"

#include "document/DocumentTab.h"
#include "document/ScrollSyncLines.h"
#include "document/ScrollSyncSpans.h"

#include <QScopedValueRollback>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillet::app {

namespace {

// Runs the one action that matches the route's type. An action that was not set is skipped, and a
// route of another type does nothing.
void followRoute(const PreviewLinkRoute& route, const PreviewLinkActions& links, DocumentTab& tab) {
    std::visit(
        [&](const auto& step) {
            using Route = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Route, previewLink::Follow>) {
                if (links.followLink) {
                    links.followLink(step.target, tab);
                }
            } else if constexpr (std::is_same_v<Route, previewLink::OpenDocument>) {
                if (links.openDocument) {
                    links.openDocument(step.url);
                }
            } else if constexpr (std::is_same_v<Route, previewLink::OpenExternal>) {
                if (links.openExternal) {
                    links.openExternal(step.url);
                }
            }
        },
        route);
}

} // namespace

PreviewViewModel::PreviewViewModel(DocumentTab& tab, Scheduler& scheduler, PreviewLinkActions links,
                                   QObject* parent)
    : QObject(parent), m_tab(&tab), m_scheduler(scheduler), m_links(std::move(links)),
      m_reload(scheduler, this, reloadDelay),
      m_sync(scheduler, this, [this] { m_pendingRefinement.reset(); }) {}

PreviewModel& PreviewViewModel::preview() const {
    return m_tab->preview();
}

std::optional<QUrl> PreviewViewModel::baseFolder() const {
    const QUrl url = m_tab->url();
    if (!url.isLocalFile() || url.isEmpty()) {
        return std::nullopt;
    }
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

// A second call returns early, since connecting again would run every handler twice. The
// connections come before the first load so that signals raised by that load already reach their
// handlers.
void PreviewViewModel::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    // Scrolling changes the blocks in sight on every step: a reload already
    // waiting stands, or a steady scroll would put it off until the view
    // reached the end of what is loaded.
    connect(&m_viewport, &PreviewViewport::visibleIDsChanged, this, [this] {
        if (!m_reload.isPending()) {
            scheduleReload();
        }
    });
    // Unlike scrolling, each new revision restarts the delay, so a run of quick edits ends in one
    // reload for the latest revision.
    connect(m_tab, &DocumentTab::revisionChanged, this, &PreviewViewModel::scheduleReload);
    connect(m_tab, &DocumentTab::pendingJumpChanged, this,
            [this] { applyJump(m_tab->pendingJump()); });
    connect(m_tab, &DocumentTab::scrollSyncRequestChanged, this,
            [this] { applyScrollSyncRequest(m_tab->scrollSyncRequest()); });
    // Hands the viewport the ids that still exist, so frames of blocks that are gone do not go on
    // counting in the column's height or in offset lookups.
    connect(&preview(), &PreviewModel::blocksChanged, this, [this] {
        QSet<std::uint64_t> ids;
        for (const PreviewBlock& block : preview().blocks()) {
            ids.insert(block.id);
        }
        m_viewport.pruneFrames(ids);
    });
    const Utf16Range range = loadRange();
    preview().ensureLoaded(range.start, range.end, m_tab->revision());
    // A view made for a tab whose editor has scrolled starts where the
    // editor is, once its column is laid out; a jump asked for as the tab
    // opened, before this view was shown, is made then too.
    m_scheduler.schedule(this, std::chrono::milliseconds(0), [this] {
        // The jump comes second so that it wins when both are waiting: it drops the place held for
        // the editor request and any refinement still pending.
        applyScrollSyncRequest(m_tab->scrollSyncRequest());
        applyJump(m_tab->pendingJump());
    });
}

// The revision is fixed when the reload is asked for, but the range is worked out when the delay
// ends, from the blocks visible by then. The top offset is recorded last because the load can
// change the blocks.
void PreviewViewModel::scheduleReload() {
    const std::uint64_t revision = m_tab->revision();
    m_reload.restart([this, revision] {
        const Utf16Range range = loadRange();
        preview().ensureLoaded(range.start, range.end, revision);
        recordTopOffset();
    });
}

Utf16Range PreviewViewModel::loadRange() const {
    return preview().loadRange(visibleBlockRange());
}

// Estimates the UTF-16 range in sight by trimming the first and last visible blocks in proportion
// to their hidden height. A first block at 1000..1200 with height 100 and top -25 is a quarter
// hidden, so the range starts at 1050. Gives nothing when no block is visible.
std::optional<Utf16Range> PreviewViewModel::visibleBlockRange() const {
    const PreviewBlock* first = nullptr;
    const PreviewBlock* last = nullptr;
    for (const PreviewBlock& block : preview().blocks()) {
        if (m_viewport.visibleIDs().contains(block.id)) {
            first = first ? first : &block;
            last = &block;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    // The share of a block's height out of sight above or below the view.
    const auto outOfSight = [this](const PreviewBlock& block, bool above) {
        const auto frame = m_viewport.frames().constFind(block.id);
        // A block without a measured frame, or with no height, counts as wholly in sight; this
        // also avoids dividing by zero below.
        if (frame == m_viewport.frames().cend() || !(frame->height() > 0)) {
            return std::uint64_t(0);
        }
        const double share = above ? -frame->top() : frame->bottom() - m_viewport.containerHeight();
        const double units = double(block.utf16End - block.utf16Start);
        return std::uint64_t(std::clamp(share / frame->height(), 0.0, 1.0) * units);
    };
    const std::uint64_t start = first->utf16Start + outOfSight(*first, true);
    const std::uint64_t end = std::max(last->utf16End - outOfSight(*last, false), start);
    // The range holds at least one unit, even when trimming the same block from both ends leaves
    // nothing between them.
    return Utf16Range{start, std::max(end, start + 1)};
}

// Stores the start of the first visible block, in document order, as the tab's top offset. It acts
// only in preview mode, and with no visible block the stored offset stays as it was.
void PreviewViewModel::recordTopOffset() {
    if (m_tab->viewMode() != ViewMode::preview) {
        return;
    }
    for (const PreviewBlock& block : preview().blocks()) {
        if (m_viewport.visibleIDs().contains(block.id)) {
            if (m_tab->previewTopOffset() != block.utf16Start) {
                m_tab->setPreviewTopOffset(block.utf16Start);
            }
            return;
        }
    }
}

// Handles a jump once, by its id. It loads the text around the offset first, since the block to
// scroll to may not exist until then.
void PreviewViewModel::applyJump(const std::optional<TocJump>& jump) {
    if (!jump || m_viewport.lastJumpID == jump->id) {
        return;
    }
    // Recorded before the load, so that a signal raised while loading cannot start the same jump
    // again.
    m_viewport.lastJumpID = jump->id;
    // The place held so far (the editor's end, say) is the jump's to
    // replace: the column laid out anew while the jump loads and scrolls
    // must not take it again.
    m_held.reset();
    m_pendingRefinement.reset();
    // While this is set columnLaidOut() returns at once; the old value comes back on every way out
    // of the function.
    const QScopedValueRollback placing(m_placing, true);
    preview().ensureLoadedToShow(jump->offset, m_tab->revision());
    std::optional<std::uint64_t> target = preview().blockIDContaining(jump->offset);
    // The offset may lie between blocks, on a blank line for example; the nearest block before it
    // is taken instead.
    if (!target) {
        target = preview().blockIDAtOrBefore(jump->offset);
    }
    if (!target) {
        return;
    }
    m_sync.beginProgrammaticScroll();
    if (m_scrolling) {
        m_scrolling->scrollBlockToTop(*target);
        // Notes the position really reached, not the one asked for: a block near the end of the
        // column may be unable to get to the top.
        m_sync.noteProgrammaticScroll(std::max(0.0, m_scrolling->scrollY()));
        hold(*target);
    }
}

void PreviewViewModel::openLink(const QUrl& url) {
    // The click that follows a link arrives inside the view's own mouse
    // handler, and opening a document can replace that view: the route is
    // taken on a later turn, owned by the tab, with copies of the actions.
    m_scheduler.schedule(m_tab, std::chrono::milliseconds(0),
                         [route = routePreviewLink(url), links = m_links, tab = m_tab] {
                             followRoute(route, links, *tab);
                         });
}

void PreviewViewModel::toggleCheckbox(std::uint64_t utf16Start) {
    m_tab->toggleCheckbox(utf16Start);
}

// Called as the preview scrolls. It first asks for more blocks if needed, then lets go of a held
// place the user has left, then either records the top offset or, in split mode, publishes a
// request for the editor.
void PreviewViewModel::publishPreviewScroll() {
    if (const std::optional<Utf16Range>& loaded = preview().loadedRange();
        m_started && loaded && !m_reload.isPending()) {
        // Reloads once the range wanted around the visible blocks sticks out of what is loaded at
        // either end. A reload already pending will work out its own range, so none is added.
        const Utf16Range range = loadRange();
        if (range.start < loaded->start || range.end > loaded->end) {
            scheduleReload();
        }
    }
    // The user moved it: the place it was put in is no longer held.
    if (m_held && !m_sync.isApplying() && m_scrolling &&
        std::abs(m_scrolling->scrollY() - m_held->offset) >= ScrollSyncState::userMoveThreshold) {
        m_held.reset();
    }
    if (m_tab->viewMode() == ViewMode::preview) {
        recordTopOffset();
        return;
    }
    // While a programmatic scroll is being applied nothing is published; otherwise the editor's
    // own request would come back to it as a preview scroll.
    if (!m_scrollSyncEnabled || m_tab->viewMode() != ViewMode::split || m_sync.isApplying() ||
        !m_scrolling) {
        return;
    }
    const PreviewScrollMetrics metrics = scrollMetrics();
    if (!m_sync.passesProgrammaticGate(metrics.offset) ||
        !m_sync.passesPublishedGate(metrics.offset)) {
        return;
    }
    // A column that fits its view cannot scroll, so its position says nothing about a place in the
    // document.
    if (metrics.contentHeight - metrics.viewportHeight <= 0) {
        return;
    }
    const std::vector<ScrollSyncSpan> spans = previewSpans(metrics.contentHeight);
    // A column holding part of the document tells nothing by its scroll
    // fraction: without a measured block in it, there is no place to publish.
    if (spans.empty() && documentLength() > PreviewModel::wholeDocumentLimit) {
        return;
    }
    ScrollSyncRequest request =
        ScrollSyncRequest::published(ScrollOrigin::preview, metrics.offset, metrics.viewportHeight,
                                     metrics.contentHeight, spans, documentLength());
    // The fraction is turned back into a height in the column to find the line there: 0.25 of a
    // column 4000 high is y 1000.
    if (request.blockID) {
        request.blockLine =
            lineAt(*request.blockID, request.scrollFraction * metrics.contentHeight);
    }
    m_tab->setScrollSyncRequest(std::move(request));
}

// The id is checked last, so accept() is asked only about editor requests that arrive while sync
// is on.
void PreviewViewModel::applyScrollSyncRequest(const std::optional<ScrollSyncRequest>& request) {
    if (!m_scrollSyncEnabled || !request || request->origin != ScrollOrigin::editor ||
        !m_sync.accept(request->id)) {
        return;
    }
    preview().ensureLoadedToShow(request->utf16Offset, m_tab->revision());
    m_sync.beginProgrammaticScroll();
    // When the column has no height yet there is nothing to compute a precise position from, so
    // the block itself is brought to the top below.
    if (applyEditorRequest(*request) || !m_scrolling) {
        return;
    }
    std::optional<std::uint64_t> block = request->blockID;
    if (!block) {
        block = preview().blockIDAtOrBefore(request->utf16Offset);
    }
    if (block) {
        m_scrolling->scrollBlockToTop(*block);
    }
}

// Places the column where the request points, by line when the block's drawn line is known and
// otherwise by the spans. False means that nothing was scrolled and the caller may fall back to
// the block.
bool PreviewViewModel::applyEditorRequest(const ScrollSyncRequest& request) {
    if (!m_scrolling) {
        return false;
    }
    // Measuring takes the new place, not the one held before.
    const QScopedValueRollback placing(m_placing, true);
    // The column may have been laid out again since its last report.
    m_scrolling->measureBlocks();
    const PreviewScrollMetrics metrics = scrollMetrics();
    if (metrics.contentHeight <= 0) {
        return false;
    }
    const std::vector<ScrollSyncSpan> spans = previewSpans(metrics.contentHeight);
    // The request is kept while its block has no frame; blockFrameMeasured() applies it again,
    // more exactly, once the frame arrives.
    if (request.blockID && !m_viewport.docFrames().contains(*request.blockID)) {
        m_pendingRefinement = request;
    } else {
        m_pendingRefinement.reset();
    }
    std::optional<double> lineY;
    if (request.blockID && request.blockLine && m_viewport.docFrames().contains(*request.blockID)) {
        lineY = yOfLine(*request.blockID, *request.blockLine);
    }
    if (!scrollToTarget(request.targetScrollOffset(documentLength(), spans, metrics.viewportHeight,
                                                   metrics.contentHeight, lineY))) {
        return false;
    }
    // The whole request is held, not the pixel position, so that a changed layout can work out a
    // new position from it.
    hold(request);
    return true;
}

// Call this after the scroll: the offset taken here is what publishPreviewScroll() compares with
// to notice a user's move, and the sizes are what columnLaidOut() compares with to notice a new
// layout.
void PreviewViewModel::hold(std::variant<std::uint64_t, ScrollSyncRequest> place) {
    const PreviewScrollMetrics metrics = scrollMetrics();
    m_held =
        HeldPlace{std::move(place), metrics.offset, metrics.contentHeight, metrics.viewportHeight};
}

// Restores the held place after the content or view height has changed. Without a held place, or
// while another placement is running, it does nothing.
void PreviewViewModel::columnLaidOut() {
    if (!m_held || m_placing || !m_scrolling) {
        return;
    }
    const PreviewScrollMetrics metrics = scrollMetrics();
    // Smaller differences are ignored, so a layout report that changes nothing does not scroll the
    // column again.
    constexpr double tolerance = PreviewViewport::containerHeightTolerance;
    if (std::abs(metrics.contentHeight - m_held->contentHeight) <= tolerance &&
        std::abs(metrics.viewportHeight - m_held->viewportHeight) <= tolerance) {
        return;
    }
    const QScopedValueRollback placing(m_placing, true);
    if (const auto* block = std::get_if<std::uint64_t>(&m_held->place)) {
        // An edit may have taken the block away; then nothing is held.
        if (std::ranges::find(preview().blocks(), *block, &PreviewBlock::id) ==
            preview().blocks().end()) {
            m_held.reset();
            return;
        }
        m_sync.beginProgrammaticScroll();
        m_scrolling->scrollBlockToTop(*block);
        m_sync.noteProgrammaticScroll(std::max(0.0, m_scrolling->scrollY()));
        hold(*block);
        return;
    }
    // A place that came from the editor has no claim once sync is off; a held jump, handled above,
    // does not depend on sync.
    if (!m_scrollSyncEnabled) {
        m_held.reset();
        return;
    }
    // A copy is needed, because applying the request replaces m_held, where the original lives.
    const ScrollSyncRequest request = std::get<ScrollSyncRequest>(m_held->place);
    m_sync.beginProgrammaticScroll();
    applyEditorRequest(request);
}

// Applies the waiting request again when its own block gets a frame, but only while the
// programmatic scroll is still going on, so that a late measurement cannot pull the view away from
// the user.
void PreviewViewModel::blockFrameMeasured(std::uint64_t id) {
    if (!m_sync.isApplying() || !m_pendingRefinement || m_pendingRefinement->blockID != id) {
        return;
    }
    // The field is emptied before the call, because applyEditorRequest() may fill it again.
    const ScrollSyncRequest request = *std::exchange(m_pendingRefinement, std::nullopt);
    applyEditorRequest(request);
}

// Turns a height in the column into a UTF-16 offset, assuming text is spread evenly over a block's
// height. For a block 100..300 with top 50 and height 80, y 70 is a quarter in and gives 150. A y
// in a gap gives the next measured block's start, and one below them all gives the last one's end.
std::optional<std::uint64_t> PreviewViewModel::offsetAtY(double y) const {
    const PreviewBlock* last = nullptr;
    for (const PreviewBlock& block : preview().blocks()) {
        const auto frame = m_viewport.docFrames().constFind(block.id);
        if (frame == m_viewport.docFrames().cend()) {
            continue;
        }
        if (y < frame->top()) {
            return block.utf16Start;
        }
        if (y < frame->bottom()) {
            const double into = (y - frame->top()) / frame->height();
            // The smaller of the two is subtracted so that the unsigned difference cannot wrap; a
            // block whose end is before its start counts as empty.
            const auto units = double(block.utf16End - std::min(block.utf16End, block.utf16Start));
            return block.utf16Start + std::uint64_t(std::floor(units * into));
        }
        last = &block;
    }
    if (!last) {
        return std::nullopt;
    }
    return last->utf16End;
}

// Describes a scroll bar over the whole document in UTF-16 units, not pixels, for documents too
// long to be loaded whole. Gives nothing for shorter ones, or when no block is measured.
std::optional<PreviewDocumentBar> PreviewViewModel::documentBar() const {
    const std::uint64_t length = documentLength();
    const std::optional<Utf16Range>& loaded = preview().loadedRange();
    if (!m_scrolling || length <= PreviewModel::wholeDocumentLimit || !loaded) {
        return std::nullopt;
    }
    const PreviewScrollMetrics metrics = scrollMetrics();
    std::optional<std::uint64_t> top = offsetAtY(metrics.offset);
    std::optional<std::uint64_t> bottom = offsetAtY(metrics.offset + metrics.viewportHeight);
    if (!top || !bottom) {
        return std::nullopt;
    }
    // The column's ends are the document's when the loaded range reaches them.
    const double range = metrics.contentHeight - metrics.viewportHeight;
    // The first block may sit a little below the column's top or start after leading blank lines;
    // setting 0 lets the bar rest at its very start.
    if (metrics.offset <= ScrollSyncState::publishStep && loaded->start == 0) {
        top = 0;
    }
    const bool atEnd = loaded->end >= length && metrics.offset >= range - 1;
    if (atEnd) {
        bottom = length;
    }
    constexpr std::uint64_t most = std::numeric_limits<int>::max();
    // The page is at least 1 and fits an int. With length 1000000, top 200000 and bottom 202000,
    // the page is 2000, the maximum 998000 and the value 200000.
    const std::uint64_t page =
        std::clamp<std::uint64_t>(*bottom - std::min(*bottom, *top), 1, most);
    const std::uint64_t maximum = std::min(most, length - std::min(length, page));
    // At the end the value is set to the maximum outright, since the top offset is an estimate and
    // could leave the bar just short of its end.
    const std::uint64_t value = atEnd ? maximum : std::min(*top, maximum);
    return PreviewDocumentBar{int(value), int(maximum), int(page)};
}

// The maximum stands for the document's end, matching documentBar(), and is not read as an offset.
// A bar with maximum 0 has no end to drag to, so its value is taken as an offset, and negative
// values become 0.
void PreviewViewModel::scrollDocumentBarTo(int value, int maximum) {
    if (maximum > 0 && value >= maximum) {
        scrollToDocumentEnd();
    } else {
        scrollToDocumentOffset(std::uint64_t(std::max(value, 0)));
    }
}

void PreviewViewModel::scrollToDocumentEnd() {
    if (!m_scrolling) {
        return;
    }
    // The user's own move: the place the preview was put in goes.
    m_held.reset();
    m_pendingRefinement.reset();
    const std::uint64_t length = documentLength();
    // The last unit is asked for, since an offset equal to the length lies past the final block;
    // an empty document asks for 0.
    preview().ensureLoadedToShow(length > 0 ? length - 1 : 0, m_tab->revision());
    // Loading can change the column, so it is measured again before its height is used for the
    // scroll.
    m_scrolling->measureBlocks();
    const PreviewScrollMetrics metrics = scrollMetrics();
    m_scrolling->scrollToY(metrics.contentHeight - metrics.viewportHeight);
}

// The reverse of offsetAtY(): loads around the offset, finds its block and scrolls to the matching
// height inside it. Offsets past the end are cut to the document's length.
void PreviewViewModel::scrollToDocumentOffset(std::uint64_t offset) {
    if (!m_scrolling) {
        return;
    }
    m_held.reset();
    m_pendingRefinement.reset();
    offset = std::min(offset, documentLength());
    preview().ensureLoadedToShow(offset, m_tab->revision());
    m_scrolling->measureBlocks();
    // The start goes to the column's very top rather than to the first block's frame, so any space
    // above that block shows too.
    if (offset == 0) {
        m_scrolling->scrollToY(0);
        return;
    }
    std::optional<std::uint64_t> id = preview().blockIDContaining(offset);
    // A block that contains the offset but has no frame cannot be scrolled to, so the block at or
    // before the offset is tried; if that has no frame either, the column stays put.
    if (!id || !m_viewport.docFrames().contains(*id)) {
        id = preview().blockIDAtOrBefore(offset);
    }
    const auto block = std::ranges::find_if(
        preview().blocks(), [&](const PreviewBlock& b) { return id && b.id == *id; });
    if (block == preview().blocks().end() || !m_viewport.docFrames().contains(block->id)) {
        return;
    }
    const QRectF frame = m_viewport.docFrames().value(block->id);
    const std::uint64_t units = block->utf16End - std::min(block->utf16End, block->utf16Start);
    // Clamping places an offset after the block, in the gap that follows it, at the block's end.
    // For a block 1000..1400 with top 600 and height 200, offset 1100 is 100 of 400 units in and
    // scrolls to 650.
    const std::uint64_t into =
        std::clamp(offset, block->utf16Start, std::max(block->utf16Start, block->utf16End)) -
        block->utf16Start;
    m_scrolling->scrollToY(frame.top() +
                           (units == 0 ? 0.0 : double(into) / double(units) * frame.height()));
}

// Gives the offset, view height and content height. The content is at least as high as the lowest
// measured frame, in case the reported document height lags behind. Without a scroller the offset
// is 0 and the view height is the viewport's.
PreviewScrollMetrics PreviewViewModel::scrollMetrics() const {
    double lowest = 0;
    for (const QRectF& frame : m_viewport.docFrames()) {
        lowest = std::max(lowest, frame.bottom());
    }
    if (!m_scrolling) {
        return {0, m_viewport.containerHeight(), lowest};
    }
    return {std::max(0.0, m_scrolling->scrollY()), m_scrolling->viewportHeight(),
            std::max(m_scrolling->documentHeight(), lowest)};
}

std::vector<ScrollSyncSpan> PreviewViewModel::previewSpans(double contentHeight) const {
    // The full qualification is needed: the plain name would find this member instead of the free
    // function.
    return quillet::app::previewSpans(spanBlocks(preview()), m_viewport.docFrames(),
                                      spanCover(preview(), documentLength()), contentHeight);
}

// Returns the block only if it exists and is placed by line, else null. The pointer leads into the
// model's list, so do not keep it across a load.
const PreviewBlock* PreviewViewModel::blockPlacedByLine(std::uint64_t id) const {
    const auto block = std::ranges::find(preview().blocks(), id, &PreviewBlock::id);
    return block != preview().blocks().end() && placedByLine(*block) ? &*block : nullptr;
}

// Finds the drawn line at a height, how far into it the height lies, and the source line for that.
// A line drawn from 200 to 220 with y 215 gives progress 0.75; a line without height gives 0.
std::optional<ScrollSyncLine> PreviewViewModel::lineAt(std::uint64_t blockID, double y) const {
    const PreviewBlock* block = blockPlacedByLine(blockID);
    if (!block || !m_scrolling) {
        return std::nullopt;
    }
    const std::optional<std::size_t> line = m_scrolling->drawnLineAt(blockID, y);
    const auto extent = line ? m_scrolling->drawnLine(blockID, *line) : std::nullopt;
    if (!extent) {
        return std::nullopt;
    }
    const auto [top, bottom] = *extent;
    const double progress = bottom > top ? std::clamp((y - top) / (bottom - top), 0.0, 1.0) : 0.0;
    return sourceLineOf(*block, {*line, progress});
}

// The way back from lineAt(): a source line becomes a drawn line, then a height. Progress 0.75 in
// a line from 200 to 220 gives 215. Gives nothing when the block or its line cannot be placed.
std::optional<double> PreviewViewModel::yOfLine(std::uint64_t blockID, ScrollSyncLine line) const {
    const PreviewBlock* block = blockPlacedByLine(blockID);
    const std::optional<ScrollSyncLine> drawn = block ? drawnLineOf(*block, line) : std::nullopt;
    const auto extent =
        drawn && m_scrolling ? m_scrolling->drawnLine(blockID, drawn->line) : std::nullopt;
    if (!extent) {
        return std::nullopt;
    }
    const auto [top, bottom] = *extent;
    return top + std::max(bottom - top, 0.0) * drawn->progress;
}

// Scrolls to the target after clamping it to the column. True means that a scroller was there,
// even if the column was already close enough to stay where it was.
bool PreviewViewModel::scrollToTarget(double target) {
    if (!m_scrolling) {
        return false;
    }
    const PreviewScrollMetrics metrics = scrollMetrics();
    const double y =
        ScrollSyncState::clampedTarget(target, metrics.viewportHeight, metrics.contentHeight);
    double reached = metrics.offset;
    if (std::abs(reached - y) > ScrollSyncState::publishStep) {
        reached = m_scrolling->scrollToY(y);
    }
    // Noted even when nothing moved, so the gate in publishPreviewScroll() compares with where the
    // column now stands.
    m_sync.noteProgrammaticScroll(reached);
    return true;
}

// An unknown length counts as 0, so documentBar() shows no bar until the length is known.
std::uint64_t PreviewViewModel::documentLength() const {
    return preview().documentLength().value_or(0);
}

} // namespace quillet::app
