#include "sidebar/RenamePreview.h"

#include "support/PathExtension.h"

#include <QStringList>
#include <algorithm>

namespace quillet::app {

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
        QStringList names;
        for (const std::string& path : pending.plan.unreadable) {
            names.append(QString::fromStdString(path));
        }
        preview.unreadable =
            QStringLiteral("Links can’t be updated in files that are not UTF-8 text: ") +
            names.join(QStringLiteral(", ")) + u'.';
    }
    return preview;
}

} // namespace quillet::app
