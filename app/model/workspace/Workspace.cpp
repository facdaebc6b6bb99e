// The workspace's tabs, view modes, layout, sidebar, folds and settings.
// Opening, saving, autosave, closing and the session are in
// WorkspaceDocuments.cpp.
#include "workspace/Workspace.h"

#include "document/DocumentFileKinds.h"
#include "index/WorkspaceIndexing.h"
#include "settings/Preferences.h"
#include "settings/WindowStateStore.h"
#include "support/PathExtension.h"

#include <algorithm>
#include <chrono>

namespace quillet::app {

Workspace::Workspace(std::shared_ptr<DocumentProvider> provider, WindowStateStore& stateStore,
                     std::shared_ptr<SessionStore> sessionStore, Recents& recents,
                     Preferences& preferences, std::shared_ptr<FileCreating> fileCreator,
                     Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_provider(std::move(provider)),
      m_stateStore(stateStore),
      m_sessionStore(std::move(sessionStore)),
      m_recents(recents),
      m_preferences(preferences),
      m_fileCreator(std::move(fileCreator)),
      m_scheduler(scheduler),
      m_autosave(scheduler, this, std::chrono::seconds(5)) {}

Workspace::~Workspace() = default;

void Workspace::dismissNotice(const QUuid& id) {
    if (m_lastNotice && m_lastNotice->id == id) {
        setLastNotice(std::nullopt);
    }
}

void Workspace::dismissAlert(const QUuid& id) {
    if (m_errorAlert && m_errorAlert->id == id) {
        setErrorAlert(std::nullopt);
    }
}

void Workspace::cancelPendingClose(const QUuid& id) {
    if (m_pendingClose && m_pendingClose->id == id) {
        setPendingClose(std::nullopt);
    }
}

void Workspace::cancelPendingCreateLink(const QUuid& id) {
    if (m_pendingCreateLink && m_pendingCreateLink->id == id) {
        setPendingCreateLink(std::nullopt);
    }
}

void Workspace::cancelPendingRename(const QUuid& id) {
    if (m_pendingRename && m_pendingRename->id == id) {
        setPendingRename(std::nullopt);
    }
}

void Workspace::dismissDiffSession(const QUuid& id) {
    if (m_diffSession && m_diffSession->id() == id) {
        setDiffSession({});
    }
}

Workspace::TabPointer Workspace::activeTab() const {
    return m_activeIndex < m_tabs.size() ? m_tabs.at(m_activeIndex) : TabPointer();
}

Workspace::TabPointer Workspace::tab(const QUuid& id) const {
    const int index = indexOf(id);
    return index < 0 ? TabPointer() : m_tabs.at(index);
}

int Workspace::indexOf(const QUuid& id) const {
    const auto found = std::ranges::find(m_tabs, id, &DocumentTab::id);
    return found == m_tabs.end() ? -1 : static_cast<int>(found - m_tabs.begin());
}

ViewMode Workspace::currentViewMode() const {
    if (const TabPointer tab = activeTab()) {
        return tab->viewMode();
    }
    return m_workspaceRoot ? ViewMode::editor : ViewMode::split;
}

void Workspace::setTabs(QList<TabPointer> tabs, int activeIndex) {
    const bool indexChanged = activeIndex != m_activeIndex;
    m_tabs = std::move(tabs);
    m_activeIndex = activeIndex;
    emit tabsChanged();
    if (indexChanged) {
        emit activeIndexChanged();
    }
}

void Workspace::activate(int index) {
    // The editor of the tab being left sends what was just typed.
    if (const TabPointer previous = activeTab()) {
        previous->flushPendingEdits();
    }
    setActiveIndex(index);
    releaseBackgroundPreviews();
    saveSession();
}

void Workspace::selectTab(int index) {
    if (index >= 0 && index < m_tabs.size()) {
        activate(index);
    }
}

void Workspace::selectTab(const QUuid& id) {
    if (const int index = indexOf(id); index >= 0) {
        activate(index);
    }
}

void Workspace::nextTab() {
    if (m_tabs.size() > 1) {
        activate((m_activeIndex + 1) % static_cast<int>(m_tabs.size()));
    }
}

void Workspace::previousTab() {
    if (const int count = static_cast<int>(m_tabs.size()); count > 1) {
        activate((m_activeIndex - 1 + count) % count);
    }
}

void Workspace::moveTab(int from, int to) {
    const int count = static_cast<int>(m_tabs.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) {
        return;
    }
    const TabPointer active = activeTab();
    QList<TabPointer> tabs = m_tabs;
    const TabPointer moved = tabs.takeAt(from);
    tabs.insert(to, moved);
    const int activeIndex =
        active ? static_cast<int>(tabs.indexOf(active)) : m_activeIndex;
    setTabs(std::move(tabs), activeIndex);
    saveSession();
}

void Workspace::closeTab(int index) {
    if (index >= 0 && index < m_tabs.size()) {
        requestClose({m_tabs.at(index)->id()});
    }
}

void Workspace::closeOtherTabs(int keptIndex) {
    if (keptIndex < 0 || keptIndex >= m_tabs.size()) {
        return;
    }
    QList<QUuid> ids;
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (i != keptIndex) {
            ids.append(m_tabs.at(i)->id());
        }
    }
    requestClose(ids);
}

void Workspace::closeTabsToRight(int index) {
    if (index < 0 || index + 1 >= m_tabs.size()) {
        return;
    }
    QList<QUuid> ids;
    for (int i = index + 1; i < m_tabs.size(); ++i) {
        ids.append(m_tabs.at(i)->id());
    }
    requestClose(ids);
}

void Workspace::setViewMode(ViewMode mode) {
    withActiveTab([&](DocumentTab& tab) {
        tab.setModeBeforeEditorHidden(std::nullopt);
        tab.setViewMode(mode);
        saveSession();
    });
}

void Workspace::cycleViewMode() {
    withActiveTab([&](DocumentTab& tab) {
        tab.setModeBeforeEditorHidden(std::nullopt);
        switch (tab.viewMode()) {
        case ViewMode::editor: tab.setViewMode(ViewMode::split); break;
        case ViewMode::split: tab.setViewMode(ViewMode::preview); break;
        case ViewMode::preview: tab.setViewMode(ViewMode::editor); break;
        }
        saveSession();
    });
}

void Workspace::toggleEditorHidden() {
    withActiveTab([&](DocumentTab& tab) {
        if (tab.viewMode() == ViewMode::preview) {
            tab.setViewMode(tab.modeBeforeEditorHidden().value_or(ViewMode::split));
            tab.setModeBeforeEditorHidden(std::nullopt);
        } else {
            tab.setModeBeforeEditorHidden(tab.viewMode());
            tab.setViewMode(ViewMode::preview);
        }
        saveSession();
    });
}

void Workspace::setSplitRatio(const QList<double>& ratios) {
    QList<double> normalized = WindowLayoutState{ratios, m_sidebarVisible}.normalized().splitRatio;
    if (normalized != m_splitRatio) {
        setSplitRatioValue(std::move(normalized));
        saveLayout();
    }
}

void Workspace::toggleSidebar() {
    if (m_preferences.sidebarMode() == SidebarMode::hidden) {
        m_preferences.setSidebarMode(m_lastSidebarModeBeforeHidden);
        setSidebarVisible(true);
    } else {
        setLastSidebarModeBeforeHidden(m_preferences.sidebarMode());
        m_preferences.setSidebarMode(SidebarMode::hidden);
        setSidebarVisible(false);
    }
    saveLayout();
}

void Workspace::syncSidebarWithPreferences() {
    if (m_preferences.sidebarMode() == SidebarMode::hidden) {
        setSidebarVisible(false);
    } else {
        setLastSidebarModeBeforeHidden(m_preferences.sidebarMode());
        setSidebarVisible(true);
    }
    saveLayout();
}

void Workspace::focusWorkspaceSearch() {
    if (!m_workspaceRoot || !m_indexing || !m_indexing->index()) {
        return;
    }
    if (!m_sidebarVisible) {
        setSidebarVisible(true);
        saveLayout();
    }
    setSidebarTab(SidebarTab::search);
    raiseCounter(m_searchFocusGeneration, this, &Workspace::searchFocusGenerationChanged);
}

void Workspace::restoreLayout() {
    const WindowLayoutState state = m_stateStore.load(m_windowKey);
    setSplitRatioValue(state.splitRatio);
    setSidebarVisible(state.sidebarVisible);
}

void Workspace::saveLayout() {
    m_stateStore.save(WindowLayoutState{m_splitRatio, m_sidebarVisible}, m_windowKey);
}

void Workspace::foldSection() {
    withActiveTab([](DocumentTab& tab) {
        if (const std::optional<TocNode> heading = tab.currentTocItem()) {
            QSet<std::uint64_t> folded = tab.foldedHeadings();
            folded.insert(heading->blockId);
            tab.setFoldedHeadings(std::move(folded));
        }
    });
}

void Workspace::unfoldSection() {
    withActiveTab([](DocumentTab& tab) {
        if (const std::optional<TocNode> heading = tab.currentTocItem()) {
            QSet<std::uint64_t> folded = tab.foldedHeadings();
            folded.remove(heading->blockId);
            tab.setFoldedHeadings(std::move(folded));
        }
    });
}

void Workspace::foldAll() {
    withActiveTab([](DocumentTab& tab) {
        QSet<std::uint64_t> folded;
        for (const TocNode& node : TocNode::flatten(TocNode::buildTree(tab.toc(), QString()))) {
            folded.insert(node.blockId);
        }
        tab.setFoldedHeadings(std::move(folded));
    });
}

void Workspace::unfoldAll() {
    withActiveTab([](DocumentTab& tab) { tab.setFoldedHeadings({}); });
}

bool Workspace::isSmartEditingOn(const QString& path) const {
    // An experimental file follows the Markdown setting even while the
    // experimental formats are off.
    return documentFileKind(pathExtension(path)) == DocumentFileKind::plainText
               ? m_preferences.smartEditingForPlainText()
               : m_preferences.smartEditingEnabled();
}

void Workspace::applyPreferences() {
    for (const TabPointer& tab : m_tabs) {
        tab->setSmartEditingEnabled(isSmartEditingOn(tab->filePath()));
    }
    if (!m_preferences.scrollSyncEnabled()) {
        clearScrollSyncRequests();
    }
    if (m_preferences.autosaveEnabled()) {
        scheduleAutosave();
    } else {
        cancelAutosave();
    }
}

void Workspace::releaseBackgroundPreviews() {
    const TabPointer active = activeTab();
    if (!active) {
        return;
    }
    for (const TabPointer& tab : m_tabs) {
        if (tab != active) {
            tab->preview().reset();
        }
    }
}

void Workspace::clearScrollSyncRequests() {
    for (const TabPointer& tab : m_tabs) {
        tab->setScrollSyncRequest(std::nullopt);
    }
}

} // namespace quillet::app
