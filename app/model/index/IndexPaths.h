// Paths of files inside the workspace folder as the index names them:
// relative to the folder, with "/" separators. An index database can travel
// inside the folder it describes, so what it answers is outside input: a view
// turns only plain relative paths into files to open.
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace quillet::app {

// Relative ("/" does not start it), not empty, and no component is "..".
bool isPlainIndexPath(QStringView path);

// The file at `path` inside the folder `root`, standardised; none without a
// root, none for an absolute path or one whose cleaned form leaves the folder
// ("../x.md", "a/../../x.md") and none for one that names the folder itself
// ("." or "a/..").
std::optional<QUrl> workspaceFileUrl(const std::optional<QUrl>& root, QStringView path);

// The index path of `file` inside the folder `root`: the components of the
// file's standardised path after all of the root's ("/" between them, the
// empty text for the root itself). None when the file's path does not begin
// with every component of the root's; a name that merely starts with the
// root's last component ("notes-old" beside "notes") is outside.
std::optional<QString> indexPathInside(const QUrl& root, const QUrl& file);

// "“path” is outside the workspace folder.", for a path refused above.
QString outsideWorkspaceMessage(const QString& path);

} // namespace quillet::app
