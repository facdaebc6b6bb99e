#include "sidebar/RenamePreview.h"

#include "support/PathExtension.h"

#include <algorithm>

namespace quillet::app {

QString RenamePreview::prefix(api::FfiDiffLineKind kind) {
    switch (kind) {
    case api::FfiDiffLineKind::delete_:
        return QStringLiteral("\u2212 ");
    case api::FfiDiffLineKind::insert:
        return QStringLiteral("+ ");
    case api::FfiDiffLineKind::equal:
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
            file.lines.push_back(Line{
                .kind = line.kind, .text = prefix(line.kind) + QString::fromStdString(line.text)});
        }
        preview.files.push_back(std::move(file));
    }
    return preview;
}

} // namespace quillet::app
