// The folder tree of the open workspace, as the sidebar's file tree shows it:
// loaded one folder level at a time from the index, with the folders the
// user opened. Listing failures are silent: a failed level reads as empty,
// and the next reload or toggle tries again.
#pragma once

#include "index/WorkspaceIndexHandle.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

class FileTreeModel : public QObject {
    Q_OBJECT
public:
    struct Node {
        QString name;
        // Relative to the workspace root with "/" separators; the identity.
        QString path;
        bool isDir = false;
        // A folder's children once loaded (possibly none), unset before;
        // always an empty list for a file.
        std::optional<std::vector<Node>> children;
        bool isLoading = false;

        bool operator==(const Node&) const = default;
    };

    explicit FileTreeModel(QObject* parent = nullptr);

    // The index to list folders from; the model never keeps it alive.
    std::shared_ptr<WorkspaceIndexHandle> handle() const { return m_handle.lock(); }
    // Signals on every assignment.
    void setHandle(std::weak_ptr<WorkspaceIndexHandle> handle);
    // The top level, each folder with whatever children were loaded.
    const std::vector<Node>& roots() const { return m_roots; }
    // The folders the user opened, also those no longer in the tree.
    const QSet<QString>& expanded() const { return m_expanded; }

    // Lists the top level again and reloads every opened folder, parents
    // before their children. Without a handle the tree is empty.
    void reload();
    // Lists one folder into every node with its path; a path that is not in
    // the tree changes nothing.
    void loadChildren(const QString& path);
    // Closes an opened folder (its children stay loaded), or opens it and
    // lists it afresh.
    void toggle(const QString& path);

signals:
    void handleChanged();
    void rootsChanged();
    void expandedChanged();

private:
    void setRoots(std::vector<Node> roots);

    std::vector<Node> m_roots;
    QSet<QString> m_expanded;
    std::weak_ptr<WorkspaceIndexHandle> m_handle;
};

} // namespace quillet::app
