// The window's documents through their life: opening a file, restoring the
// last session, saving (by hand, all at once and in the background), asking
// before closing, and comparing with the disk.
#include "client/protocols.h"
#include "document/DocumentFileKinds.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>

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

// What the link at the path points to, as the link says it; nothing when
// the path is not a link.
std::optional<QString> linkTarget(const QString& path) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
    if (error) {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray::fromStdString(target.native()));
}

} // namespace

void DocumentSession::saveSession() {
    if (!m_isRestoring && m_sessionStore) {
        m_sessionStore->save(sessionSnapshot());
    }
}

SessionSnapshot DocumentSession::sessionSnapshot() const {
    SessionSnapshot snapshot;
    for (const TabPointer& tab : m_tabs) {
        snapshot.tabs.append(TabSnapshot{.path = tab->filePath(),
                                         .cursorOffset = tab->cursorOffset(),
                                         .scrollOffset = tab->scrollOffset(),
                                         .viewMode = tab->viewMode()});
    }
    snapshot.activeIndex = m_activeIndex;
    snapshot.folder = m_sessionFolder;
    return snapshot;
}

void DocumentSession::setSessionFolder(const QString& path) {
    if (m_sessionFolder != path) {
        m_sessionFolder = path;
        saveSession();
    }
}

DocumentSession::TabPointer DocumentSession::open(const QUrl& url) {
    const QString path = canonicalPath(url.toLocalFile());
    if (const int index = static_cast<int>(std::ranges::find(m_tabs, path, &DocumentTab::filePath) -
                                           m_tabs.begin());
        index < m_tabs.size()) {
        setActiveIndex(index);
        return m_tabs.at(index);
    }
    const QString openTitle = QStringLiteral("Couldn’t open ") + fileName(path);
    if (!isSupportedDocument(QUrl::fromLocalFile(path),
                             m_preferences.values().experimentalFormatsEnabled)) {
        m_prompts.showAlert(openTitle,
                            QStringLiteral("Quillet opens Markdown and plain-text files."));
        return {};
    }
    m_provider->allowRoot(QFileInfo(path).path());
    std::shared_ptr<api::FfiDocumentProtocol> document;
    try {
        document = m_provider->openDocument(path);
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"open", error);
        m_prompts.showAlert(openTitle, userMessage(error));
        return {};
    }
    return addTab(path, std::move(document), isReadOnlyFile(path));
}

DocumentSession::TabPointer
DocumentSession::addTab(const QString& path, std::shared_ptr<api::FfiDocumentProtocol> document,
                        bool isReadOnly) {
    const auto tab =
        TabPointer::create(QUrl::fromLocalFile(path), std::move(document), isReadOnly, m_scheduler);
    setUpTab(tab);
    tab->noteFileStamp();
    tab->refreshToc();
    QList<TabPointer> tabs = m_tabs;
    tabs.append(tab);
    setTabs(std::move(tabs), static_cast<int>(m_tabs.size()));
    releaseBackgroundPreviews();
    m_recents.add(QUrl::fromLocalFile(path));
    saveSession();
    return tab;
}

void DocumentSession::setUpTab(const TabPointer& tab) {
    tab->setSmartEditingEnabled(isSmartEditingOn(tab->filePath()));
    connect(tab.data(), &DocumentTab::edited, this, [this] {
        m_windowCloseApproved = false;
        scheduleAutosave();
    });
}

DocumentSession::TabPointer DocumentSession::tabOf(const QString& path) const {
    const QString canonical = canonicalPath(path);
    const auto found = std::ranges::find(m_tabs, canonical, &DocumentTab::filePath);
    return found == m_tabs.end() ? TabPointer() : *found;
}

