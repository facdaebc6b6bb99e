// What the rename preview sheet shows of a pending rename: its title, the
// target line and, per file whose links the rename rewrites, the file's
// path and the first lines of its preview, each with the prefix of its kind
// and, on a changed line, where the rename changes it, and the files whose
// links it cannot update. The plan's moves are not listed.
#pragma once

#include "document/DiffLineKind.h"
#include "workspace/WorkspaceValues.h"

#include <QString>
#include <cstddef>
#include <vector>

namespace quillet::app {

struct RenamePreview {
    // More preview lines of one file are left out.
    static constexpr std::size_t linesPerFile = 12;

    struct Line {
        DiffLineKind kind = DiffLineKind::unchanged;
        QString text; // the kind's prefix and the line
        // The part of `text` that differs from the line it replaces (a
        // removed line) or that replaces it (an added one); empty for an
        // unchanged line.
        qsizetype changeStart = 0;
        qsizetype changeEnd = 0;

        bool operator==(const Line&) const = default;

        // The text in at most `characters` characters: whole when it fits;
        // otherwise the part around the change (a line's start when it has
        // none) with "…" on each side cut, after the kind's prefix.
        QString shown(qsizetype characters) const;
    };
    struct File {
        QString path;
        std::vector<Line> lines;

        bool operator==(const File&) const = default;
    };

    QString title;  // Rename “old.md”?
    QString target; // → notes/new.md
    std::vector<File> files;
    // The files linking to the moved ones whose links the rename cannot
    // update, named in one sentence each for files that are not UTF-8 and
    // for wiki links that cannot hold the new name; empty when there are
    // none.
    QString unreadable;
    QString unwritable;
    // The new path hides the file (a name starting with a dot): it leaves
    // the index and the file list; empty otherwise.
    QString hidden;

    static inline const QString caption = QStringLiteral("Link updates");
    static inline const QString noLinks = QStringLiteral("No inbound links to update.");

    static RenamePreview of(const PendingRename& pending);
    // "  ", "− " (a minus sign) or "+ ".
    static QString prefix(DiffLineKind kind);
};

} // namespace quillet::app
