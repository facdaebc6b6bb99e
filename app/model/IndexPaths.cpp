/*
 * Turns a path from the workspace index into a file URL under the root, giving nullopt when there
 * is no root or the path is empty, absolute or has a `..` component.
 */
#include "IndexPaths.h"

#include <QDir>

namespace quillet::app {

bool isPlainIndexPath(QStringView path) {
    if (path.isEmpty() || path.startsWith(u'/')) {
        return false;
    }
    for (const QStringView component : path.tokenize(u'/')) {
        // Whole components are compared, so `a..b/c` passes while `a/../b` is refused.
        if (component == u"..") {
            return false;
        }
    }
    return true;
}

std::optional<QUrl> workspaceFileUrl(const std::optional<QUrl>& root, QStringView path) {
    if (!root || !isPlainIndexPath(path)) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(QDir::cleanPath(root->toLocalFile() + u'/' + path.toString()));
}

} // namespace quillet::app
