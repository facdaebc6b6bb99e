// The workspace's documents through their life in a window: opening a file
// or a folder, restoring the last session, saving (by hand, all at once and
// in the background), asking before closing, and comparing with the disk.
#include "client/protocols.h"
#include "document/DocumentFileKinds.h"
#include "index/WorkspaceIndexing.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <chrono>

namespace quillet::app {
namespace {

QString fileName(const QString& path) {
    return lastPathComponent(path).toString();
}

// Read-only by the owner's write bit: the process may run as a user the
// system refuses nothing, and the mode is what the core goes by.
bool isReadOnlyFile(const QString& path) {
    return !QFile::permissions(path).testFlag(QFileDevice::WriteOwner);
}

} // namespace

void Workspace::showAlert(QString title, QString message) {
    setErrorAlert(WorkspaceAlert{.title = std::move(title), .message = std::move(message)});
}

// Skipped while a session is being restored: open() calls this for each file, and the first call
// would replace the stored list with a single tab.
void Workspace::saveSession() {
    if (!m_isRestoring && m_sessionStore) {
        m_sessionStore->save(sessionSnapshot());
    }
}

// The active index counts in the order of the tabs written here, and restoreSession relies on that
// order to find the active one again.
SessionSnapshot Workspace::sessionSnapshot() const {
    SessionSnapshot snapshot;
    for (const TabPointer& tab : m_tabs) {
        snapshot.tabs.append(TabSnapshot{.path = tab->filePath(),
                                         .cursorOffset = tab->cursorOffset(),
                                         .scrollOffset = tab->scrollOffset(),
                                         .viewMode = tab->viewMode()});
    }
    snapshot.activeIndex = m_activeIndex;
    return snapshot;
}

// Gives the tab of the file, or null once an alert has told of the failure. The path is made
// canonical first, so a file reached by two spellings gets one tab.
Workspace::TabPointer Workspace::open(const QUrl& url) {
    const QString path = canonicalPath(url.toLocalFile());
    // A search without a match ends at the list's size, so with three tabs and no match the index
    // is 3 and the test fails.
    if (const int index = static_cast<int>(std::ranges::find(m_tabs, path, &DocumentTab::filePath) -
                                           m_tabs.begin());
        index < m_tabs.size()) {
        setActiveIndex(index);
        return m_tabs.at(index);
    }
    const QString openTitle = QStringLiteral("Couldn’t open ") + fileName(path);
    if (!isSupportedDocument(QUrl::fromLocalFile(path),
                             m_preferences.values().experimentalFormatsEnabled)) {
        showAlert(openTitle, QStringLiteral("Quillet opens Markdown and plain-text files."));
        return {};
    }
    // The provider has to know the file's folder before it is asked to open the document.
    m_provider->allowRoot(QFileInfo(path).path());
    std::shared_ptr<api::FfiDocumentProtocol> document;
    try {
        document = m_provider->openDocument(path);
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"open", error);
        showAlert(openTitle, userMessage(error));
        return {};
    }
    const auto tab = TabPointer::create(QUrl::fromLocalFile(path), std::move(document),
                                        isReadOnlyFile(path), m_scheduler);
    tab->setSmartEditingEnabled(isSmartEditingOn(path));
    // The tab is shared and may outlive the workspace, so the callback holds a guarded pointer and
    // does nothing once the workspace is gone.
    tab->setOnEdited([workspace = QPointer<Workspace>(this)] {
        if (workspace) {
            workspace->scheduleAutosave();
        }
    });
    tab->refreshToc();
    QList<TabPointer> tabs = m_tabs;
    tabs.append(tab);
    // m_tabs still has its old size here, which is the new tab's index: with two tabs open, the
    // third becomes active at 2.
    setTabs(std::move(tabs), static_cast<int>(m_tabs.size()));
    releaseBackgroundPreviews();
    m_recents.add(QUrl::fromLocalFile(path));
    saveSession();
    return tab;
}

void Workspace::openFolder(const QUrl& url) {
    const QString root = canonicalPath(url.toLocalFile());
    setWorkspaceRoot(QUrl::fromLocalFile(root));
    m_provider->allowRoot(root);
    if (m_indexing) {
        m_indexing->attach(QUrl::fromLocalFile(root));
    }
    setSidebarTab(SidebarTab::files);
    if (!m_sidebarVisible) {
        setSidebarVisible(true);
        saveLayout();
    }
}

