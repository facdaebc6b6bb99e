// The files section of the sidebar over a window's workspace: which of its
// three faces it shows (no folder, the index's failure, the browser), the
// folder tree kept fresh on the index's file events, the inline rename and
// create edits with their rules, and opening, revealing and trashing
// entries. It lives exactly as long as the section is on screen; nothing of
// it is saved.
//
// Every path here is an index path: relative to the workspace folder, "/"
// between components, the empty text for the folder itself. Paths come from
// the index or are typed, so both are outside input: a typed name that is
// absolute or has a ".." component is refused, and so is every path that
// does not name something strictly inside the folder.
#pragma once

#include "sidebar/FileTreeModel.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

class FileRevealer;
class Workspace;
class WorkspaceIndexing;

// One row of the file tree as shown: a node and how deep it lies.
struct FileTreeRowItem {
    const FileTreeModel::Node* node = nullptr;
    int depth = 0;
};

// The rows of the tree in display order: each node, then, when it is a folder
// in the expanded set whose children are loaded, the rows of its children one
// level deeper. An expanded folder not listed yet shows no child rows.
std::vector<FileTreeRowItem> visibleFileTreeRows(const std::vector<FileTreeModel::Node>& roots,
                                                 const QSet<QString>& expanded);

class FilesSidebarModel : public QObject {
    Q_OBJECT
public:
    enum class Display { noFolder, indexUnavailable, browser };

    // Where the create row makes its entry: a file or a folder inside the
    // folder with this path.
    struct CreatingTarget {
        enum class Kind { file, folder };
        Kind kind = Kind::file;
        QString folder;

        bool operator==(const CreatingTarget&) const = default;
    };

    static inline const QString newFileDraft = QStringLiteral("untitled.md");
    static inline const QString newFolderDraft = QStringLiteral("untitled");

    // Refreshes the tree at once: the section has just come on screen.
    FilesSidebarModel(Workspace& workspace, FileRevealer& revealer, QObject* parent = nullptr);
    ~FilesSidebarModel() override;

    // --- What the section shows ----------------------------------------------
    Display display() const;
    // The index's failure, shown with indexUnavailable.
    QString indexError() const;
    // The workspace folder's name and full path (empty without a folder).
    QString folderName() const;
    QString folderPath() const;

    FileTreeModel& tree() { return m_tree; }
    const FileTreeModel& tree() const { return m_tree; }
    const std::optional<QString>& renamingPath() const { return m_renamingPath; }
    const QString& renameDraft() const { return m_renameDraft; }
    void setRenameDraft(const QString& draft);
    const std::optional<CreatingTarget>& creatingIn() const { return m_creatingIn; }
    const QString& createDraft() const { return m_createDraft; }
    void setCreateDraft(const QString& draft);
    // How much of a name its field selects when it opens, so typing replaces
    // the name and keeps the extension: a file's name up to its last dot (a
    // leading dot starts no extension), a folder's whole name.
    static qsizetype nameStemLength(const QString& name, bool isFolder);

    // --- The rows' actions ----------------------------------------------------
    // Opens or closes a folder.
    void toggle(const QString& path);
    // A file opens in a tab (or its tab is selected); a folder toggles;
    // nothing for an entry that no longer exists.
    void open(const QString& path);
    // The rename field on the entry, holding its full name; a rename on
    // another entry is dropped.
    void beginRename(const QString& path);
    // Closes the field, then asks the workspace for a plan from the path to
    // the trimmed name in the same folder, unless the name is empty or
    // unchanged. A name that would leave the folder is refused with an alert.
    void commitRename(const QString& path);
    // Closes the field; the typed name stays until the next begin.
    void cancelRename();
    // Shows the entry in the desktop's file manager.
    void reveal(const QString& path);
    // Moves the entry to the desktop's trash without asking, once no file of
    // the window is being written, then lists the tree again. Open tabs of
    // what was moved stay open, and a notice says that saving them writes
    // their files again.
    void moveToTrash(const QString& path);
    // The create row for the target with the default name; the target
    // folder is not opened.
    void beginCreate(const CreatingTarget& target);
    // Closes the row, then creates the trimmed name inside the target folder
    // (a name with "/" reaches into subfolders, made as needed): a folder
    // (one that exists already is no error), or an empty file that then
    // opens in a tab (one that exists already is an error); a file name
    // without an extension gets ".md". Success lists the tree again; a
    // failure is the alert
    // "Couldn’t create".
    void commitCreate();
    void cancelCreate();

    // Points the tree at the attached index and lists it again.
    void refresh();

signals:
    void displayChanged();
    void renamingPathChanged();
    void renameDraftChanged();
    void creatingInChanged();
    void createDraftChanged();

private:
    void followIndexing();
    void followRoot();
    void setRenamingPath(std::optional<QString> path);
    void setCreatingIn(std::optional<CreatingTarget> target);
    // The file or folder the index path names strictly inside the folder.
    std::optional<QUrl> entryUrl(const QString& path) const;
    // The index path of a typed name inside the folder, or none (and the
    // alert with the title) for a name that could leave it.
    std::optional<QString> typedPath(const QString& folder, const QString& name,
                                     const QString& failureTitle);
    void alert(const QString& title, const QString& message);
    // Moves the file or folder to the trash, or says why it could not.
    static bool trashEntry(Workspace& workspace, const QString& local);
    static void noteOpenTabsOfTrashed(Workspace& workspace, const QString& trashedPath);

    Workspace& m_workspace;
    FileRevealer& m_revealer;
    FileTreeModel m_tree;
    std::optional<QString> m_renamingPath;
    QString m_renameDraft;
    std::optional<CreatingTarget> m_creatingIn;
    QString m_createDraft;
    // What the refresh triggers compare with.
    std::shared_ptr<WorkspaceIndexing> m_indexing;
    std::optional<QString> m_rootPath;
    QMetaObject::Connection m_generationConnection;
    QMetaObject::Connection m_indexConnection;
    QMetaObject::Connection m_openErrorConnection;
};

} // namespace quillet::app
