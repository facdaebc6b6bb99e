/*
 * Works on paths as text, and asks the file system only where symbolic links are read or resolved.
 */
#include "support/FilePaths.h"

#include "support/PathExtension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace quillet::app {

QString canonicalPath(const QString& path) {
    // ".." is taken lexically first, as a standardised path has it.
    const QString standardized = QDir::cleanPath(QDir().absoluteFilePath(path));
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    // canonicalFilePath is empty for a missing file or a dangling link.
    return resolved.isEmpty() ? standardized : resolved;
}

QString fileName(const QString& path) {
    return lastPathComponent(path).toString();
}

std::optional<QString> linkTarget(const QString& path) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink(QFile::encodeName(path).toStdString(), error);
    // Also set when the path is missing or is no link.
    if (error) {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray::fromStdString(target.native()));
}

std::optional<QString> movedPath(const QString& path, const QString& from, const QString& to) {
    if (path == from) {
        return to;
    }
    // The slash keeps siblings out: with from /a/b, /a/bc does not match, while /a/b/c moved to /x
    // gives /x/c.
    if (path.startsWith(from + u'/')) {
        return to + path.mid(from.size());
    }
    return std::nullopt;
}

} // namespace quillet::app