void Workspace::restoreSession() {
    // Restores only into a window without tabs, so files already open are not mixed with the last
    // session's.
    if (!m_tabs.isEmpty() || !m_sessionStore) {
        return;
    }
    const std::optional<SessionSnapshot> snapshot = m_sessionStore->load();
    if (!snapshot || snapshot->tabs.isEmpty()) {
        return;
    }
    setIsRestoring(true);
    int restoredActive = 0;
    for (qsizetype i = 0; i < snapshot->tabs.size(); ++i) {
        const TabSnapshot& entry = snapshot->tabs.at(i);
        // A file that has gone since is passed over quietly; open() would raise an alert for it.
        if (!QFileInfo::exists(entry.path)) {
            continue;
        }
        open(QUrl::fromLocalFile(entry.path));
        // Only the tab this entry opened takes its positions: a failed open or
        // a file already restored leaves another tab last.
        if (m_tabs.isEmpty() || m_tabs.last()->filePath() != canonicalPath(entry.path)) {
            continue;
        }
        DocumentTab& tab = *m_tabs.last();
        tab.setCursorOffset(entry.cursorOffset);
        // The status bar's line and column follow the restored caret.
        tab.refreshCursorPosition();
        tab.setScrollOffset(entry.scrollOffset);
        tab.setViewMode(entry.viewMode);
        // The stored index counts all entries, the tab list only those opened. With three entries,
        // the first missing and index 2 active, the list holds two tabs by then and the active one
        // becomes 1. If the active entry did not open, the first tab is chosen.
        if (i == snapshot->activeIndex) {
            restoredActive = static_cast<int>(m_tabs.size()) - 1;
        }
    }
    // The empty list is handled apart because clamp needs its upper bound to be no lower than the
    // bottom one, and size minus one would be -1.
    setActiveIndex(
        m_tabs.isEmpty() ? 0 : std::clamp(restoredActive, 0, static_cast<int>(m_tabs.size()) - 1));
    releaseBackgroundPreviews();
    setIsRestoring(false);
}

bool Workspace::save(const TabPointer& tab) {
    // The tab's hook, when set, runs before the document is written, so what it hands over is part
    // of this save.
    if (tab->prepareForSave()) {
        tab->prepareForSave()();
    }
    try {
        tab->document()->save();
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"save", error);
        // A save can fail because the file changed on disk; the notice then offers the comparison
        // beside the alert.
        noteDiskConflict(tab);
        showAlert(QStringLiteral("Couldn’t save ") + fileName(tab->filePath()), userMessage(error));
        return false;
    }
    tab->syncAfterEdit();
    tab->refreshToc();
    tab->refreshStats();
    cancelAutosave();
    return true;
}

void Workspace::saveAll() {
    // A copy: an alert's observer may change the list.
    for (const TabPointer& tab : QList<TabPointer>(m_tabs)) {
        // A failed save does not end the loop: the remaining changed tabs are still tried.
        if (tab->isDirty()) {
            save(tab);
        }
    }
    cancelAutosave();
}

bool Workspace::isAutosavePending() const {
    return m_autosave.isPending();
}

// Each edit starts the wait anew, so saving begins only after a pause in typing. One timer serves
// all tabs. The cancel comes before the preference is checked, so a wait begun earlier also ends
// when autosave is off.
void Workspace::scheduleAutosave() {
    m_autosave.cancel();
    if (!m_preferences.autosaveEnabled()) {
        return;
    }
    // The preference is in seconds: 2.5 becomes 2500 milliseconds, and any fraction of a
    // millisecond is cut off.
    m_autosave.setDelay(std::chrono::milliseconds(
        static_cast<std::int64_t>(m_preferences.autosaveInterval() * 1000)));
    m_autosave.restart([this] { autosaveNow(); });
}

void Workspace::cancelAutosave() {
    m_autosave.cancel();
}

void Workspace::autosaveNow() {
    for (const TabPointer& tab : QList<TabPointer>(m_tabs)) {
        if (tab->isDirty()) {
            save(tab);
        }
    }
}

void Workspace::requestClose(const QList<QUuid>& tabIDs) {
    QList<TabPointer> targets;
    for (const QUuid& id : tabIDs) {
        if (const TabPointer found = tab(id)) {
            targets.append(found);
        }
    }
    if (targets.isEmpty()) {
        return;
    }
    // What was typed in this turn counts: the editor sends it first.
    for (const TabPointer& target : targets) {
        target->flushPendingEdits();
    }
    if (std::ranges::none_of(targets, &DocumentTab::isDirty)) {
        // Closed by id, not by index, since each removal shifts the tabs after it.
        for (const TabPointer& target : targets) {
            closeTab(target->id());
        }
        return;
    }
    askBeforeClosing(targets, false);
}

