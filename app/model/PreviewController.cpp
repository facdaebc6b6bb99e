/*
 * Keeps the preview's loaded blocks in step with what is on screen. A revision or visibility
 * change restarts one debounced reload, which derives a range from the visible block ids, has the
 * model load it and then records the top offset. Jumps skip that delay: they load their target at
 * once and scroll to it through the attached PreviewScrolling. The viewport is the shared state,
 * supplying the visible ids and remembering the last jump and scroll position.
 */
#include "PreviewController.h"

#include "DocumentTab.h"

#include <QSet>
#include <algorithm>

namespace quillet::app {

PreviewController::PreviewController(DocumentTab& tab, Scheduler& scheduler,
                                     PreviewLinkActions links, QObject* parent)
    : QObject(parent), m_tab(&tab), m_scheduler(scheduler), m_links(std::move(links)),
      m_reload(scheduler, this, reloadDelay) {}

PreviewModel& PreviewController::preview() const { return m_tab->preview(); }

std::optional<QUrl> PreviewController::baseFolder() const {
    const QUrl url = m_tab->url();
    if (!url.isLocalFile() || url.isEmpty()) {
        return std::nullopt;
    }
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

void PreviewController::start() {
    // A second round of connections would make each change be handled twice.
    if (m_started) {
        return;
    }
    m_started = true;
    connect(&m_viewport, &PreviewViewport::visibleIDsChanged, this,
            &PreviewController::scheduleReload);
    connect(m_tab, &DocumentTab::revisionChanged, this, &PreviewController::scheduleReload);
    connect(m_tab, &DocumentTab::pendingJumpChanged, this,
            [this] { applyJump(m_tab->pendingJump()); });
    connect(&preview(), &PreviewModel::blocksChanged, this, [this] {
        QSet<std::uint64_t> ids;
        for (const PreviewBlock& block : preview().blocks()) {
            ids.insert(block.id);
        }
        m_viewport.pruneFrames(ids);
    });
    const Utf16Range range = loadRange();
    preview().ensureLoaded(range.start, range.end, m_tab->revision());
}

void PreviewController::scheduleReload() {
    // The revision is fixed when the reload is requested, but the range is worked out when it
    // runs, so it reflects the blocks visible after the delay.
    const std::uint64_t revision = m_tab->revision();
    m_reload.restart([this, revision] {
        const Utf16Range range = loadRange();
        preview().ensureLoaded(range.start, range.end, revision);
        recordTopOffset();
    });
}

Utf16Range PreviewController::loadRange() const { return preview().loadRange(visibleBlockRange()); }

std::optional<Utf16Range> PreviewController::visibleBlockRange() const {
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
    // The range is at least one unit long: a single empty block at 10 gives 10 to 11, not an empty
    // range.
    return Utf16Range{first->utf16Start, std::max(last->utf16End, first->utf16Start + 1)};
}

void PreviewController::recordTopOffset() {
    if (m_tab->viewMode() != ViewMode::preview) {
        return;
    }
    for (const PreviewBlock& block : preview().blocks()) {
        if (m_viewport.visibleIDs().contains(block.id)) {
            // An unchanged offset is not written to the tab again.
            if (m_tab->previewTopOffset() != block.utf16Start) {
                m_tab->setPreviewTopOffset(block.utf16Start);
            }
            return;
        }
    }
}

void PreviewController::applyJump(const std::optional<TocJump>& jump) {
    if (!jump || m_viewport.lastJumpID == jump->id) {
        return;
    }
    // Noted before the target is looked up, so a jump counts as done even if no block is found or
    // no view is attached; the same id is not tried again.
    m_viewport.lastJumpID = jump->id;
    preview().ensureLoadedForJump(jump->offset, m_tab->revision());
    std::optional<std::uint64_t> target = preview().blockIDContaining(jump->offset);
    if (!target) {
        target = preview().blockIDAtOrBefore(jump->offset);
    }
    if (!target || !m_scrolling) {
        return;
    }
    m_scrolling->scrollBlockToTop(*target);
    // The position is read back from the view after the scroll, not computed from the block, and a
    // negative one counts as 0.
    const double y = std::max(0.0, m_scrolling->scrollY());
    m_viewport.lastProgrammaticScrollY = y;
    m_viewport.lastPublishedScrollY = y;
}

void PreviewController::openLink(const QUrl& url) {
    // The branch is picked at compile time for each route type. A route whose callback is not set
    // does nothing.
    std::visit(
        [this](const auto& route) {
            using Route = std::decay_t<decltype(route)>;
            if constexpr (std::is_same_v<Route, previewLink::Follow>) {
                if (m_links.followLink) {
                    m_links.followLink(route.target, *m_tab);
                }
            } else if constexpr (std::is_same_v<Route, previewLink::OpenDocument>) {
                if (m_links.openDocument) {
                    m_links.openDocument(route.url);
                }
            } else if constexpr (std::is_same_v<Route, previewLink::OpenExternal>) {
                if (m_links.openExternal) {
                    m_links.openExternal(route.url);
                }
            }
        },
        routePreviewLink(url));
}

void PreviewController::toggleCheckbox(std::uint64_t utf16Start) { m_tab->toggleCheckbox(utf16Start); }

void PreviewController::viewScrolled(double y) { emit scrolled(y); }

} // namespace quillet::app
