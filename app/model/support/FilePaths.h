// Paths as the models compare and name them: two spellings of one file or
// folder (a trailing slash, "." or ".." components, a symbolic link) give one
// text.
#pragma once

#include <QString>
#include <optional>

namespace quillet::app {

// The absolute path without "." or ".." components or a trailing slash, with
// symbolic links resolved; only standardised when it does not exist.
QString canonicalPath(const QString& path);

// The last component of a path, as messages name the file.
QString fileName(const QString& path);

// What the link at the path points to, as the link says it; nothing when
// the path is not a link.
std::optional<QString> linkTarget(const QString& path);

// Where `path` is once the file or folder at `from` moved to `to`: `to` for
// `from` itself, the same place under `to` for what lay inside it; nothing
// for a path the move left alone.
std::optional<QString> movedPath(const QString& path, const QString& from, const QString& to);

} // namespace quillet::app
