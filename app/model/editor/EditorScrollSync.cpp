#include "editor/EditorScrollSync.h"

#include "document/DocumentTab.h"
#include "document/ScrollSyncSpans.h"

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
    applyScrollSyncRequest(m_tab.scrollSyncRequest());
}

void EditorScrollSync::scrolled() {
    const double offset = m_geometry->offset();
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
    const double viewportHeight = m_geometry->viewportHeight();
    const double contentHeight = m_geometry->contentHeight();
    const double probe =
        ScrollSyncRequest::fractionOf(offset, viewportHeight, contentHeight).value_or(0) *
        contentHeight;
    const std::uint64_t probeOffset = m_geometry->characterOffset(probe);
    std::vector<ScrollSyncSpan> spans;
    if (const std::optional<ScrollSyncSpan> span =
            spansAround(probeOffset).near(probeOffset, probe)) {
        spans.push_back(*span);
    }
    ScrollSyncRequest request = ScrollSyncRequest::published(
        ScrollOrigin::editor, offset, viewportHeight, contentHeight, spans, m_geometry->length());
    if (request.scrollFraction > 0 && showsEnd()) {
        request.scrollFraction = 1;
    }
    m_tab.setScrollSyncRequest(std::move(request));
}

bool EditorScrollSync::showsEnd() const {
    const std::uint64_t length = m_geometry->length();
    if (length == 0) {
        return false;
    }
    const std::optional<double> last = m_geometry->yPosition(length - 1);
    return last && *last < m_geometry->offset() + m_geometry->viewportHeight();
}

void EditorScrollSync::applyScrollSyncRequest(const std::optional<ScrollSyncRequest>& request) {
    if (!m_enabled || !request || request->origin != ScrollOrigin::preview ||
        !m_state.accept(request->id)) {
        return;
    }
    m_state.beginProgrammaticScroll();
    std::vector<ScrollSyncSpan> spans;
    if (const std::optional<ScrollSyncSpan> span =
            spansAround(request->utf16Offset).forRequest(*request)) {
        spans.push_back(*span);
    }
    const double viewportHeight = m_geometry->viewportHeight();
    const double contentHeight = m_geometry->contentHeight();
    const double target = ScrollSyncState::clampedTarget(
        request->targetScrollOffset(m_geometry->length(), spans, viewportHeight, contentHeight),
        viewportHeight, contentHeight);
    double reached = m_geometry->offset();
    if (std::abs(reached - target) > ScrollSyncState::publishStep) {
        reached = m_geometry->scrollTo(target);
    }
    m_state.noteProgrammaticScroll(reached);
}

TextSpans EditorScrollSync::spansAround(std::uint64_t offset) const {
    m_tab.preview().ensureLoadedToShow(offset, m_tab.revision());
    const std::uint64_t length = m_geometry->length();
    return TextSpans(spanBlocks(m_tab.preview()), spanCover(m_tab.preview(), length), length,
                     m_geometry->contentHeight(),
                     [this](std::uint64_t at) { return m_geometry->yPosition(at); });
}

} // namespace quillet::app