DocumentSession::TabPointer DocumentSession::restoreText(const QString& filePath,
                                                         const std::string& text) {
    const QString path = canonicalPath(filePath);
    TabPointer target = tabOf(path);
    if (!target) {
        std::shared_ptr<api::FfiDocumentProtocol> document = openForRestore(path);
        if (!document) {
            return {};
        }
        // Without its file the tab cannot be read-only yet: its save creates it.
        target = addTab(path, std::move(document), QFileInfo::exists(path) && isReadOnlyFile(path));
    }
    const std::uint64_t length =
        quietly([&] { return target->document()->lenUtf16(); }).value_or(0);
    // Restoring puts the text back as unsaved changes; it starts no save.
    const bool autosaveWasPending = m_autosave.isPending();
    try {
        target->applyAsUserEdit({api::FfiReplacement{.start = 0, .end = length, .text = text}});
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"restore", error);
        m_prompts.showAlert(QStringLiteral("Couldn’t restore ") + fileName(path),
                            userMessage(error));
        return {};
    }
    if (!autosaveWasPending) {
        cancelAutosave();
    }
    selectTab(target->id());
    return target;
}

std::shared_ptr<api::FfiDocumentProtocol> DocumentSession::openForRestore(const QString& path) {
    if (QFileInfo(path).isReadable()) {
        try {
            m_provider->allowRoot(QFileInfo(path).path());
            return m_provider->openDocument(path);
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"open", error);
        }
    }
    // The file is gone or cannot be read: the core opens documents from
    // files only, so an empty file of ours stands in and the document then
    // takes the path. Nothing is written at the path until a save.
    const QString title = QStringLiteral("Couldn’t restore ") + fileName(path);
    const QTemporaryDir folder;
    QFile standIn(folder.filePath(QStringLiteral("recovered.md")));
    if (!folder.isValid() || !standIn.open(QIODevice::WriteOnly)) {
        Log::failed(Log::documents(), u"restore", standIn.errorString());
        m_prompts.showAlert(title, QStringLiteral("No temporary file could be made."));
        return {};
    }
    standIn.close();
    try {
        std::shared_ptr<api::FfiDocumentProtocol> document =
            m_provider->openDocument(standIn.fileName());
        document->relocate(path.toStdString());
        return document;
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"restore", error);
        m_prompts.showAlert(title, userMessage(error));
        return {};
    }
}

void DocumentSession::restoreSession() {
    if (!m_tabs.isEmpty() || !m_sessionStore) {
        return;
    }
    const std::optional<SessionSnapshot> snapshot = m_sessionStore->load();
    if (!snapshot || (snapshot->tabs.isEmpty() && snapshot->folder.isEmpty())) {
        return;
    }
    setIsRestoring(true);
    // The folder first, so the restored notes' links, backlinks and search
    // have their folder from the start.
    if (!snapshot->folder.isEmpty()) {
        if (QFileInfo(snapshot->folder).isDir()) {
            if (m_openFolder) {
                m_openFolder(QUrl::fromLocalFile(snapshot->folder));
            }
        } else {
            m_prompts.showNotice(notFoundMessage(fileName(snapshot->folder)));
        }
    }
    // Only the active tab opens its document now; the others open theirs
    // when first shown, so a long session starts as fast as one note.
    int restoredActive = 0;
    QList<TabPointer> tabs;
    for (qsizetype i = 0; i < snapshot->tabs.size(); ++i) {
        const TabSnapshot& entry = snapshot->tabs.at(i);
        const QString path = canonicalPath(entry.path);
        if (!QFileInfo::exists(path) ||
            std::ranges::find(tabs, path, &DocumentTab::filePath) != tabs.end() ||
            !isSupportedDocument(QUrl::fromLocalFile(path),
                                 m_preferences.values().experimentalFormatsEnabled)) {
            continue;
        }
        const auto tab = TabPointer::create(
            QUrl::fromLocalFile(path),
            [provider = m_provider](const QString& file) {
                provider->allowRoot(QFileInfo(file).path());
                return provider->openDocument(file);
            },
            isReadOnlyFile(path), m_scheduler);
        setUpTab(tab);
        tab->setCursorOffset(entry.cursorOffset);
        tab->setScrollOffset(entry.scrollOffset);
        tab->setViewMode(entry.viewMode);
        if (i == snapshot->activeIndex) {
            restoredActive = static_cast<int>(tabs.size());
        }
        tabs.append(tab);
        m_recents.add(QUrl::fromLocalFile(path));
    }
    // Opening the active tab reads the status bar's line and column at its
    // restored caret.
    setTabs(std::move(tabs), restoredActive);
    releaseBackgroundPreviews();
    setIsRestoring(false);
}

