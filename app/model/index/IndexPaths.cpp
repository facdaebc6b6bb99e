/*
 * Converts both ways between index paths and files by comparing cleaned path text alone: nothing
 * here reads the disk, so links are not resolved. workspaceFileUrl builds a file and has
 * indexPathInside tell whether it stayed inside the folder.
 */
#include "index/IndexPaths.h"

#include <QDir>

namespace quillet::app {

bool isPlainIndexPath(QStringView path) {
    if (path.isEmpty() || path.startsWith(u'/')) {
        return false;
    }
    // Whole components are compared, so "a..b.md" passes, while "a/../b.md" is refused although it
    // would stay inside.
    for (const QStringView component : path.tokenize(u'/')) {
        if (component == u"..") {
            return false;
        }
    }
    return true;
}

std::optional<QUrl> workspaceFileUrl(const std::optional<QUrl>& root, QStringView path) {
    if (!root || path.isEmpty() || path.startsWith(u'/')) {
        return std::nullopt;
    }
    // Judged by where it leads once cleaned: a ".." that stays inside
    // ("a/../b.md") is harmless.
    const QUrl file = QUrl::fromLocalFile(
        QDir::cleanPath(QDir::cleanPath(root->toLocalFile()) + u'/' + path.toString()));
    const std::optional<QString> inside = indexPathInside(*root, file);
    if (!inside || inside->isEmpty()) {
        return std::nullopt;
    }
    return file;
}

std::optional<QString> indexPathInside(const QUrl& root, const QUrl& file) {
    const QString rootPath = QDir::cleanPath(root.toLocalFile());
    const QString filePath = QDir::cleanPath(file.toLocalFile());
    if (filePath == rootPath) {
        return QString();
    }
    // cleanPath leaves "/" alone and strips every other trailing slash.
    const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    // An empty root would make the prefix "/", which every absolute path starts with, so it is
    // refused before the prefix is compared.
    if (rootPath.isEmpty() || !filePath.startsWith(prefix)) {
        return std::nullopt;
    }
    return filePath.mid(prefix.size());
}

QString outsideWorkspaceMessage(const QString& path) {
    return u'“' + path + QStringLiteral("” is outside the workspace folder.");
}

} // namespace quillet::app
