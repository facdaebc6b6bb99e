// The documents of one window: the open tabs and the active one, their view
// modes and folds, opening, saving (by hand, all at once and in the
// background), asking before closing, comparing with the disk, and the
// session (the tabs and their positions) written for the next start.
//
// Invariant: activeIndex is 0 without tabs, else a valid index of tabs.
//
// The session is written after opening a file into a new tab, selecting,
// cycling, moving or closing tabs and changing a tab's view mode, never
// while a restore runs and never after plain edits, caret moves or
// scrolling. Failures end as an alert, a notice (through the window's
// prompts) or a log line; none is thrown to the caller.
#pragma once

#include "document/DocumentTab.h"
#include "settings/RecoveryStore.h"
#include "settings/SessionStore.h"
#include "settings/ViewMode.h"
#include "support/BackgroundWork.h"
#include "support/Observable.h"
#include "support/Scheduler.h"
#include "workspace/WorkspaceRoles.h"
#include "workspace/WorkspaceValues.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillet::app {

class Preferences;
class Recents;
class WorkspacePrompts;

class DocumentSession : public QObject {
    Q_OBJECT
public:
    using TabPointer = QSharedPointer<DocumentTab>;

    // The collaborators stay fixed; sessionStore may be null. Long notes
    // are written on `background`'s workers.
    DocumentSession(std::shared_ptr<DocumentProvider> provider,
                    std::shared_ptr<SessionStore> sessionStore, Recents& recents,
                    Preferences& preferences, WorkspacePrompts& prompts, Scheduler& scheduler,
                    BackgroundWork& background = BackgroundWork::shared(),
                    QObject* parent = nullptr);
    ~DocumentSession() override;

    // --- Observed state -------------------------------------------------
    // In strip order; signals on every write.
    const QList<TabPointer>& tabs() const { return m_tabs; }
    int activeIndex() const { return m_activeIndex; }
    // True only inside restoreSession().
    bool isRestoring() const { return m_isRestoring; }
    bool isAutosavePending() const { return m_autosave.isPending(); }
    // A worker is writing the tab's file.
    bool isSaving(const QUuid& tabID) const { return m_saving.contains(tabID); }
    // Runs `then` once no file of the window is being written (at once
    // when none is), writes that start while it waits included.
    void afterEverySave(std::function<void()> then);

    // --- Queries ----------------------------------------------------------
    TabPointer activeTab() const;
    // The first tab with the id, or null.
    TabPointer tab(const QUuid& id) const;
    // The tab of the file (found by its canonical path), or null.
    TabPointer tabOf(const QString& path) const;

    // --- Tabs -----------------------------------------------------------
    // Each does nothing when its tab or index does not exist.
    void selectTab(int index);
    void selectTab(const QUuid& id);
    // Cyclic; nothing with fewer than two tabs.
    void nextTab();
    void previousTab();
    // `to` counts positions after the removal; the active document stays active.
    void moveTab(int from, int to);
    // Asks first (requestClose) when something is unsaved.
    void closeTab(int index);
    void closeOtherTabs(int keptIndex);
    void closeTabsToRight(int index);

    // --- View modes of the active tab -------------------------------------
    void setViewMode(ViewMode mode);
    // editor -> split -> preview -> editor.
    void cycleViewMode();
    // Shows the preview alone, or returns to the mode it replaced (split
    // when none is remembered).
    void toggleEditorHidden();

    // --- Folds of the active tab -------------------------------------------
    // The heading of the section holding the caret.
    void foldSection();
    void unfoldSection();
    void foldAll();
    void unfoldAll();

    // --- Settings and housekeeping ------------------------------------------
    // After every change of the settings: smart editing of every tab by its
    // file's kind, scroll-sync requests dropped when sync is off, the
    // autosave wait restarted or cancelled.
    void applyPreferences();
    // Only the visible tab keeps rendered preview blocks.
    void releaseBackgroundPreviews();
    void clearScrollSyncRequests();
    // Writes the session unless a restore runs or there is no session store.
    void saveSession();
    SessionSnapshot sessionSnapshot() const;