bool DocumentSession::save(const TabPointer& tab) {
    // Stays true while a worker writes: its failure alerts when it ends.
    auto saved = std::make_shared<bool>(true);
    save(tab, SaveKind::byHand, [saved](bool written) { *saved = written; });
    return *saved;
}

void DocumentSession::save(const TabPointer& tab, SaveKind kind, SaveDone done) {
    if (const auto running = m_saving.find(tab->id()); running != m_saving.end()) {
        // Never two writes of one file at once: this one follows.
        running->next = std::max(running->next.value_or(kind), kind);
        running->nextDone.push_back(std::move(done));
        return;
    }
    tab->flushBeforeSave();
    // A file that cannot be read is the save's own failure to report; one
    // that another program changed or deleted is asked about first.
    const std::optional<FileStamp> disk = FileStamp::of(tab->filePath());
    const bool gone = !disk && tab->fileStamp() && !QFileInfo::exists(tab->filePath());
    if (kind != SaveKind::overwriting &&
        (gone || (disk && tab->fileStamp() && *disk != *tab->fileStamp()))) {
        const QString message =
            diskChangeMessage(tab->filePath(), gone ? DiskState::gone : DiskState::changed);
        if (kind == SaveKind::automatic) {
            // Never asks from the background, and says it once per change.
            if (!m_prompts.lastNotice() || m_prompts.lastNotice()->message != message) {
                m_prompts.showNotice(message);
            }
        } else {
            // The save replaces a link with the note: it never writes into
            // the file the link leads to.
            const std::optional<QString> target = linkTarget(tab->filePath());
            m_prompts.setPendingDiskChange(PendingDiskChange{
                .tabID = tab->id(),
                .message = target ? message +
                                        QStringLiteral(" Save Anyway puts this note in "
                                                       "the link’s place and leaves ") +
                                        *target + QStringLiteral(" as it is.")
                                  : message,
                .fileGone = gone});
        }
        if (done) {
            done(false);
        }
        return;
    }
    // The write, wherever it runs: it needs the document and the path, never
    // the session, and the file's version is read right after it, whether
    // it wrote the file or failed.
    auto write = [document = tab->document(), path = tab->filePath()] {
        SaveOutcome outcome;
        try {
            document->save();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.stamp = FileStamp::of(path);
        return outcome;
    };
    if (quietly([&] { return tab->document()->lenUtf16(); }).value_or(0) <= backgroundSaveUnits) {
        const bool saved = finishSave(tab, write());
        if (done) {
            done(saved);
        }
        return;
    }
    SaveInFlight& running = m_saving[tab->id()];
    if (done) {
        running.done.push_back(std::move(done));
    }
    auto outcome = std::make_shared<SaveOutcome>();
    m_background.run(
        this, [write, outcome](const BackgroundWork::StopFlag&) { *outcome = write(); },
        [this, tab, outcome] { finishBackgroundSave(tab, *outcome); });
}

bool DocumentSession::finishSave(const TabPointer& tab, const SaveOutcome& outcome) {
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"save", error);
            // A write that failed before it replaced the file (a full disk,
            // a folder without write permission) leaves the version the tab
            // knows: the buffer differs from it only by the unsaved edits,
            // and the save's own error says all there is. A file that is
            // no longer that version is a conflict worth comparing.
            if (outcome.stamp != tab->fileStamp()) {
                noteDiskConflict(tab);
            }
            m_prompts.showAlert(QStringLiteral("Couldn’t save ") + fileName(tab->filePath()),
                                userMessage(error));
        }
        return false;
    }
    tab->noteFileStamp(outcome.stamp);
    // Saved over: the notice of the change, or of the conflict a restore
    // found, has done its work (and frees the place for what waits, such
    // as the next recovery offer).
    forgetOutsideChange(tab->id());
    if (m_diskConflictNotice && m_diskConflictNotice->second == tab->id()) {
        if (m_prompts.lastNotice() && m_prompts.lastNotice()->id == m_diskConflictNotice->first) {
            m_prompts.setLastNotice(std::nullopt);
        }
        m_diskConflictNotice.reset();
    }
    tab->syncAfterEdit();
    tab->refreshToc();
    tab->refreshStats();
    if (tab->isDirty()) {
        // Typed while the file was written: that text waits for its own save.
        scheduleAutosave();
    } else {
        cancelAutosave();
    }
    settleCloseQuestion();
    return true;
}

