// The window's tabs: selection, order, view modes, folds and the settings
// every tab follows. Opening, saving, autosave and the session are in
// DocumentSessionFiles.cpp, outside changes in DocumentSessionDisk.cpp and
// closing in DocumentSessionClosing.cpp.
#include "workspace/DocumentSession.h"

#include "document/DocumentFileKinds.h"
#include "settings/Preferences.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/WorkspacePrompts.h"

#include <algorithm>
#include <chrono>

namespace quillet::app {

DocumentSession::DocumentSession(std::shared_ptr<DocumentProvider> provider,
                                 std::shared_ptr<SessionStore> sessionStore, Recents& recents,
                                 Preferences& preferences, WorkspacePrompts& prompts,
                                 Scheduler& scheduler, BackgroundWork& background, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_sessionStore(std::move(sessionStore)),
      m_recents(recents), m_preferences(preferences), m_prompts(prompts), m_scheduler(scheduler),
      m_background(background), m_autosave(scheduler, this, std::chrono::seconds(5)),
      m_returnFreedMemory(scheduler, this, std::chrono::seconds(2)) {
    // Both signals are needed, because the active tab can change while the index stays: when tab 0
    // goes, its neighbour becomes the new tab 0.
    connect(this, &DocumentSession::activeIndexChanged, this,
            &DocumentSession::showWaitingOutsideChange);
    connect(this, &DocumentSession::tabsChanged, this, &DocumentSession::showWaitingOutsideChange);
}

DocumentSession::~DocumentSession() = default;

DocumentSession::TabPointer DocumentSession::activeTab() const {
    // Null when there are no tabs, as index 0 is then past the end. Only the upper bound is
    // checked here, so the stored index must not be negative.
    return m_activeIndex < m_tabs.size() ? m_tabs.at(m_activeIndex) : TabPointer();
}

DocumentSession::TabPointer DocumentSession::tab(const QUuid& id) const {
    const int index = indexOf(id);
    return index < 0 ? TabPointer() : m_tabs.at(index);
}

int DocumentSession::indexOf(const QUuid& id) const {
    const auto found = std::ranges::find(m_tabs, id, &DocumentTab::id);
    return found == m_tabs.end() ? -1 : static_cast<int>(found - m_tabs.begin());
}

void DocumentSession::setActiveIndex(int index) {
    // A tab that isn't open yet goes through setTabs, which opens it, or drops it and moves on
    // when that fails. For an open tab only the index changes.
    if (index >= 0 && index < m_tabs.size() && !m_tabs.at(index)->isOpen()) {
        setTabs(m_tabs, index);
        return;
    }
    assignIfChanged(m_activeIndex, index, this, &DocumentSession::activeIndexChanged);
}

void DocumentSession::setTabs(QList<TabPointer> tabs, int activeIndex) {
    // Runs first, because it may remove tabs and shift the index; both are copies until they are
    // stored below.
    openActiveTab(tabs, activeIndex);
    const bool indexChanged = activeIndex != m_activeIndex;
    m_tabs = std::move(tabs);
    m_activeIndex = activeIndex;
    scheduleDiskCheck();
    // The list and the index are both stored before either signal goes out, so that a slot never
    // sees a new list with an old index.
    emit tabsChanged();
    if (indexChanged) {
        emit activeIndexChanged();
    }
}

void DocumentSession::openActiveTab(QList<TabPointer>& tabs, int& activeIndex) {
    // Tries tabs until one opens or none is left. If tab 2 of three fails, it is removed and tab 1
    // is tried; if tab 1 of three fails, its right neighbour moves into index 1 and is next. An
    // index out of range ends the loop at once.
    while (activeIndex >= 0 && activeIndex < tabs.size() && !tabs.at(activeIndex)->isOpen()) {
        const TabPointer tab = tabs.at(activeIndex);
        try {
            tab->open();
            return;
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"open", error);
            m_prompts.showAlert(QStringLiteral("Couldn’t open ") +
                                    lastPathComponent(tab->filePath()).toString(),
                                userMessage(error));
        }
        tabs.removeAt(activeIndex);
        // The inner max keeps the upper bound at 0 for an empty list, as std::clamp must not get a
        // bound below its lower one.
        activeIndex = std::clamp(activeIndex, 0, std::max(0, int(tabs.size()) - 1));
    }
}

void DocumentSession::activate(int index) {
    // The editor of the tab being left sends what was just typed.
    if (const TabPointer previous = activeTab()) {
        previous->flushPendingEdits();
    }
    setActiveIndex(index);
    // Comes after the switch, so that the tab just chosen keeps its preview and the one left
    // behind gives its up.
    releaseBackgroundPreviews();
    saveSession();
}

void DocumentSession::selectTab(int index) {
    if (index >= 0 && index < m_tabs.size()) {
        activate(index);
    }
}

void DocumentSession::selectTab(const QUuid& id) {
    if (const int index = indexOf(id); index >= 0) {
        activate(index);
    }
}

void DocumentSession::nextTab() {
    if (m_tabs.size() > 1) {
        activate((m_activeIndex + 1) % static_cast<int>(m_tabs.size()));
    }
}

void DocumentSession::previousTab() {
    if (const int count = static_cast<int>(m_tabs.size()); count > 1) {
        // The count is added because the remainder of a negative number is negative in C++: from
        // tab 0 of three, (0 - 1 + 3) % 3 gives 2.
        activate((m_activeIndex - 1 + count) % count);
    }
}

void DocumentSession::moveTab(int from, int to) {
    const int count = static_cast<int>(m_tabs.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to) {
        return;
    }
    const TabPointer active = activeTab();
    QList<TabPointer> tabs = m_tabs;
    const TabPointer moved = tabs.takeAt(from);
    // `to` is the place after the removal: moving 0 to 2 turns A B C D into B C A D.
    tabs.insert(to, moved);
    // The active tab is found again by its pointer, so it stays active. If B was active at 1 in
    // that example, the index becomes 0.
    const int activeIndex = active ? static_cast<int>(tabs.indexOf(active)) : m_activeIndex;
    setTabs(std::move(tabs), activeIndex);
    saveSession();
}

void DocumentSession::closeTab(int index) {
    if (index >= 0 && index < m_tabs.size()) {
        // Handed over by id, as an index could point at another tab once the list changes.
        requestClose({m_tabs.at(index)->id()});
    }
}

void DocumentSession::closeOtherTabs(int keptIndex) {
    if (keptIndex < 0 || keptIndex >= m_tabs.size()) {
        // An index out of range closes nothing, rather than treating every tab as one of the
        // others.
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

void DocumentSession::closeTabsToRight(int index) {
    // The last tab has nothing to its right, so it ends here too.
    if (index < 0 || index + 1 >= m_tabs.size()) {
        return;
    }
    QList<QUuid> ids;
    for (int i = index + 1; i < m_tabs.size(); ++i) {
        ids.append(m_tabs.at(i)->id());
    }
    requestClose(ids);
}

void DocumentSession::setViewMode(ViewMode mode) {
    withActiveTab([&](DocumentTab& tab) {
        // A mode chosen directly forgets the one remembered by toggleEditorHidden, which would
        // otherwise come back at the next toggle.
        tab.setModeBeforeEditorHidden(std::nullopt);
        tab.setViewMode(mode);
        saveSession();
    });
}

void DocumentSession::cycleViewMode() {
    withActiveTab([&](DocumentTab& tab) {
        // The remembered mode is dropped here for the same reason as in setViewMode, whichever
        // step of the cycle follows.
        tab.setModeBeforeEditorHidden(std::nullopt);
        switch (tab.viewMode()) {
        case ViewMode::editor:
            tab.setViewMode(ViewMode::split);
            break;
        case ViewMode::split:
            tab.setViewMode(ViewMode::preview);
            break;
        case ViewMode::preview:
            tab.setViewMode(ViewMode::editor);
            break;
        }
        saveSession();
    });
}

void DocumentSession::toggleEditorHidden() {
    withActiveTab([&](DocumentTab& tab) {
        if (tab.viewMode() == ViewMode::preview) {
            // Goes back to the mode the editor was hidden from. If preview was reached in another
            // way nothing is remembered, and split brings the editor back.
            tab.setViewMode(tab.modeBeforeEditorHidden().value_or(ViewMode::split));
            tab.setModeBeforeEditorHidden(std::nullopt);
        } else {
            tab.setModeBeforeEditorHidden(tab.viewMode());
            tab.setViewMode(ViewMode::preview);
        }
        saveSession();
    });
}

void DocumentSession::foldSection() {
    withActiveTab([](DocumentTab& tab) {
        if (const std::optional<TocNode> heading = tab.currentTocItem()) {
            // The set is copied, changed and handed back whole, so the tab learns of the change
            // through its setter. Folding a section that is already folded leaves the set equal.
            QSet<std::uint64_t> folded = tab.foldedHeadings();
            folded.insert(heading->blockId);
            tab.setFoldedHeadings(std::move(folded));
        }
    });
}

void DocumentSession::unfoldSection() {
    withActiveTab([](DocumentTab& tab) {
        if (const std::optional<TocNode> heading = tab.currentTocItem()) {
            QSet<std::uint64_t> folded = tab.foldedHeadings();
            folded.remove(heading->blockId);
            tab.setFoldedHeadings(std::move(folded));
        }
    });
}

void DocumentSession::foldAll() {
    withActiveTab([](DocumentTab& tab) {
        // Starts from an empty set and takes in headings at all levels, so ids of headings no
        // longer in the outline drop out.
        QSet<std::uint64_t> folded;
        const TocOutline& outline = tab.outline();
        for (TocOutline::Index heading = 0; heading < outline.headingCount(); ++heading) {
            folded.insert(outline.blockId(heading));
        }
        tab.setFoldedHeadings(std::move(folded));
    });
}

void DocumentSession::unfoldAll() {
    withActiveTab([](DocumentTab& tab) { tab.setFoldedHeadings({}); });
}

bool DocumentSession::isSmartEditingOn(const QString& path) const {
    // An experimental file follows the Markdown setting even while the
    // experimental formats are off.
    return documentFileKind(pathExtension(path)) == DocumentFileKind::plainText
               ? m_preferences.smartEditingForPlainText()
               : m_preferences.smartEditingEnabled();
}

void DocumentSession::applyPreferences() {
    for (const TabPointer& tab : m_tabs) {
        // Set for tabs that aren't open as well, and by each tab's own path, since plain text has
        // its own switch.
        tab->setSmartEditingEnabled(isSmartEditingOn(tab->filePath()));
    }
    if (!m_preferences.scrollSyncEnabled()) {
        // Requests made before the setting was turned off are withdrawn too.
        clearScrollSyncRequests();
    }
    if (m_preferences.autosaveEnabled()) {
        scheduleAutosave();
    } else {
        cancelAutosave();
    }
}

void DocumentSession::releaseBackgroundPreviews() {
    const TabPointer active = activeTab();
    // Without an active tab nothing is released, as there is none to tell the background tabs
    // from.
    if (!active) {
        return;
    }
    for (const TabPointer& tab : m_tabs) {
        // Tabs not opened yet are skipped, so their preview isn't touched.
        if (tab != active && tab->isOpen()) {
            tab->preview().reset();
        }
    }
}

void DocumentSession::clearScrollSyncRequests() {
    for (const TabPointer& tab : m_tabs) {
        tab->setScrollSyncRequest(std::nullopt);
    }
}

} // namespace quillet::app