    // --- Documents (DocumentSessionFiles, -Disk and -Closing.cpp) -----------
    // Selects the tab of the file (found by its canonical path), or opens it
    // into a new tab; the tab, or null after a failure (an alert shows it).
    TabPointer open(const QUrl& url);
    // Reopens the stored session's folder (through the opener) and then its
    // tabs; only while no tab is open. A folder that is gone is skipped with
    // a notice.
    void restoreSession();
    // How the window opens a folder, for the restore.
    void setFolderOpener(std::function<void(const QUrl&)> openFolder) {
        m_openFolder = std::move(openFolder);
    }
    // The window's open folder, stored with the session (which is saved).
    void setSessionFolder(const QString& path);
    // Recovered text back into the file's tab, opened when needed (for a file
    // that is gone or cannot be read, as a new document for its path), as
    // unsaved changes made as one edit of the user's (Undo takes it back):
    // nothing is written to the file and no autosave starts. A tab that
    // holds no text (its file is gone or empty) takes `form`, the form the
    // text was read in. The tab becomes active; null after a failure (an
    // alert shows).
    TabPointer restoreText(const QString& path, const std::string& text,
                           const std::optional<FileForm>& form = std::nullopt);
    // Writes the tab's document: a note of up to backgroundSaveUnits at
    // once, a longer one on a worker, so that the window never waits for
    // the disk. A failure shows an alert (and, for the active tab whose file
    // is no longer the version it read or wrote, the disk-conflict notice)
    // and returns false; the tab stays unsaved. When another program
    // changed the file since the tab read or wrote it, writes nothing, asks
    // (pendingDiskChange) and returns false. Returns true once written, or
    // while the worker writes (its failure alerts later). The tab counts as
    // saved only once its file is written, and text typed meanwhile stays
    // unsaved. A save asked for while the tab's file is being written waits
    // for that write and follows it.
    bool save(const TabPointer& tab);
    static constexpr std::uint64_t backgroundSaveUnits = 1 << 20;
    // The answers to the prompts' pendingDiskChange: the compare sheet for
    // its tab, or the save that overwrites the change. Cancel is the prompts'.
    void compareDiskChange();
    void saveOverDiskChange();
    // Saves every dirty tab in strip order and cancels a pending autosave.
    void saveAll();
    // (Re)starts the autosave wait: with autosave on, every dirty tab is saved
    // once the requests pause for the autosave interval.
    void scheduleAutosave();
    void cancelAutosave();
    // Closes the tabs at once when none is dirty, else asks first.
    void requestClose(const QList<QUuid>& tabIDs);
    // Before the window closes or the application quits: true when nothing
    // is unsaved, or when the question was answered and nothing was typed
    // since; otherwise asks about every tab, and signals windowCloseApproved
    // once the answer was Save (and every save succeeded) or Don't Save.
    // While a file is being written it waits for the write, then decides
    // (signalling windowCloseApproved when nothing is left unsaved).
    bool requestCloseWindow();
    // The answer to the prompts' pendingClose: save (or not), then close. A
    // tab whose save fails stays open and becomes active.
    void resolvePendingClose(bool save);
    // Removes the tab without saving.
    void closeTab(const QUuid& id);
    // After a failed save or a restore in the active tab: the notice that
    // the file on disk differs, unless that notice already shows for this
    // tab. The file is compared in the background.
    void noteDiskConflict(const TabPointer& tab);
    // The compare sheet for the active tab, or a notice that nothing differs.
    void compareWithDisk();

    static inline const QString diskConflictMessage =
        QStringLiteral("The file on disk differs from this buffer.");

    // While any tab is open, its file is compared this often with the
    // version the tab read or wrote last, unless the core's watcher reports
    // its changes (see setWatchedFolder).
    static constexpr std::chrono::milliseconds diskCheckInterval{1500};
    // Compares the files of the tabs the watcher does not cover with their
    // versions, the files read on a worker: a tab whose file another
    // program changed, replaced or deleted shows it in its diskState, and
    // when it has unsaved changes a notice says so (with Compare with Disk
    // for a changed file), once per change. Each tab keeps its notice until
    // it is dismissed, compared, saved over or the file is its version
    // again: the active tab's shows, the others' wait their turn.
    void checkDisk();
    // The folder the core's watcher reports changes in, hidden names below
    // it aside (none: no watcher). Its tabs are compared when the watcher
    // names their file (checkFiles), the others by the timed check.
    void setWatchedFolder(std::optional<QString> folder);
    // The watcher reported changes of these files (canonical paths): their
    // tabs are compared as checkDisk does.
    void checkFiles(const QStringList& paths);
    // "“a.md” changed on disk since you opened it." / "“a.md” was deleted on disk."
    static QString diskChangeMessage(const QString& path, DiskState state);

signals:
    void tabsChanged();
    void activeIndexChanged();
    void isRestoringChanged();
    // The window may close now: the close question was answered and nothing
    // is left unsaved.
    void windowCloseApproved();

private:
    void setActiveIndex(int index);
    // Replaces the tab list and the active index together, so no observer
    // sees one without the other. The active tab's document is open.
    void setTabs(QList<TabPointer> tabs, int activeIndex);
    // Opens the document of the tab that becomes active when a restore left
    // it unopened; a tab whose file cannot be opened any more leaves the
    // list with an alert, and the next one is tried.
    void openActiveTab(QList<TabPointer>& tabs, int& activeIndex);
    void setIsRestoring(bool restoring) {
        assignIfChanged(m_isRestoring, restoring, this, &DocumentSession::isRestoringChanged);
    }
    void askBeforeClosing(const QList<TabPointer>& targets, bool closesWindow);
    // After a save: withdraws the close question, and closes, once none of
    // its tabs is dirty.
    void settleCloseQuestion();
    int indexOf(const QUuid& id) const;
    // Selects the index and finishes like every selection: background
    // previews released, the session saved.
    void activate(int index);
    // Runs fn on the active tab, when there is one.
    template <class Fn> void withActiveTab(Fn&& fn) {
        if (const TabPointer tab = activeTab()) {
            fn(*tab);
        }
    }
    void autosaveNow();
    // In rising strength: a save asked for while one runs keeps the strongest.
    enum class SaveKind { automatic, byHand, overwriting };
    // Told whether the save wrote the tab's text.
    using SaveDone = std::function<void(bool saved)>;
    // Starts a save: `done` runs once it ended, within this call when the
    // note is short or the save is refused.
    void save(const TabPointer& tab, SaveKind kind, SaveDone done);
    // What a write left: the file's new version, or the error.
    struct SaveOutcome {
        std::optional<FileStamp> stamp;
        std::exception_ptr error;
    };
    // The tab after its write, on this thread; true when it succeeded.
    bool finishSave(const TabPointer& tab, const SaveOutcome& outcome);
    // A write on a worker ended: its tab settles, those waiting are told,
    // and a save asked for meanwhile starts.
    void finishBackgroundSave(const TabPointer& tab, const SaveOutcome& outcome);
    // Runs `then` once none of the tabs' files is being written (at once
    // when none is).
    void afterSaves(const QList<QUuid>& tabIDs, std::function<void()> then);
    // Takes the prompts' disk-change question and selects its tab; null
    // when the question or its tab is gone.
    TabPointer takeDiskChange();
    bool isSmartEditingOn(const QString& path) const;
    // Appends the tab of an opened document and makes it active.
    TabPointer addTab(const QString& path, std::shared_ptr<api::FfiDocumentProtocol> document,
                      bool isReadOnly);
    // What every new tab gets: smart editing by its kind, autosave on edits.
    void setUpTab(const TabPointer& tab);
    // The document restored text goes into; null after a failure (alerted).
    std::shared_ptr<api::FfiDocumentProtocol> openForRestore(const QString& path);