void DocumentSession::finishBackgroundSave(const TabPointer& tab, const SaveOutcome& outcome) {
    SaveInFlight finished = m_saving.take(tab->id());
    const bool saved = finishSave(tab, outcome);
    for (const SaveDone& done : finished.done) {
        done(saved);
    }
    if (finished.next) {
        // The next save starts from what the tab holds now; those waiting
        // for it are told when it ends.
        auto waiting = std::make_shared<std::vector<SaveDone>>(std::move(finished.nextDone));
        save(tab, *finished.next, [waiting](bool written) {
            for (const SaveDone& done : *waiting) {
                if (done) {
                    done(written);
                }
            }
        });
    }
    // Whatever waited for no write to run.
    auto waiting = std::exchange(m_afterSaves, {});
    for (auto& [ids, then] : waiting) {
        afterSaves(ids, std::move(then));
    }
}

void DocumentSession::afterSaves(const QList<QUuid>& tabIDs, std::function<void()> then) {
    if (std::ranges::any_of(tabIDs, [this](const QUuid& id) { return m_saving.contains(id); })) {
        m_afterSaves.emplace_back(tabIDs, std::move(then));
        return;
    }
    then();
}

QString DocumentSession::diskChangeMessage(const QString& path, DiskState state) {
    if (state == DiskState::changed) {
        if (const std::optional<QString> target = linkTarget(path)) {
            return QStringLiteral("“") + fileName(path) + QStringLiteral("” is now a link to ") +
                   *target + QStringLiteral(".");
        }
    }
    return QStringLiteral("“") + fileName(path) +
           (state == DiskState::gone ? QStringLiteral("” was deleted on disk.")
                                     : QStringLiteral("” changed on disk since you opened it."));
}

void DocumentSession::scheduleDiskCheck() {
    if (m_tabs.isEmpty() || m_diskCheckRunning || m_scheduler.isPending(m_diskCheck)) {
        return;
    }
    m_diskCheck = m_scheduler.schedule(this, diskCheckInterval, [this] {
        m_diskCheck = 0;
        checkDisk();
    });
}

void DocumentSession::setWatchedFolder(std::optional<QString> folder) {
    m_watchedFolder = std::move(folder);
}

bool DocumentSession::isWatched(const QString& path) const {
    if (!m_watchedFolder || !path.startsWith(*m_watchedFolder + QLatin1Char('/'))) {
        return false;
    }
    // The watcher passes over hidden names below its folder.
    const QStringView inside = QStringView(path).mid(m_watchedFolder->size() + 1);
    return std::ranges::none_of(inside.split(QLatin1Char('/')),
                                [](QStringView name) { return name.startsWith(QLatin1Char('.')); });
}

void DocumentSession::checkDisk() {
    QList<TabPointer> polled;
    for (const TabPointer& tab : m_tabs) {
        if (!isWatched(tab->filePath())) {
            polled.append(tab);
        }
    }
    readFiles(polled, true);
}

void DocumentSession::checkFiles(const QStringList& paths) {
    QList<TabPointer> named;
    for (const TabPointer& tab : m_tabs) {
        if (paths.contains(tab->filePath())) {
            named.append(tab);
        }
    }
    readFiles(named, false);
}

void DocumentSession::readFiles(const QList<TabPointer>& tabs, bool poll) {
    std::vector<DiskReading> readings;
    for (const TabPointer& tab : tabs) {
        // A tab without a file gets one from its first save; one whose own
        // save replaces its file right now is read after it.
        if (tab->fileStamp() && !isSaving(tab->id())) {
            readings.push_back({.tabID = tab->id(),
                                .path = tab->filePath(),
                                .known = tab->fileStamp(),
                                .disk = std::nullopt,
                                .exists = true});
        }
    }
    if (readings.empty()) {
        if (poll) {
            scheduleDiskCheck();
        }
        return;
    }
    m_diskCheckRunning = m_diskCheckRunning || poll;
    auto shared = std::make_shared<std::vector<DiskReading>>(std::move(readings));
    m_background.run(
        this,
        [shared](const BackgroundWork::StopFlag& stop) {
            for (DiskReading& reading : *shared) {
                if (stop->load()) {
                    return;
                }
                reading.disk = FileStamp::of(reading.path);
                reading.exists = reading.disk || QFileInfo::exists(reading.path);
            }
        },
        [this, shared, poll] {
            compareWithReadings(*shared);
            if (poll) {
                m_diskCheckRunning = false;
                scheduleDiskCheck();
            }
        });
}

