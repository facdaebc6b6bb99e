// The model of one window: the open tabs and the active one, the sidebar and
// pane layout, the optional workspace folder, the alert, notice and questions
// the window presents, the compare sheet, the keyboard overlay and the bridge
// to the folder index. Every view of the window reads it, and every command
// and gesture that changes the window goes through one of its operations.
//
// Invariant: activeIndex is 0 without tabs, else a valid index of tabs.
//
// The session (the tabs and their positions) is written after opening a file
// into a new tab, selecting, cycling, moving or closing tabs and changing a
// tab's view mode, never while a restore runs and never after plain edits,
// caret moves or scrolling. Failures of user-started operations end as an
// alert, a notice or a log line; none is thrown to the caller.
#pragma once

#include "document/DiffSession.h"
#include "document/DocumentTab.h"
#include "keys/AppCommandID.h"
#include "settings/PreferencesValues.h"
#include "settings/SessionStore.h"
#include "support/Observable.h"
#include "support/Scheduler.h"
#include "workspace/WorkspaceRoles.h"
#include "workspace/WorkspaceValues.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillet::app {

class Preferences;
class Recents;
class WindowActions;
class WindowStateStore;
class WorkspaceIndexHandle;
class WorkspaceIndexing;

class Workspace : public QObject {
    Q_OBJECT
public:
    using TabPointer = QSharedPointer<DocumentTab>;

    // The collaborators stay fixed. sessionStore and fileCreator may be null.
    Workspace(std::shared_ptr<DocumentProvider> provider, WindowStateStore& stateStore,
              std::shared_ptr<SessionStore> sessionStore, Recents& recents,
              Preferences& preferences, std::shared_ptr<FileCreating> fileCreator,
              Scheduler& scheduler, QObject* parent = nullptr);
    ~Workspace() override;

    Preferences& preferences() const { return m_preferences; }
    Recents& recents() const { return m_recents; }
    // The window's clock for delayed work of its views' models.
    Scheduler& scheduler() const { return m_scheduler; }
    FileCreating* fileCreator() const { return m_fileCreator.get(); }

    // --- Observed state -------------------------------------------------
    // In strip order; signals on every write.
    const QList<TabPointer>& tabs() const { return m_tabs; }
    int activeIndex() const { return m_activeIndex; }
    SidebarTab sidebarTab() const { return m_sidebarTab; }
    void setSidebarTab(SidebarTab tab) {
        assignIfChanged(m_sidebarTab, tab, this, &Workspace::sidebarTabChanged);
    }
    bool sidebarVisible() const { return m_sidebarVisible; }
    SidebarMode lastSidebarModeBeforeHidden() const { return m_lastSidebarModeBeforeHidden; }
    // The shares of the sidebar, the editor and the preview.
    const QList<double>& splitRatio() const { return m_splitRatio; }
    // Standardised with links resolved.
    const std::optional<QUrl>& workspaceRoot() const { return m_workspaceRoot; }

