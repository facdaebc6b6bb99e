/*
 * Builds the folder tree by listing single levels from the index and hanging each one under the
 * node with its path. reload() works on a fresh tree and loadChildren() on a copy, and both hand
 * the result to setRoots(), so a view never sees a half-filled tree. The expanded set is kept
 * apart from the nodes and decides which folders reload() fills.
 */
#include "sidebar/FileTreeModel.h"

#include "support/CoreCalls.h"
#include "support/Observable.h"

#include <QStringList>
#include <algorithm>

namespace quillet::app {
namespace {

using Node = FileTreeModel::Node;

// One folder level as nodes, in the index's order; a failed listing is empty.
std::vector<Node> listNodes(WorkspaceIndexHandle& index, const QString& dir) {
    const auto entries = quietly([&] {
                             return index.listChildren(dir.toStdString());
                         }).value_or(std::vector<api::FfiTreeEntry>{});
    std::vector<Node> nodes;
    nodes.reserve(entries.size());
    for (const api::FfiTreeEntry& entry : entries) {
        nodes.push_back(Node{
            .name = QString::fromStdString(entry.name),
            .path = QString::fromStdString(entry.path),
            .isDir = entry.isDir,
            .children = entry.isDir ? std::nullopt : std::optional(std::vector<Node>{}),
            .isLoading = false,
        });
    }
    return nodes;
}

// Gives every node with the path the children; true when one had it.
bool replaceChildren(std::vector<Node>& nodes, const QString& path,
                     const std::vector<Node>& children) {
    bool found = false;
    for (Node& node : nodes) {
        if (node.path == path) {
            node.children = children;
            node.isLoading = false;
            found = true;
        } else if (node.children) {
            // The recursive call stands left of the "||" so that it still runs once a match was
            // found; swapped, later branches would be skipped.
            found = replaceChildren(*node.children, path, children) || found;
        }
    }
    return found;
}

} // namespace

FileTreeModel::FileTreeModel(QObject* parent) : QObject(parent) {}

void FileTreeModel::setHandle(std::weak_ptr<WorkspaceIndexHandle> handle) {
    assignAndNotify(m_handle, std::move(handle), this, &FileTreeModel::handleChanged);
}

void FileTreeModel::setRoots(std::vector<Node> roots) {
    assignIfChanged(m_roots, std::move(roots), this, &FileTreeModel::rootsChanged);
}

void FileTreeModel::reload() {
    // The local shared pointer keeps the index alive through all the listings below.
    const std::shared_ptr<WorkspaceIndexHandle> index = m_handle.lock();
    if (!index) {
        setRoots({});
        return;
    }
    std::vector<Node> roots = listNodes(*index, QString());
    // Parents before children, so each opened folder finds its node.
    QStringList opened(m_expanded.begin(), m_expanded.end());
    // "z" (no slash) comes before "a/b" (one slash); equal depths sort by text, so the order does
    // not depend on the set's hashing.
    std::ranges::sort(opened, [](const QString& a, const QString& b) {
        const auto depthA = a.count(u'/');
        const auto depthB = b.count(u'/');
        return depthA != depthB ? depthA < depthB : a < b;
    });
    for (const QString& path : opened) {
        // A path without a node changes nothing here but stays in m_expanded, so a folder that
        // comes back is filled again.
        replaceChildren(roots, path, listNodes(*index, path));
    }
    setRoots(std::move(roots));
}

void FileTreeModel::loadChildren(const QString& path) {
    const std::shared_ptr<WorkspaceIndexHandle> index = m_handle.lock();
    if (!index) {
        return;
    }
    // The edit is made on a copy, so setRoots() still has the old tree to compare with.
    std::vector<Node> roots = m_roots;
    if (replaceChildren(roots, path, listNodes(*index, path))) {
        setRoots(std::move(roots));
    }
}

void FileTreeModel::toggle(const QString& path) {
    if (m_expanded.remove(path)) {
        emit expandedChanged();
        return;
    }
    m_expanded.insert(path);
    // Sent before the listing: at this point the folder counts as open but still has its earlier
    // children, or none.
    emit expandedChanged();
    loadChildren(path);
}

} // namespace quillet::app