void DocumentSession::compareWithReadings(const std::vector<DiskReading>& readings) {
    for (const DiskReading& reading : readings) {
        const TabPointer tab = this->tab(reading.tabID);
        // Saved or closed since it was read: the reading says nothing of it.
        if (!tab || isSaving(tab->id()) || tab->fileStamp() != reading.known) {
            continue;
        }
        const std::optional<FileStamp>& disk = reading.disk;
        const DiskState state =
            disk ? (*disk == *reading.known ? DiskState::matches : DiskState::changed)
                 : (reading.exists ? DiskState::changed : DiskState::gone);
        tab->setDiskState(state);
        if (state == DiskState::matches) {
            m_toldDiskChanges.remove(tab->id());
            forgetOutsideChange(tab->id());
            continue;
        }
        // A clean tab shows it in its state. An unsaved one is told once per
        // version of the file, also when it was edited after the change.
        const auto earlier = m_toldDiskChanges.constFind(tab->id());
        const bool toldAlready = earlier != m_toldDiskChanges.cend() && *earlier == disk;
        if (tab->isDirty()) {
            m_toldDiskChanges.insert(tab->id(), disk);
            if (!toldAlready) {
                noteOutsideChange(tab, state);
            }
        } else if (!toldAlready) {
            m_toldDiskChanges.remove(tab->id());
        }
    }
}

void DocumentSession::noteOutsideChange(const TabPointer& tab, DiskState state) {
    std::optional<QString> compareTitle;
    std::function<void()> compare;
    if (state == DiskState::changed) {
        compareTitle = QStringLiteral("Compare with Disk");
        compare = [self = QPointer<DocumentSession>(this), id = tab->id()] {
            // Taken out first: forgetting the notice destroys this function.
            const QPointer<DocumentSession> session = self;
            const QUuid tabID = id;
            if (session && session->tab(tabID)) {
                session->forgetOutsideChange(tabID);
                session->selectTab(tabID);
                session->compareWithDisk();
            }
        };
    }
    const QPointer<DocumentSession> self(this);
    WorkspaceNotice notice{.message = diskChangeMessage(tab->filePath(), state),
                           .actionTitle = std::move(compareTitle),
                           .action = std::move(compare),
                           .onDismiss = [self, id = tab->id()] {
                               if (self) {
                                   self->forgetOutsideChange(id);
                               }
                           }};
    const auto earlier = std::ranges::find(m_outsideChanges, tab->id(), &OutsideChange::first);
    const bool earlierShows = earlier != m_outsideChanges.end() && m_prompts.lastNotice() &&
                              m_prompts.lastNotice()->id == earlier->second.id;
    if (earlier != m_outsideChanges.end()) {
        m_outsideChanges.erase(earlier);
    }
    m_outsideChanges.append({tab->id(), notice});
    if (earlierShows || tab == activeTab() || !m_prompts.lastNotice()) {
        m_prompts.setLastNotice(std::move(notice));
    }
}

void DocumentSession::forgetOutsideChange(const QUuid& tabID) {
    const auto found = std::ranges::find(m_outsideChanges, tabID, &OutsideChange::first);
    if (found == m_outsideChanges.end()) {
        return;
    }
    const QUuid noticeID = found->second.id;
    m_outsideChanges.erase(found);
    if (m_prompts.lastNotice() && m_prompts.lastNotice()->id == noticeID) {
        m_prompts.setLastNotice(std::nullopt);
    }
    showWaitingOutsideChange();
}