    const std::optional<WorkspaceNotice>& lastNotice() const { return m_lastNotice; }
    void setLastNotice(std::optional<WorkspaceNotice> notice) {
        assignAndNotify(m_lastNotice, std::move(notice), this, &Workspace::lastNoticeChanged);
    }
    // Clears the notice when it is still the one with this id.
    void dismissNotice(const QUuid& id);
    const std::optional<WorkspaceAlert>& errorAlert() const { return m_errorAlert; }
    void setErrorAlert(std::optional<WorkspaceAlert> alert) {
        assignAndNotify(m_errorAlert, std::move(alert), this, &Workspace::errorAlertChanged);
    }
    void dismissAlert(const QUuid& id);
    const std::optional<PendingClose>& pendingClose() const { return m_pendingClose; }
    // The cancel answer: drops the question when it is still the one with
    // this id; nothing is saved or closed.
    void cancelPendingClose(const QUuid& id);
    const std::optional<PendingCreateLink>& pendingCreateLink() const {
        return m_pendingCreateLink;
    }
    void setPendingCreateLink(std::optional<PendingCreateLink> question) {
        assignIfChanged(m_pendingCreateLink, std::move(question), this,
                        &Workspace::pendingCreateLinkChanged);
    }
    // The "Cancel" answer: drops the question when it is still the one with
    // this id.
    void cancelPendingCreateLink(const QUuid& id);
    const std::optional<PendingRename>& pendingRename() const { return m_pendingRename; }
    void setPendingRename(std::optional<PendingRename> question) {
        assignAndNotify(m_pendingRename, std::move(question), this,
                        &Workspace::pendingRenameChanged);
    }
    void cancelPendingRename(const QUuid& id);
    // The open compare sheet.
    const QSharedPointer<DiffSession>& diffSession() const { return m_diffSession; }
    void setDiffSession(QSharedPointer<DiffSession> session) {
        assignAndNotify(m_diffSession, std::move(session), this, &Workspace::diffSessionChanged);
    }
    // Closes the sheet when it still shows the session with this id.
    void dismissDiffSession(const QUuid& id);
    // The key of this window's layout in the window state store.
    const QString& windowKey() const { return m_windowKey; }
    void setWindowKey(QString key) {
        assignIfChanged(m_windowKey, std::move(key), this, &Workspace::windowKeyChanged);
    }
    const std::shared_ptr<WorkspaceIndexing>& indexing() const { return m_indexing; }
    void setIndexing(std::shared_ptr<WorkspaceIndexing> indexing) {
        assignAndNotify(m_indexing, std::move(indexing), this, &Workspace::indexingChanged);
    }
    OverlayPresentation overlay() const { return m_overlay; }
    void setOverlay(OverlayPresentation overlay) {
        assignIfChanged(m_overlay, overlay, this, &Workspace::overlayChanged);
    }
    // Raised to ask the search sidebar to focus its field.
    int searchFocusGeneration() const { return m_searchFocusGeneration; }
    // True only inside restoreSession().
    bool isRestoring() const { return m_isRestoring; }
    bool isAutosavePending() const;

    // --- Queries ----------------------------------------------------------
    TabPointer activeTab() const;
    // The first tab with the id, or null.
    TabPointer tab(const QUuid& id) const;
    // No tab and no folder: the window shows its start view.
    bool isEmpty() const { return m_tabs.isEmpty() && !m_workspaceRoot; }
    // The active tab's mode; without a tab split, or editor with a folder open.
    ViewMode currentViewMode() const;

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

    // --- Layout and sidebar -------------------------------------------------
    // Normalised (three ratios with a positive sum, else the defaults); the
    // layout is saved only when the ratios change.
    void setSplitRatio(const QList<double>& ratios);
    // Hides the sidebar through the sidebarMode setting, remembering the mode,
    // or brings the remembered mode back; saves the layout.
    void toggleSidebar();
    // Follows a change of the sidebarMode setting; saves the layout.
    void syncSidebarWithPreferences();
    // With an attached folder index: shows the sidebar's search section and
    // raises searchFocusGeneration.
    void focusWorkspaceSearch();
    // The ratios and sidebar flag stored for windowKey (the defaults when none).
    void restoreLayout();
    void saveLayout();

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

    // --- Documents ------------------------------------------------------------
    // Selects the tab of the file (found by its canonical path), or opens it
    // into a new tab; the tab, or null after a failure (an alert shows it).
    TabPointer open(const QUrl& url);
    // Makes the folder the workspace and attaches its index.
    void openFolder(const QUrl& url);
    // Reopens the tabs of the stored session; only while no tab is open.
    void restoreSession();
    // Writes the tab's document; a failure shows an alert (and, for the
    // active tab, the disk-conflict notice) and returns false.
    bool save(const TabPointer& tab);
    // Saves every dirty tab in strip order and cancels a pending autosave.
    void saveAll();
    // (Re)starts the autosave wait: with autosave on, every dirty tab is saved
    // once the requests pause for the autosave interval.
    void scheduleAutosave();
    void cancelAutosave();
    // Closes the tabs at once when none is dirty, else asks first.
    void requestClose(const QList<QUuid>& tabIDs);
    // Before the window closes or the application quits: true when nothing
    // is unsaved; otherwise asks about every tab, and signals
    // windowCloseApproved once the answer left nothing unsaved.
    bool requestCloseWindow();
    // The answer to pendingClose: save (or not), then close. A tab whose save
    // fails stays open and becomes active.
    void resolvePendingClose(bool save);
    // Removes the tab without saving.
    void closeTab(const QUuid& id);
    // After a failed save of the active tab: the notice that the file on disk
    // differs, unless that notice already shows for this tab.
    void noteDiskConflict(const TabPointer& tab);
    // The compare sheet for the active tab, or a notice that nothing differs.
    void compareWithDisk();

