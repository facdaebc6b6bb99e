/*
 * Connects a workspace and its index to the file tree, and carries out opening, renaming,
 * creating, revealing and trashing. Changes of the indexing arrive in followIndexing() and changes
 * of the folder in followRoot(); both lead to refresh(), which points the tree at the current
 * index and lists it again. Entry paths pass entryUrl() before anything is done to the disk, and
 * typed names pass typedPath() first. Each inline edit is a draft plus an optional target, and a
 * commit clears the target before its checks, so the field closes whatever the outcome.
 */
#include "sidebar/FilesSidebarModel.h"

#include "api/types.h"
#include "index/IndexPaths.h"
#include "index/WorkspaceIndexing.h"
#include "support/DesktopServices.h"
#include "support/FilePaths.h"
#include "support/Observable.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

namespace quillet::app {
namespace {

// The folder part of an index path: everything before its last "/".
QString parentPath(const QString& path) {
    // "docs/a.md" gives "docs"; "a.md" has no slash and gives the empty path, which stands for the
    // workspace folder itself.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString joined(const QString& folder, const QString& name) {
    // With an empty folder a slash in front would turn "a.md" into the absolute "/a.md".
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString failureMessage(const QString& path, const QString& reason) {
    // Wrapped as an Io error so that userMessage() words it, as it does the exception in
    // commitCreate().
    return userMessage(
        api::FfiError{api::FfiError::Io{(path + QStringLiteral(": ") + reason).toStdString()}});
}

// Walks depth first, so a folder's rows follow it directly: with "a" expanded, "a" comes at depth
// 0 and "a/b.md" next at depth 1. The rows hold pointers into the given nodes and are valid only
// until that tree is changed or replaced.
void appendRows(std::vector<FileTreeRowItem>& rows, const std::vector<FileTreeModel::Node>& nodes,
                int depth, const QSet<QString>& expanded) {
    for (const FileTreeModel::Node& node : nodes) {
        rows.push_back(FileTreeRowItem{.node = &node, .depth = depth});
        if (node.isDir && node.children && expanded.contains(node.path)) {
            appendRows(rows, *node.children, depth + 1, expanded);
        }
    }
}

} // namespace

std::vector<FileTreeRowItem> visibleFileTreeRows(const std::vector<FileTreeModel::Node>& roots,
                                                 const QSet<QString>& expanded) {
    std::vector<FileTreeRowItem> rows;
    appendRows(rows, roots, 0, expanded);
    return rows;
}

FilesSidebarModel::FilesSidebarModel(Workspace& workspace, FileRevealer& revealer, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_revealer(revealer) {
    // Remembered up front, so that a later root signal for the same folder is recognised as no
    // change.
    if (workspace.workspaceRoot()) {
        m_rootPath = workspace.workspaceRoot()->toLocalFile();
    }
    connect(&workspace, &Workspace::indexingChanged, this, &FilesSidebarModel::followIndexing);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &FilesSidebarModel::followRoot);
    followIndexing();
}

FilesSidebarModel::~FilesSidebarModel() = default;

void FilesSidebarModel::followIndexing() {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    // The pointers alone are not enough: without an indexing both are null from the start, and the
    // constructor's call would return before listing anything. The connection is unset then, so
    // the call goes on to refresh().
    if (indexing == m_indexing && m_generationConnection) {
        return;
    }
    // The old indexing may live on elsewhere and would keep refreshing this tree. On the first
    // call the connections are empty and disconnecting them does nothing.
    disconnect(m_generationConnection);
    disconnect(m_indexConnection);
    disconnect(m_openErrorConnection);
    // Holding the shared pointer also keeps the comparison above reliable, since a new indexing
    // cannot take the address of one that is still alive.
    m_indexing = indexing;
    if (indexing) {
        m_generationConnection =
            connect(indexing.get(), &WorkspaceIndexing::fileEventGenerationChanged, this,
                    &FilesSidebarModel::refresh);
        // The folder's entries show as soon as its index is attached, not
        // only once its first file events arrive.
        m_indexConnection = connect(indexing.get(), &WorkspaceIndexing::indexChanged, this,
                                    &FilesSidebarModel::refresh);
        m_openErrorConnection = connect(indexing.get(), &WorkspaceIndexing::openErrorChanged, this,
                                        &FilesSidebarModel::displayChanged);
    }
    emit displayChanged();
    refresh();
}

void FilesSidebarModel::followRoot() {
    const std::optional<QUrl>& root = m_workspace.workspaceRoot();
    const std::optional<QString> path =
        root ? std::optional<QString>(root->toLocalFile()) : std::nullopt;
    // Compared as local paths, so a signal that leaves the folder the same does not list the tree
    // again.
    if (path == m_rootPath) {
        return;
    }
    m_rootPath = path;
    emit displayChanged();
    refresh();
}

FilesSidebarModel::Display FilesSidebarModel::display() const {
    if (!m_workspace.workspaceRoot()) {
        return Display::noFolder;
    }
    // An indexing that is absent or has no error counts as the browser, so the tree's face shows,
    // still empty, while an index is on its way.
    if (m_workspace.indexing() && m_workspace.indexing()->openError()) {
        return Display::indexUnavailable;
    }
    return Display::browser;
}

QString FilesSidebarModel::indexError() const {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    return indexing ? indexing->openError().value_or(QString()) : QString();
}

QString FilesSidebarModel::folderName() const {
    return lastPathComponent(folderPath()).toString();
}

QString FilesSidebarModel::folderPath() const {
    const std::optional<QUrl>& root = m_workspace.workspaceRoot();
    return root ? root->toLocalFile() : QString();
}

void FilesSidebarModel::setRenameDraft(const QString& draft) {
    assignIfChanged(m_renameDraft, draft, this, &FilesSidebarModel::renameDraftChanged);
}

void FilesSidebarModel::setCreateDraft(const QString& draft) {
    assignIfChanged(m_createDraft, draft, this, &FilesSidebarModel::createDraftChanged);
}

void FilesSidebarModel::setRenamingPath(std::optional<QString> path) {
    assignIfChanged(m_renamingPath, std::move(path), this, &FilesSidebarModel::renamingPathChanged);
}

void FilesSidebarModel::setCreatingIn(std::optional<CreatingTarget> target) {
    assignIfChanged(m_creatingIn, std::move(target), this, &FilesSidebarModel::creatingInChanged);
}

void FilesSidebarModel::refresh() {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    // The handle is set before reload(), which lists through it. Without an indexing the handle is
    // empty and reload() clears the tree.
    m_tree.setHandle(indexing ? std::weak_ptr<WorkspaceIndexHandle>(indexing->index())
                              : std::weak_ptr<WorkspaceIndexHandle>());
    m_tree.reload();
}

std::optional<QUrl> FilesSidebarModel::entryUrl(const QString& path) const {
    return workspaceFileUrl(m_workspace.workspaceRoot(), path);
}

void FilesSidebarModel::alert(const QString& title, const QString& message) {
    WorkspaceAlert shown;
    shown.title = title;
    shown.message = message;
    m_workspace.prompts().setErrorAlert(std::move(shown));
}

std::optional<QString> FilesSidebarModel::typedPath(const QString& folder, const QString& name,
                                                    const QString& failureTitle) {
    const QString path = joined(folder, name);
    // The name is checked before it is joined, because joining hides a leading slash: "/x" in
    // "docs" would become "docs//x". The second check covers the whole path, including the folder
    // part that was not typed.
    if (!isPlainIndexPath(name) || !entryUrl(path)) {
        alert(failureTitle, outsideWorkspaceMessage(name));
        return std::nullopt;
    }
    return path;
}

void FilesSidebarModel::toggle(const QString& path) {
    m_tree.toggle(path);
}

void FilesSidebarModel::open(const QString& path) {
    const std::optional<QUrl> url = entryUrl(path);
    if (!url) {
        return;
    }
    // The disk is asked, not the tree's node, as the tree can lag behind: an entry may have gone
    // or changed its kind since the last listing.
    const QFileInfo entry(url->toLocalFile());
    if (!entry.exists()) {
        return;
    }
    if (entry.isDir()) {
        toggle(path);
    } else {
        m_workspace.documents().open(*url);
    }
}

qsizetype FilesSidebarModel::nameStemLength(const QString& name, bool isFolder) {
    // "notes.md" gives 5, so "notes" is selected. ".profile" has its last dot at 0 and "README"
    // has none (-1), so both are selected whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    return isFolder || dot <= 0 ? name.size() : dot;
}

// For an entry at the top level lastIndexOf() gives -1, and the name is then taken from position
// 0, the whole path.
void FilesSidebarModel::beginRename(const QString& path) {
    // The draft first: the field that opens shows it.
    setRenameDraft(path.mid(path.lastIndexOf(u'/') + 1));
    setRenamingPath(path);
}

void FilesSidebarModel::commitRename(const QString& path) {
    setRenamingPath(std::nullopt);
    const QString name = m_renameDraft.trimmed();
    if (name.isEmpty()) {
        return;
    }
    const QString title = QStringLiteral("Couldn’t plan rename");
    // The name is put in the entry's own folder: "b.md" typed for "docs/a.md" gives "docs/b.md".
    const std::optional<QString> newPath = typedPath(parentPath(path), name, title);
    // Compared after trimming and joining, so blanks added around the old name still count as
    // unchanged.
    if (!newPath || *newPath == path) {
        return;
    }
    // typedPath() vouches only for the new path; the old one gets the same check here before a
    // plan is made.
    if (!entryUrl(path)) {
        alert(title, outsideWorkspaceMessage(path));
        return;
    }
    m_workspace.planRename(path, *newPath);
}

void FilesSidebarModel::cancelRename() {
    setRenamingPath(std::nullopt);
}

void FilesSidebarModel::reveal(const QString& path) {
    if (const std::optional<QUrl> url = entryUrl(path)) {
        m_revealer.reveal(*url);
    }
}

void FilesSidebarModel::moveToTrash(const QString& path) {
    const std::optional<QUrl> url = entryUrl(path);
    if (!url) {
        return;
    }
    // A write under way would put a trashed file back at its place once it
    // ends: the entry goes once no file of the window is being written. The
    // section may be gone by then; the window is not.
    m_workspace.documents().afterEverySave([self = QPointer<FilesSidebarModel>(this),
                                            &workspace = m_workspace, local = url->toLocalFile()] {
        // The entry is trashed even when the section has closed, so self is tested only for the
        // reload. That is why the workspace and the local path are captured on their own and
        // trashEntry() is static.
        if (trashEntry(workspace, local) && self) {
            self->m_tree.reload();
        }
    });
}

bool FilesSidebarModel::trashEntry(Workspace& workspace, const QString& local) {
    // The member alert() needs a model, which may be gone by now; this one needs only the
    // workspace.
    const auto alert = [&workspace](const QString& message) {
        workspace.prompts().setErrorAlert(
            WorkspaceAlert{.title = QStringLiteral("Couldn’t move to Trash"), .message = message});
    };
    // Resolved while it still exists, as the tabs name their files. A link
    // goes to the Trash itself, not what it leads to: only its folder is
    // resolved.
    const QFileInfo trashed(local);
    const QString canonical = canonicalPath(trashed.path()) + u'/' + trashed.fileName();
    // Qt moves into "files" and "info" under the working folder when it
    // cannot make the user's trash, which happens when the data folder
    // that holds it is missing.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath() also succeeds when the folder exists already, so the usual case passes straight
    // through.
    if (data.isEmpty() || !QDir().mkpath(data)) {
        alert(failureMessage(data, QStringLiteral("the folder of the Trash could not be created")));
        return false;
    }
    QFile entry(local);
    if (!entry.moveToTrash()) {
        alert(failureMessage(local, entry.errorString()));
        return false;
    }
    // Reached only after a successful move, and given the canonical path, because that is the form
    // the tabs' file paths are compared in.
    noteOpenTabsOfTrashed(workspace, canonical);
    return true;
}

void FilesSidebarModel::noteOpenTabsOfTrashed(Workspace& workspace, const QString& trashedPath) {
    QStringList names;
    for (const Workspace::TabPointer& tab : workspace.documents().tabs()) {
        const QString file = tab->filePath();
        // The added slash keeps siblings out: trashing "/w/doc" matches "/w/doc/a.md" but not
        // "/w/docs.md".
        if (file == trashedPath || file.startsWith(trashedPath + u'/')) {
            // A tab whose file has no index path is listed by its bare file name.
            names << workspace.indexPath(tab->url()).value_or(lastPathComponent(file).toString());
        }
    }
    if (names.isEmpty()) {
        return;
    }
    WorkspaceNotice notice;
    notice.message = QStringLiteral("Moved to the Trash but still open: ") +
                     names.join(QStringLiteral(", ")) +
                     QStringLiteral(". Saving writes the file again.");
    workspace.prompts().setLastNotice(std::move(notice));
}

void FilesSidebarModel::beginCreate(const CreatingTarget& target) {
    setCreatingIn(target);
    setCreateDraft(target.kind == CreatingTarget::Kind::file ? newFileDraft : newFolderDraft);
}

void FilesSidebarModel::commitCreate() {
    const QString name = m_createDraft.trimmed();
    // Copied, not referenced: the next line clears m_creatingIn, and the kind and folder are still
    // needed below.
    const std::optional<CreatingTarget> target = m_creatingIn;
    setCreatingIn(std::nullopt);
    if (name.isEmpty() || !target || !m_workspace.workspaceRoot()) {
        return;
    }
    const QString title = QStringLiteral("Couldn’t create");
    // A file typed without an extension becomes a Markdown document; as
    // typed it could not be opened and would not show in the tree.
    const bool markdownByDefault =
        target->kind == CreatingTarget::Kind::file && !name.section(u'/', -1).contains(u'.');
    const std::optional<QString> path =
        typedPath(target->folder, markdownByDefault ? name + QStringLiteral(".md") : name, title);
    if (!path) {
        return;
    }
    // The optional is known to hold a value, since typedPath() returns a path only after
    // entryUrl() accepted it.
    const QUrl url = *entryUrl(*path);
    const QString local = url.toLocalFile();
    if (target->kind == CreatingTarget::Kind::folder) {
        // Makes missing parent folders too, and reports success for a folder that is already
        // there.
        if (!QDir().mkpath(local)) {
            alert(title, failureMessage(local, QStringLiteral("the folder could not be created")));
            return;
        }
    } else {
        try {
            // A failure arrives as an exception; the return in the handler keeps a file that was
            // not created from being opened.
            m_workspace.createFile(url, QString());
        } catch (const std::exception& error) {
            alert(title, userMessage(error));
            return;
        }
        m_workspace.documents().open(url);
    }
    // Lists at once instead of waiting for the index's next file event.
    m_tree.reload();
}

void FilesSidebarModel::cancelCreate() {
    // The draft is left as it is; beginCreate() sets it anew.
    setCreatingIn(std::nullopt);
}

} // namespace quillet::app
