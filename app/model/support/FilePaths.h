// Paths as the models compare them: two spellings of one file or folder
// (a trailing slash, "." or ".." components, a symbolic link) give one text.
#pragma once

#include <QString>

namespace quillet::app {

// The absolute path without "." or ".." components or a trailing slash, with
// symbolic links resolved; only standardised when it does not exist.
QString canonicalPath(const QString& path);

} // namespace quillet::app