    // --- Commands ---------------------------------------------------------------
    // Runs one catalogue command (the command palette's choice), then takes
    // the overlay off, except after the two commands that show an overlay.
    void perform(AppCommandID command, WindowActions& actions);
    // The command's effect alone, as the menu bar runs it (the overlay stays).
    void runCommand(AppCommandID command, WindowActions& actions);

    // --- Links, files and outside edits (WorkspaceLinks.cpp) -----------------
    // Index paths name files of the workspace folder relative to it, with "/"
    // separators; the empty text is the folder itself. Paths that come from
    // a document's links, an index or a typed name are outside input: one
    // that is absolute or has a ".." component is refused before anything is
    // created or opened.

    // The file's index path; none without a folder or outside it. Links are
    // not resolved.
    std::optional<QString> indexPath(const QUrl& url) const;
    // The file the index path names, standardised; none without a folder and
    // for a refused path.
    std::optional<QUrl> urlForIndexPath(const QString& indexPath) const;
    // Opens the file the index path names (a plain relative path only) and
    // asks its tab to scroll to the UTF-16 offset. The jump goes only to the
    // tab of that file: after a failed open (its alert shows) nothing jumps.
    void openIndexPathAt(const QString& indexPath, std::uint64_t utf16Offset);
    // Opens the recent file, or forgets it and says it could not be found.
    void openRecent(const QUrl& url);
    // Follows a link found in the tab: a heading of the same document ("#"
    // and a title), else through the folder index when one is attached: open
    // the file it resolves to (and jump to its anchor), say that a relative
    // link leads nowhere, or ask whether to create a wiki link's file.
    // Without an index a relative link opens the file beside the document
    // when it exists.
    void followLink(const api::FfiLinkTarget& link, DocumentTab& from);
    // Asks the tab to show the first heading whose lower-cased title or slug
    // is the anchor, trimmed and lower-cased. Nothing without a tab or match.
    void jumpToAnchor(const QString& anchor, DocumentTab* tab);
    // The "Create" answer to pendingCreateLink: creates the empty file (with
    // the file creator) and opens it.
    void confirmCreateLink();
    // Asks the index for the plan of moving one path to another (the typed
    // name) and holds it in pendingRename. Nothing without an attached index.
    void planRename(const QString& oldPath, const QString& newPath);
    // Applies the pending rename, with or without its link rewrites; files
    // open in tabs are left untouched and named in a notice, and tabs of
    // moved files follow them once the core accepted the new path.
    // Nothing without an attached index (the question stays).
    void confirmRename(bool updateLinks);
    // Creates the file with the contents (through the file creator, else
    // written here with any missing folders). Throws the failure.
    void createFile(const QUrl& url, const QString& contents);
    // Renames the heading through a core plan; nothing when the trimmed
    // title is empty or unchanged, or when the heading left the outline.
    void renameHeading(const TocNode& heading, const QString& newTitle, DocumentTab& tab);
    // Moves the section of the heading with the dragged outline id so it
    // starts where the target heading starts, through a core plan. Both are
    // looked up in the outline read afresh; nothing when either left it, or
    // when they are one heading.
    void moveSection(const QString& draggedID, const TocNode& target, DocumentTab& tab);
    // Applies planned replacements to the tab's document as an outside edit
    // (the editor then takes the document's text). An empty list does nothing.
    void applyEdits(const std::vector<api::FfiReplacement>& replacements, DocumentTab& tab);