// True lets the caller close the window at once. False means a question was put up instead, and
// windowCloseApproved follows if its answer lets the window go.
bool Workspace::requestCloseWindow() {
    for (const TabPointer& tab : m_tabs) {
        tab->flushPendingEdits();
    }
    if (std::ranges::none_of(m_tabs, &DocumentTab::isDirty)) {
        return true;
    }
    askBeforeClosing(m_tabs, true);
    return false;
}

// The question carries the ids of all targets but counts only the changed ones. Closing three tabs
// with one changed gives three ids, a count of 1 and that file's name.
void Workspace::askBeforeClosing(const QList<TabPointer>& targets, bool closesWindow) {
    PendingClose question;
    for (const TabPointer& target : targets) {
        question.tabIDs.append(target->id());
    }
    const auto changed = std::ranges::find_if(targets, &DocumentTab::isDirty);
    question.changedCount = int(std::ranges::count_if(targets, &DocumentTab::isDirty));
    question.name = question.changedCount == 1
                        ? fileName((*changed)->filePath())
                        : QString::number(question.changedCount) +
                              QStringLiteral(" changed documents");
    question.closesWindow = closesWindow;
    setPendingClose(std::move(question));
}

void Workspace::resolvePendingClose(bool saveFirst) {
    if (!m_pendingClose) {
        return;
    }
    // Copied before the question is cleared, since the ids are still needed below.
    const PendingClose question = *m_pendingClose;
    setPendingClose(std::nullopt);
    // A tab whose save failed keeps its unsaved text: it stays open.
    QUuid lastUnsaved;
    for (const QUuid& id : question.tabIDs) {
        // Looked up again because a tab may have closed while the question was showing.
        const TabPointer target = tab(id);
        if (!target) {
            continue;
        }
        if (saveFirst && !save(target)) {
            lastUnsaved = id;
            continue;
        }
        // When the whole window closes, its tabs stay in the list: closeTab would save the session
        // without them, and the next start would find none to restore.
        if (!question.closesWindow) {
            closeTab(id);
        }
    }
    // One failed save is enough to keep the window open. With several, the last one is selected.
    if (!lastUnsaved.isNull()) {
        // The tab whose alert shows.
        selectTab(lastUnsaved);
    } else if (question.closesWindow) {
        emit windowCloseApproved();
    }
}

void Workspace::closeTab(const QUuid& id) {
    const int index = indexOf(id);
    if (index < 0) {
        return;
    }
    QList<TabPointer> tabs = m_tabs;
    tabs.removeAt(index);
    // Closing a tab before the active one moves it down: active 2, closing 0, gives 1. Closing the
    // active tab leaves the index to its right neighbour, unless it was the last: of four tabs
    // with 3 active, three remain and 2 becomes active.
    int active = m_activeIndex;
    if (tabs.isEmpty()) {
        active = 0;
    } else if (index < active) {
        --active;
    } else if (active >= tabs.size()) {
        active = static_cast<int>(tabs.size()) - 1;
    }
    setTabs(std::move(tabs), active);
    releaseBackgroundPreviews();
    saveSession();
}

void Workspace::noteDiskConflict(const TabPointer& tab) {
    // The notice's action compares whichever tab is active, so a conflict in a background tab gets
    // no notice.
    if (tab != activeTab()) {
        return;
    }
    const auto hunks = quietly([&] { return tab->document()->diffWithDisk(); });
    // No result or no difference means the disk's text does not explain the failed save.
    if (!hunks || hunks->empty()) {
        return;
    }
    // The notice about this same conflict stays; any other gives way to it.
    if (m_lastNotice && m_diskConflictNotice &&
        *m_diskConflictNotice == std::pair{m_lastNotice->id, tab->id()}) {
        return;
    }
    WorkspaceNotice notice{.message = diskConflictMessage,
                           .actionTitle = QStringLiteral("Compare with disk"),
                           .action = [workspace = QPointer<Workspace>(this)] {
                               if (workspace) {
                                   workspace->compareWithDisk();
                               }
                           }};
    // The id is noted before the notice is moved away.
    m_diskConflictNotice = std::pair{notice.id, tab->id()};
    setLastNotice(std::move(notice));
}

void Workspace::compareWithDisk() {
    const TabPointer tab = activeTab();
    if (!tab) {
        return;
    }
    auto session =
        QSharedPointer<DiffSession>::create(tab, DiffSession::Target{DiffSession::Target::Disk{}});
    session->compute();
    // The error is checked first, because a comparison that failed may have no hunks either and
    // would pass for a match.
    if (session->error()) {
        showAlert(QStringLiteral("Couldn’t compare with disk"), *session->error());
    } else if (!session->hunks().empty()) {
        setDiffSession(std::move(session));
    } else {
        showNotice(QStringLiteral("Buffer matches disk."));
    }
}

} // namespace quillet::app
