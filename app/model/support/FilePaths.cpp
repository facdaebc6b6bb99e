#include "support/FilePaths.h"

#include <QDir>
#include <QFileInfo>

namespace quillet::app {

QString canonicalPath(const QString& path) {
    // ".." is taken lexically first, as a standardised path has it.
    const QString standardized = QDir::cleanPath(QDir().absoluteFilePath(path));
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    return resolved.isEmpty() ? standardized : resolved;
}

} // namespace quillet::app
