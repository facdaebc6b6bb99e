// The window's documents through their life: opening a file, restoring the
// last session, and saving (by hand, all at once, in the background and
// automatically). Outside changes are in DocumentSessionDisk.cpp, closing
// in DocumentSessionClosing.cpp.
#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentFileKinds.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/UserMessage.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>

namespace quillet::app {
namespace {

// Read-only by the owner's write bit: the process may run as a user the
// system refuses nothing, and the mode is what the core goes by.
bool isReadOnlyFile(const QString& path) {
    return !QFile::permissions(path).testFlag(QFileDevice::WriteOwner);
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
                                                         const std::string& text,
                                                         const std::optional<FileForm>& form) {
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
    target->flushPendingEdits();
    const std::uint64_t length =
        quietly([&] { return target->document()->lenUtf16(); }).value_or(0);
    if (length == 0 && form) {
        // A file that is gone or emptied has no form of its own: the text
        // goes back in the one it was read in.
        target->adoptForm(form->encoding, form->lineEnding);
    }
    // The text restored is mostly the one the tab holds: only the lines
    // between the first and the last difference are replaced, which spares
    // the editor taking the whole text out and in again.
    const std::optional<std::string> current =
        quietly([&] { return fullText(*target->document()); });
    api::FfiReplacement replacement =
        current ? replacementBetween(*current, length, text)
                : api::FfiReplacement{.start = 0, .end = length, .text = text};
    // Restoring puts the text back as unsaved changes; it starts no save.
    const bool autosaveWasPending = m_autosave.isPending();
    try {
        target->applyAsUserEdit({std::move(replacement)});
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
    // A tab without a version of its file knew it absent (recovered text
    // of a gone note): a file at its name now is another program's.
    if (kind != SaveKind::overwriting &&
        (gone || (disk && (!tab->fileStamp() || *disk != *tab->fileStamp())))) {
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
    auto write = [document = tab->document(), path = tab->filePath(),
                  overwriting = kind == SaveKind::overwriting] {
        SaveOutcome outcome;
        try {
            // Only a save the user chose over the question about a deleted
            // file (or one of recovered text whose file is gone) meets a
            // missing folder: the file goes back where it was, so its
            // folders come back first (a note moved to the Trash with its
            // folder, say).
            if (const QString folder = QFileInfo(path).path(); !QFileInfo::exists(folder)) {
                QDir().mkpath(folder);
            }
            // Over the question the file no longer holds the note's text
            // (deleted or replaced): it is written even without changes.
            if (overwriting) {
                document->saveAnyway();
            } else {
                document->save();
            }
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

void DocumentSession::afterEverySave(std::function<void()> then) {
    if (m_saving.isEmpty()) {
        then();
        return;
    }
    // Those running now end first; then whatever started meanwhile.
    afterSaves(m_saving.keys(),
               [this, then = std::move(then)]() mutable { afterEverySave(std::move(then)); });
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

} // namespace quillet::app