void DocumentSession::showWaitingOutsideChange() {
    if (m_outsideChanges.isEmpty()) {
        return;
    }
    const auto& shown = m_prompts.lastNotice();
    const auto active =
        activeTab() ? std::ranges::find(m_outsideChanges, activeTab()->id(), &OutsideChange::first)
                    : m_outsideChanges.end();
    if (active != m_outsideChanges.end()) {
        // In place of another tab's notice, not of an unrelated one.
        if (!shown || std::ranges::any_of(m_outsideChanges, [&](const OutsideChange& change) {
                return change.second.id == shown->id && change.first != active->first;
            })) {
            m_prompts.setLastNotice(active->second);
        }
    } else if (!shown) {
        m_prompts.setLastNotice(m_outsideChanges.first().second);
    }
}

void DocumentSession::saveAll() {
    // A copy: an alert's observer may change the list.
    for (const TabPointer& tab : QList<TabPointer>(m_tabs)) {
        if (tab->isDirty()) {
            save(tab, SaveKind::byHand, {});
        }
    }
    cancelAutosave();
}

void DocumentSession::scheduleAutosave() {
    m_autosave.cancel();
    if (!m_preferences.autosaveEnabled()) {
        return;
    }
    m_autosave.setDelay(std::chrono::milliseconds(
        static_cast<std::int64_t>(m_preferences.autosaveInterval() * 1000)));
    m_autosave.restart([this] { autosaveNow(); });
}

void DocumentSession::cancelAutosave() {
    m_autosave.cancel();
}

void DocumentSession::autosaveNow() {
    for (const TabPointer& tab : QList<TabPointer>(m_tabs)) {
        if (tab->isDirty()) {
            save(tab, SaveKind::automatic, {});
        }
    }
}

DocumentSession::TabPointer DocumentSession::takeDiskChange() {
    const auto question = m_prompts.pendingDiskChange();
    if (!question) {
        return {};
    }
    m_prompts.setPendingDiskChange(std::nullopt);
    const TabPointer target = tab(question->tabID);
    if (target) {
        selectTab(target->id());
    }
    return target;
}

void DocumentSession::compareDiskChange() {
    if (const TabPointer target = takeDiskChange()) {
        forgetOutsideChange(target->id());
        compareWithDisk();
    }
}

void DocumentSession::saveOverDiskChange() {
    if (const TabPointer target = takeDiskChange()) {
        save(target, SaveKind::overwriting, {});
    }
}

void DocumentSession::requestClose(const QList<QUuid>& tabIDs) {
    QList<TabPointer> targets;
    for (const QUuid& id : tabIDs) {
        if (const TabPointer found = tab(id)) {
            targets.append(found);
        }
    }
    if (targets.isEmpty()) {
        return;
    }
    if (std::ranges::any_of(targets,
                            [this](const TabPointer& target) { return isSaving(target->id()); })) {
        // Whether anything is left unsaved is known once the write ended.
        afterSaves(tabIDs, [self = QPointer<DocumentSession>(this), tabIDs] {
            if (self) {
                self->requestClose(tabIDs);
            }
        });
        return;
    }
    // What was typed in this turn counts: the editor sends it first.
    for (const TabPointer& target : targets) {
        target->flushPendingEdits();
    }
    if (std::ranges::none_of(targets, &DocumentTab::isDirty)) {
        for (const TabPointer& target : targets) {
            closeTab(target->id());
        }
        return;
    }
    askBeforeClosing(targets, false);
}

bool DocumentSession::requestCloseWindow() {
    if (!m_saving.isEmpty()) {
        // Nothing ends while a file is being written: the answer waits.
        afterSaves(m_saving.keys(), [self = QPointer<DocumentSession>(this)] {
            if (self && self->requestCloseWindow()) {
                emit self->windowCloseApproved();
            }
        });
        return false;
    }
    for (const TabPointer& tab : m_tabs) {
        tab->flushPendingEdits();
    }
    // "Don't Save" answered the question: the window closes with its tabs
    // unsaved, without asking again.
    if (m_windowCloseApproved || std::ranges::none_of(m_tabs, &DocumentTab::isDirty)) {
        return true;
    }
    askBeforeClosing(m_tabs, true);
    return false;
}

void DocumentSession::askBeforeClosing(const QList<TabPointer>& targets, bool closesWindow) {
    PendingClose question;
    for (const TabPointer& target : targets) {
        question.tabIDs.append(target->id());
    }
    const auto changed = std::ranges::find_if(targets, &DocumentTab::isDirty);
    question.changedCount = int(std::ranges::count_if(targets, &DocumentTab::isDirty));
    question.name = question.changedCount == 1 ? fileName((*changed)->filePath())
                                               : QString::number(question.changedCount) +
                                                     QStringLiteral(" changed documents");
    question.closesWindow = closesWindow;
    m_prompts.setPendingClose(std::move(question));
}

