#include "sidebar/RenamePreview.h"

#include "support/PathExtension.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace quillet::app {
namespace {

// "a.md, sub/b.md."
QString listed(const std::vector<std::string>& paths) {
    QStringList names;
    for (const std::string& path : paths) {
        names.append(QString::fromStdString(path));
    }
    return names.join(QStringLiteral(", ")) + u'.';
}

// The first part of a workspace-relative path that starts with a dot: the
// workspace leaves such files and folders out.
std::optional<QString> firstHiddenName(const QString& path) {
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part.startsWith(u'.') && part != u"." && part != u"..") {
            return part;
        }
    }
    return std::nullopt;
}

} // namespace

QString RenamePreview::prefix(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::removed:
        return QStringLiteral("\u2212 ");
    case DiffLineKind::added:
        return QStringLiteral("+ ");
    case DiffLineKind::unchanged:
        break;
    }
    return QStringLiteral("  ");
}

RenamePreview RenamePreview::of(const PendingRename& pending) {
    RenamePreview preview;
    preview.title = QStringLiteral("Rename “") + lastPathComponent(pending.oldPath).toString() +
                    QStringLiteral("”?");
    preview.target = QStringLiteral("→ ") + pending.newPath;
    for (const api::FfiFileEdit& edit : pending.plan.fileEdits) {
        File file{.path = QString::fromStdString(edit.path), .lines = {}};
        const std::size_t shown = std::min(edit.preview.size(), linesPerFile);
        for (std::size_t i = 0; i < shown; ++i) {
            const api::FfiDiffLine& line = edit.preview[i];
            const DiffLineKind kind = diffLineKind(line.kind);
            file.lines.push_back(
                Line{.kind = kind, .text = prefix(kind) + QString::fromStdString(line.text)});
        }
        preview.files.push_back(std::move(file));
    }
    if (!pending.plan.unreadable.empty()) {
        preview.unreadable =
            QStringLiteral("Links can’t be updated in files that are not UTF-8 text: ") +
            listed(pending.plan.unreadable);
    }
    if (!pending.plan.unwritable.empty()) {
        preview.unwritable = QStringLiteral("A [[…]] link can’t hold “|”, “]” or “#”, so the "
                                            "[[…]] links to this note stay as they are in: ") +
                             listed(pending.plan.unwritable);
    }
    if (const auto hiddenName = firstHiddenName(pending.newPath);
        hiddenName && !firstHiddenName(pending.oldPath)) {
        preview.hidden = QStringLiteral("“") + *hiddenName +
                         QStringLiteral("” starts with a dot: hidden names are left out of the "
                                        "index and the file list, so it will leave both.");
    }
    return preview;
}

} // namespace quillet::app