    const std::shared_ptr<DocumentProvider> m_provider;
    std::function<void(const QUrl&)> m_openFolder;
    QString m_sessionFolder;
    const std::shared_ptr<SessionStore> m_sessionStore;
    Recents& m_recents;
    Preferences& m_preferences;
    WorkspacePrompts& m_prompts;
    Scheduler& m_scheduler;
    BackgroundWork& m_background;

    QList<TabPointer> m_tabs;
    int m_activeIndex = 0;
    bool m_isRestoring = false;
    // The close question was answered; until the next edit the window
    // closes without asking again.
    bool m_windowCloseApproved = false;
    Debouncer m_autosave;
    // A closed tab's text leaves holes in the heap that stay resident: they
    // go back to the system once the closing pauses (its views are gone by
    // then).
    Debouncer m_returnFreedMemory;
    // The tabs whose file a worker writes: who waits for the write, and the
    // save asked for meanwhile with who waits for that one.
    struct SaveInFlight {
        std::vector<SaveDone> done;
        std::optional<SaveKind> next;
        std::vector<SaveDone> nextDone;
    };
    QHash<QUuid, SaveInFlight> m_saving;
    // What waits until no file is being written.
    std::vector<std::pair<QList<QUuid>, std::function<void()>>> m_afterSaves;
    Scheduler::TaskId m_diskCheck = 0;
    // The version of each unsaved tab's file (none: deleted) the user was
    // last told of.
    QHash<QUuid, std::optional<FileStamp>> m_toldDiskChanges;
    void scheduleDiskCheck();
    // The notice of a conflict noteDiskConflict found.
    void showDiskConflict(const TabPointer& tab);
    bool isWatched(const QString& path) const;
    // A tab's file as a worker found it.
    struct DiskReading {
        QUuid tabID;
        QString path;
        std::optional<FileStamp> known;
        std::optional<FileStamp> disk;
        bool exists = true;
    };
    // Reads the tabs' files on a worker, then compares them; `poll` for the
    // timed check, which schedules the next once this one is done.
    void readFiles(const QList<TabPointer>& tabs, bool poll);
    void compareWithReadings(const std::vector<DiskReading>& readings);
    std::optional<QString> m_watchedFolder;
    bool m_diskCheckRunning = false;
    void noteOutsideChange(const TabPointer& tab, DiskState state);
    // The outside-change notices not dealt with yet, one per tab (by id), in
    // the order the changes were found.
    using OutsideChange = std::pair<QUuid, WorkspaceNotice>;
    QList<OutsideChange> m_outsideChanges;
    // Drops the tab's notice (and takes it off the window), then shows the
    // next one waiting.
    void forgetOutsideChange(const QUuid& tabID);
    // Shows the active tab's waiting notice in place of another tab's, or,
    // when no notice shows, the first one waiting.
    void showWaitingOutsideChange();
    // The disk-conflict notice on show (by notice id) and the tab it is about.
    std::optional<std::pair<QUuid, QUuid>> m_diskConflictNotice;
};

} // namespace quillet::app