void DocumentSession::resolvePendingClose(bool saveFirst) {
    if (!m_prompts.pendingClose()) {
        return;
    }
    const PendingClose question = *m_prompts.pendingClose();
    m_prompts.setPendingClose(std::nullopt);
    // Each tab closes once its save succeeded; one whose save failed keeps
    // its unsaved text and stays open. The last of them becomes active once
    // every save ended (one more count than tabs, for the loop itself).
    struct Answer {
        int left = 0;
        QUuid lastUnsaved;
    };
    auto answer = std::make_shared<Answer>();
    answer->left = int(question.tabIDs.size()) + 1;
    const QPointer<DocumentSession> self(this);
    auto settle = [self, answer, closesWindow = question.closesWindow] {
        if (--answer->left > 0 || !self) {
            return;
        }
        if (!answer->lastUnsaved.isNull()) {
            // The tab whose alert shows.
            self->selectTab(answer->lastUnsaved);
        } else if (closesWindow) {
            self->m_windowCloseApproved = true;
            emit self->windowCloseApproved();
        }
    };
    for (const QUuid& id : question.tabIDs) {
        const TabPointer target = tab(id);
        if (!target || !saveFirst) {
            if (target && !question.closesWindow) {
                closeTab(id);
            }
            settle();
            continue;
        }
        save(target, SaveKind::byHand,
             [self, answer, settle, id, closesWindow = question.closesWindow](bool saved) {
                 if (!saved) {
                     answer->lastUnsaved = id;
                 } else if (self && !closesWindow) {
                     self->closeTab(id);
                 }
                 settle();
             });
    }
    settle();
}

void DocumentSession::settleCloseQuestion() {
    const auto& question = m_prompts.pendingClose();
    if (!question || std::ranges::any_of(question->tabIDs, [this](const QUuid& id) {
            const TabPointer target = tab(id);
            return target && target->isDirty();
        })) {
        return;
    }
    // Nothing would be lost any more (an autosave, say, came first): the
    // close goes ahead as if nothing had been unsaved.
    resolvePendingClose(false);
}

void DocumentSession::closeTab(const QUuid& id) {
    const int index = indexOf(id);
    if (index < 0) {
        return;
    }
    forgetOutsideChange(id);
    m_toldDiskChanges.remove(id);
    QList<TabPointer> tabs = m_tabs;
    tabs.removeAt(index);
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

void DocumentSession::noteDiskConflict(const TabPointer& tab) {
    if (tab != activeTab()) {
        return;
    }
    const auto hunks = quietly([&] { return tab->document()->diffWithDisk(); });
    if (!hunks || hunks->empty()) {
        return;
    }
    // The notice about this same conflict stays; any other gives way to it.
    if (m_prompts.lastNotice() && m_diskConflictNotice &&
        *m_diskConflictNotice == std::pair{m_prompts.lastNotice()->id, tab->id()}) {
        return;
    }
    WorkspaceNotice notice{.message = diskConflictMessage,
                           .actionTitle = QStringLiteral("Compare with disk"),
                           .action = [session = QPointer<DocumentSession>(this)] {
                               if (session) {
                                   session->compareWithDisk();
                               }
                           }};
    m_diskConflictNotice = std::pair{notice.id, tab->id()};
    m_prompts.setLastNotice(std::move(notice));
}

void DocumentSession::compareWithDisk() {
    const TabPointer tab = activeTab();
    if (!tab) {
        return;
    }
    auto session =
        QSharedPointer<DiffSession>::create(tab, DiffSession::Target{DiffSession::Target::Disk{}});
    session->compute();
    if (session->error()) {
        m_prompts.showAlert(QStringLiteral("Couldn’t compare with disk"), *session->error());
    } else if (!session->hunks().empty()) {
        m_prompts.setDiffSession(std::move(session));
    } else {
        m_prompts.showNotice(QStringLiteral("Buffer matches disk."));
    }
}

} // namespace quillet::app
