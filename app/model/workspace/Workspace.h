// The model of one window: it owns the window's parts and wires them, and
// keeps what needs all of them. The parts:
//   - documents(): the tabs, the active one, opening, saving, closing and
//     the session (DocumentSession);
//   - layout(): the sidebar and the pane shares (WindowLayout);
//   - prompts(): the alert, notice, questions, compare sheet and keyboard
//     overlay the window presents (WorkspacePrompts);
//   - recovery(): the unsaved text kept against an end without a question,
//     and the offers of an earlier run's (DocumentRecovery).
// Here: the optional workspace folder and the bridge to its index, and the
// operations on links, files and outside edits. Commands reach these through
// the window's dispatcher, AppCommands.
// Every view of the window reads these, and every command and gesture that
// changes the window goes through one of their operations. Failures of
// user-started operations end as an alert, a notice or a log line; none is
// thrown to the caller.
#pragma once

#include "keys/AppCommandID.h"
#include "settings/SessionStore.h"
#include "support/Observable.h"
#include "support/Scheduler.h"
#include "workspace/DocumentRecovery.h"
#include "workspace/DocumentSession.h"
#include "workspace/WindowLayout.h"
#include "workspace/WorkspacePrompts.h"
#include "workspace/WorkspaceRoles.h"
#include "workspace/WorkspaceValues.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

class Preferences;
class Recents;
class WindowStateStore;
class WorkspaceIndexHandle;
class WorkspaceIndexing;

class Workspace : public QObject {
    Q_OBJECT
public:
    using TabPointer = DocumentSession::TabPointer;

    // The collaborators stay fixed. sessionStore and fileCreator may be null.
    Workspace(std::shared_ptr<DocumentProvider> provider, WindowStateStore& stateStore,
              std::shared_ptr<SessionStore> sessionStore, Recents& recents,
              Preferences& preferences, std::shared_ptr<FileCreating> fileCreator,
              Scheduler& scheduler, BackgroundWork& background = BackgroundWork::shared(),
              QObject* parent = nullptr);
    ~Workspace() override;

    DocumentSession& documents() { return m_documents; }
    const DocumentSession& documents() const { return m_documents; }
    WindowLayout& layout() { return m_layout; }
    const WindowLayout& layout() const { return m_layout; }
    WorkspacePrompts& prompts() { return m_prompts; }
    const WorkspacePrompts& prompts() const { return m_prompts; }
    DocumentRecovery& recovery() { return m_recovery; }

    Preferences& preferences() const { return m_preferences; }
    Recents& recents() const { return m_recents; }
    // The window's clock for delayed work of its views' models.
    Scheduler& scheduler() const { return m_scheduler; }
    FileCreating* fileCreator() const { return m_fileCreator.get(); }

    // Standardised with links resolved.
    const std::optional<QUrl>& workspaceRoot() const { return m_workspaceRoot; }
    const std::shared_ptr<WorkspaceIndexing>& indexing() const { return m_indexing; }
    void setIndexing(std::shared_ptr<WorkspaceIndexing> indexing) {
        assignAndNotify(m_indexing, std::move(indexing), this, &Workspace::indexingChanged);
    }

    // No tab and no folder: the window shows its start view.
    bool isEmpty() const { return m_documents.tabs().isEmpty() && !m_workspaceRoot; }
    // The active tab's mode; without a tab split, or editor with a folder open.
    ViewMode currentViewMode() const;

    // Makes the folder the workspace, attaches its index and shows the
    // sidebar's files.
    void openFolder(const QUrl& url);
    // With an attached folder index: shows the sidebar's search section and
    // raises its searchFocusGeneration.
    void focusWorkspaceSearch();

    // --- Links, files and outside edits (WorkspaceLinks.cpp, WorkspaceFiles.cpp,
    // WorkspaceEdits.cpp) ---------------------------------------------------------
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
    // moved files follow them once the core accepted the new path. A file
    // being written when the answer comes is moved once the write ended.
    // Nothing without an attached index (the question stays).
    void confirmRename(bool updateLinks);
    // What the user is told of renames a crash cut short and that the start
    // finished: a notice when every link followed, else an alert's message
    // naming every file whose links still lead to the old place.
    static QString renameRecoveryNotice(const api::FfiRenameRecovery& recovery);
    static QString renameRecoveryPending(const api::FfiRenameRecovery& recovery);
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
    // Applies planned replacements to the tab's document as the user's edit
    // (one step of the editor's undo while one shows the tab). An empty list
    // does nothing.
    void applyEdits(const std::vector<api::FfiReplacement>& replacements, DocumentTab& tab);

signals:
    void workspaceRootChanged();
    void indexingChanged();

private:
    // The documents learn which files the core's watcher reports, and each
    // report, from the attached folder's index.
    void followFileEvents();
    void setWorkspaceRoot(std::optional<QUrl> root) {
        assignIfChanged(m_workspaceRoot, std::move(root), this, &Workspace::workspaceRootChanged);
    }
    // The attached folder's index, or null.
    std::shared_ptr<WorkspaceIndexHandle> attachedIndex() const;
    // After attaching a folder: finishes the renames a crash cut short and
    // says what became of them (a notice, or an alert naming the files
    // whose links still lead to the old place).
    void finishInterruptedRenames();
    // The answered rename, once no file is being written.
    void applyRename(const PendingRename& pending, bool updateLinks);
    // Points the tabs of the moved files (and of files inside moved folders)
    // at their new paths, each once its document accepted the new path.
    void relocateMovedTabs(const std::vector<api::FfiPathMove>& moves);
    // An open file the rename's plan rewrites, with the file's text as read
    // before the rename (none when it could not be read).
    struct OpenFileRewrite {
        TabPointer tab;
        const api::FfiFileEdit* edit = nullptr;
        std::optional<std::string> planned;
    };
    // Makes each open file's rewrites in its buffer as one edit the user can
    // undo, and says which open documents changed and which kept their links
    // (those closed since the plan among them).
    void rewriteOpenFiles(const std::vector<OpenFileRewrite>& rewrites,
                          const QStringList& closedMeanwhile);
    // Once every tab is saved or closed, takes the notice with the id away
    // (showing `rest` in its place when that is not empty), unless another
    // notice replaced it first.
    void withdrawNoticeOnceSaved(const QUuid& noticeID, const QList<TabPointer>& tabs,
                                 const QString& rest);

    const std::shared_ptr<DocumentProvider> m_provider;
    Recents& m_recents;
    Preferences& m_preferences;
    const std::shared_ptr<FileCreating> m_fileCreator;
    Scheduler& m_scheduler;

    WorkspacePrompts m_prompts;
    WindowLayout m_layout;
    DocumentSession m_documents;
    DocumentRecovery m_recovery;
    std::optional<QUrl> m_workspaceRoot;
    std::shared_ptr<WorkspaceIndexing> m_indexing;
    // Follows the tabs of the notice about unsaved link updates.
    QPointer<QObject> m_unsavedLinksWatch;
};

} // namespace quillet::app
