/*
 * Keeps the editor and the preview of a split tab at the same place, in both directions. A scroll
 * of the editor comes in through scrolled(), passes the gates of the shared ScrollSyncState and
 * leaves as a request on the tab. A request from the preview arrives by the tab's signal, is
 * turned into a y by targetOf() and scrolls the view. Both ways measure blocks through
 * spansAround(), and lineAt() and yOfLine() are inverses that refine a place to a source line
 * within a block.
 */
#include "editor/EditorScrollSync.h"

#include "document/DocumentTab.h"
#include "document/ScrollSyncSpans.h"

#include <algorithm>
#include <cmath>

namespace quillet::app {

EditorScrollSync::EditorScrollSync(DocumentTab& tab, std::unique_ptr<EditorScrollGeometry> geometry,
                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_tab(tab), m_geometry(std::move(geometry)), m_state(scheduler, this) {
    m_state.noteProgrammaticPosition(m_geometry->offset());
    connect(&tab, &DocumentTab::scrollSyncRequestChanged, this,
            [this] { applyScrollSyncRequest(m_tab.scrollSyncRequest()); });
}

EditorScrollSync::~EditorScrollSync() = default;

void EditorScrollSync::setScrollSyncEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    // Needs m_enabled already set, since the call returns at once while sync is off; turning sync
    // off therefore scrolls nothing.
    applyScrollSyncRequest(m_tab.scrollSyncRequest());
}

void EditorScrollSync::scrolled() {
    const double offset = m_geometry->offset();
    // Stored before the checks, so the tab knows the offset in other view modes and during
    // programmatic scrolls too.
    m_tab.setScrollOffset(offset);
    if (m_state.isApplying() || m_tab.viewMode() != ViewMode::split) {
        return;
    }
    if (m_state.passesProgrammaticGate(offset)) {
        publishEditorScroll();
    }
}

void EditorScrollSync::publishEditorScroll() {
    const double offset = m_geometry->offset();
    if (!m_enabled || !m_state.passesPublishedGate(offset)) {
        return;
    }
    // The anchor line lies in view: it is found in the text shown there,
    // not in estimates of it.
    m_geometry->layOutShownText();
    // Heights are read only after the layout above, which can change the content height.
    const double viewportHeight = m_geometry->viewportHeight();
    const double contentHeight = m_geometry->contentHeight();
    // The reading position moves through the content with the scroll fraction: at fraction 0.5 of
    // a content 4000 high it is y 2000. With no fraction it is the top.
    const double probe =
        ScrollSyncRequest::fractionOf(offset, viewportHeight, contentHeight).value_or(0) *
        contentHeight;
    const std::uint64_t probeOffset = m_geometry->characterOffset(probe);
    const TextSpans around = spansAround(probeOffset);
    std::vector<ScrollSyncSpan> spans;
    std::optional<ScrollSyncLine> line;
    if (const std::optional<ScrollSyncSpan> span = around.near(probeOffset, probe)) {
        spans.push_back(*span);
        line = lineAt(around.blockOf(*span), probeOffset, probe);
    }
    ScrollSyncRequest request = ScrollSyncRequest::published(
        ScrollOrigin::editor, offset, viewportHeight, contentHeight, spans, m_geometry->length());
    request.blockLine = line;
    // Fraction 0 is left alone, so a short text that is wholly in view at the top does not send
    // the preview to its end.
    if (request.scrollFraction > 0 && showsEnd()) {
        request.scrollFraction = 1;
    }
    m_tab.setScrollSyncRequest(std::move(request));
}

bool EditorScrollSync::showsEnd() const {
    const std::uint64_t length = m_geometry->length();
    // An empty text has no last character, and length - 1 would wrap around.
    if (length == 0) {
        return false;
    }
    const std::optional<double> last = m_geometry->yPosition(length - 1);
    return last && *last < m_geometry->offset() + m_geometry->viewportHeight();
}

void EditorScrollSync::applyScrollSyncRequest(const std::optional<ScrollSyncRequest>& request) {
    // accept() comes last, so a preview request turned away while sync is off is not used up and
    // can still be applied when sync is turned on.
    if (!m_enabled || !request || request->origin != ScrollOrigin::preview ||
        !m_state.accept(request->id)) {
        return;
    }
    m_state.beginProgrammaticScroll();
    double target = targetOf(*request);
    double reached = m_geometry->offset();
    // A target within publishStep leaves the view where it is; the position is still noted below.
    if (std::abs(reached - target) > ScrollSyncState::publishStep) {
        reached = m_geometry->scrollTo(target);
        // The text scrolled into view is laid out only as it is shown, and
        // the lines it wraps to push the place down (a table's long rows):
        // it is found again in the text laid out, until it stays, each pass
        // laying out what the one before brought into view.
        for (int pass = 0; pass < maxLayoutPasses; ++pass) {
            m_geometry->layOutShownText();
            const double again = targetOf(*request);
            if (std::abs(again - target) <= ScrollSyncState::publishStep) {
                break;
            }
            target = again;
            reached = m_geometry->scrollTo(target);
        }
    }
    // Notes where the view really stopped, which may differ from the target because scrollTo() may
    // round.
    m_state.noteProgrammaticScroll(reached);
}

double EditorScrollSync::targetOf(const ScrollSyncRequest& request) const {
    const TextSpans around = spansAround(request.utf16Offset);
    std::vector<ScrollSyncSpan> spans;
    std::optional<double> lineY;
    if (const std::optional<ScrollSyncSpan> span = around.forRequest(request)) {
        spans.push_back(*span);
        // A line number counts from the start of its own block, so it is used only when the span
        // found is that same block.
        if (request.blockLine && request.blockID == span->blockID) {
            lineY = yOfLine(around.blockOf(*span), *request.blockLine);
        }
    }
    const double viewportHeight = m_geometry->viewportHeight();
    const double contentHeight = m_geometry->contentHeight();
    return ScrollSyncState::clampedTarget(request.targetScrollOffset(m_geometry->length(), spans,
                                                                     viewportHeight, contentHeight,
                                                                     lineY),
                                          viewportHeight, contentHeight);
}

TextSpans EditorScrollSync::spansAround(std::uint64_t offset) const {
    // The blocks must be loaded before spanBlocks() and spanCover() read them from the preview.
    m_tab.preview().ensureLoadedToShow(offset, m_tab.revision());
    const std::uint64_t length = m_geometry->length();
    return TextSpans(spanBlocks(m_tab.preview()), spanCover(m_tab.preview(), length), length,
                     m_geometry->contentHeight(),
                     [this](std::uint64_t at) { return m_geometry->yPosition(at); });
}

std::optional<ScrollSyncLine> EditorScrollSync::lineAt(const SpanBlock& block, std::uint64_t offset,
                                                       double y) const {
    if (!block.byLine || block.utf16End <= block.utf16Start) {
        return std::nullopt;
    }
    const std::optional<EditorScrollGeometry::SourceLine> first =
        m_geometry->sourceLineAt(block.utf16Start);
    // utf16End is exclusive, so the last character lies one before it.
    const std::optional<EditorScrollGeometry::SourceLine> last =
        m_geometry->sourceLineAt(block.utf16End - 1);
    const std::optional<EditorScrollGeometry::SourceLine> line = m_geometry->sourceLineAt(offset);
    if (!first || !last || !line || line->number < first->number || line->number > last->number) {
        return std::nullopt;
    }
    const double height = line->bottom - line->top;
    return ScrollSyncLine{line->number - first->number,
                          height > 0 ? std::clamp((y - line->top) / height, 0.0, 1.0) : 0.0};
}

std::optional<double> EditorScrollSync::yOfLine(const SpanBlock& block, ScrollSyncLine line) const {
    const std::optional<EditorScrollGeometry::SourceLine> first =
        m_geometry->sourceLineAt(block.utf16Start);
    // An empty block counts as one character long, so its last line is the one it starts in.
    const std::optional<EditorScrollGeometry::SourceLine> last =
        m_geometry->sourceLineAt(std::max(block.utf16End, block.utf16Start + 1) - 1);
    if (!first || !last) {
        return std::nullopt;
    }
    if (line.line > last->number - std::min(last->number, first->number)) {
        return last->bottom;
    }
    const std::optional<EditorScrollGeometry::SourceLine> target =
        m_geometry->sourceLine(first->number + line.line);
    if (!target) {
        return std::nullopt;
    }
    return target->top +
           std::max(target->bottom - target->top, 0.0) * std::clamp(line.progress, 0.0, 1.0);
}

} // namespace quillet::app