    static inline const QString diskConflictMessage =
        QStringLiteral("The file on disk differs from this buffer.");

signals:
    void tabsChanged();
    void activeIndexChanged();
    void sidebarTabChanged();
    void sidebarVisibleChanged();
    void lastSidebarModeBeforeHiddenChanged();
    void splitRatioChanged();
    void workspaceRootChanged();
    void lastNoticeChanged();
    void errorAlertChanged();
    void pendingCloseChanged();
    void pendingCreateLinkChanged();
    void pendingRenameChanged();
    void diffSessionChanged();
    void windowKeyChanged();
    void indexingChanged();
    void overlayChanged();
    void searchFocusGenerationChanged();
    void isRestoringChanged();
    // The window may close now: the close question was answered and nothing
    // is left unsaved.
    void windowCloseApproved();

private:
    void setActiveIndex(int index) {
        assignIfChanged(m_activeIndex, index, this, &Workspace::activeIndexChanged);
    }
    // Replaces the tab list and the active index together, so no observer
    // sees one without the other.
    void setTabs(QList<TabPointer> tabs, int activeIndex);
    void setSidebarVisible(bool visible) {
        assignIfChanged(m_sidebarVisible, visible, this, &Workspace::sidebarVisibleChanged);
    }
    void setLastSidebarModeBeforeHidden(SidebarMode mode) {
        assignIfChanged(m_lastSidebarModeBeforeHidden, mode, this,
                        &Workspace::lastSidebarModeBeforeHiddenChanged);
    }
    void setSplitRatioValue(QList<double> ratios) {
        assignIfChanged(m_splitRatio, std::move(ratios), this, &Workspace::splitRatioChanged);
    }
    void setWorkspaceRoot(std::optional<QUrl> root) {
        assignIfChanged(m_workspaceRoot, std::move(root), this, &Workspace::workspaceRootChanged);
    }
    void setPendingClose(std::optional<PendingClose> question) {
        assignAndNotify(m_pendingClose, std::move(question), this,
                        &Workspace::pendingCloseChanged);
    }
    void setIsRestoring(bool restoring) {
        assignIfChanged(m_isRestoring, restoring, this, &Workspace::isRestoringChanged);
    }
    void showAlert(QString title, QString message);
    void askBeforeClosing(const QList<TabPointer>& targets, bool closesWindow);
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
    // The attached folder's index, or null.
    std::shared_ptr<WorkspaceIndexHandle> attachedIndex() const;
    void showNotice(QString message);
    // Points the tabs of the moved files (and of files inside moved folders)
    // at their new paths, each once its document accepted the new path.
    void relocateMovedTabs(const std::vector<api::FfiPathMove>& moves);
    bool isSmartEditingOn(const QString& path) const;

    const std::shared_ptr<DocumentProvider> m_provider;
    WindowStateStore& m_stateStore;
    const std::shared_ptr<SessionStore> m_sessionStore;
    Recents& m_recents;
    Preferences& m_preferences;
    const std::shared_ptr<FileCreating> m_fileCreator;
    Scheduler& m_scheduler;

    QList<TabPointer> m_tabs;
    int m_activeIndex = 0;
    SidebarTab m_sidebarTab = SidebarTab::toc;
    bool m_sidebarVisible = true;
    SidebarMode m_lastSidebarModeBeforeHidden = SidebarMode::expanded;
    QList<double> m_splitRatio{0.2, 0.4, 0.4};
    std::optional<QUrl> m_workspaceRoot;
    std::optional<WorkspaceNotice> m_lastNotice;
    std::optional<WorkspaceAlert> m_errorAlert;
    std::optional<PendingClose> m_pendingClose;
    std::optional<PendingCreateLink> m_pendingCreateLink;
    std::optional<PendingRename> m_pendingRename;
    QSharedPointer<DiffSession> m_diffSession;
    QString m_windowKey = QStringLiteral("main");
    std::shared_ptr<WorkspaceIndexing> m_indexing;
    OverlayPresentation m_overlay = OverlayPresentation::none;
    int m_searchFocusGeneration = 0;
    bool m_isRestoring = false;
    Debouncer m_autosave;
    // The disk-conflict notice on show (by notice id) and the tab it is about.
    std::optional<std::pair<QUuid, QUuid>> m_diskConflictNotice;
};

} // namespace quillet::app
