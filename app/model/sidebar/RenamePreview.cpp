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

namespace {

constexpr qsizetype prefixLength = 2;
// How far a cut line's window moves on to start at a word.
constexpr qsizetype wordReach = 8;

// Marks in a run of removed lines and the added lines after it the part of
// each pair that differs: what lies between their common start and end.
void markChanges(std::vector<RenamePreview::Line>& lines) {
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::size_t removedStart = i;
        while (i < lines.size() && lines[i].kind == DiffLineKind::removed) {
            ++i;
        }
        const std::size_t addedStart = i;
        while (i < lines.size() && lines[i].kind == DiffLineKind::added) {
            ++i;
        }
        if (i == removedStart) {
            ++i;
            continue;
        }
        for (std::size_t k = removedStart; k < i; ++k) {
            lines[k].changeStart = prefixLength;
            lines[k].changeEnd = lines[k].text.size();
        }
        const std::size_t pairs = std::min(addedStart - removedStart, i - addedStart);
        for (std::size_t k = 0; k < pairs; ++k) {
            RenamePreview::Line& removed = lines[removedStart + k];
            RenamePreview::Line& added = lines[addedStart + k];
            const QStringView before = QStringView(removed.text).mid(prefixLength);
            const QStringView after = QStringView(added.text).mid(prefixLength);
            qsizetype head = 0;
            while (head < before.size() && head < after.size() && before[head] == after[head]) {
                ++head;
            }
            qsizetype tail = 0;
            while (tail < before.size() - head && tail < after.size() - head &&
                   before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
                ++tail;
            }
            removed.changeStart = prefixLength + head;
            removed.changeEnd = prefixLength + before.size() - tail;
            added.changeStart = prefixLength + head;
            added.changeEnd = prefixLength + after.size() - tail;
        }
    }
}

} // namespace

QString RenamePreview::Line::shown(qsizetype characters) const {
    if (text.size() <= characters) {
        return text;
    }
    const QString prefix = text.left(prefixLength);
    const QString content = text.mid(prefixLength);
    const qsizetype room = characters - prefixLength;
    if (room < 3) {
        return text.left(std::max<qsizetype>(characters, 0));
    }
    const qsizetype start = std::max<qsizetype>(changeStart - prefixLength, 0);
    // A window with "…" on both sides, the change a third of the way in, so
    // a removed line and the added one, alike before their change, are cut
    // alike; from the start of a word when one starts just before.
    const qsizetype window = room - 2;
    qsizetype from = std::clamp<qsizetype>(start - window / 3, 0, content.size() - window);
    if (const qsizetype space = content.indexOf(u' ', from);
        from > 0 && space >= 0 && space < start && space + 1 - from <= wordReach) {
        from = space + 1;
    }
    if (from == 0) {
        return prefix + content.left(room - 1) + u'…';
    }
    if (from + window >= content.size()) {
        // The line's end, from a word when one starts just after the cut.
        qsizetype tail = content.size() - (room - 1);
        if (const qsizetype space = content.indexOf(u' ', tail);
            space >= 0 && space < start && space + 1 - tail <= wordReach) {
            tail = space + 1;
        }
        return prefix + u'…' + content.mid(tail);
    }
    return prefix + u'…' + content.mid(from, window) + u'…';
}

RenamePreview RenamePreview::of(const PendingRename& pending) {
    RenamePreview preview;
    preview.title = QStringLiteral("Rename “") + lastPathComponent(pending.oldPath).toString() +
                    QStringLiteral("”?");
    preview.target = QStringLiteral("→ ") + pending.newPath;
    for (const api::FfiFileEdit& edit : pending.plan.fileEdits) {
        File file{.path = QString::fromStdString(edit.path), .lines = {}};
        // Every line first: a pair of changed lines may straddle the cut.
        for (const api::FfiDiffLine& line : edit.preview) {
            const DiffLineKind kind = diffLineKind(line.kind);
            file.lines.push_back(
                Line{.kind = kind, .text = prefix(kind) + QString::fromStdString(line.text)});
        }
        markChanges(file.lines);
        if (file.lines.size() > linesPerFile) {
            file.lines.resize(linesPerFile);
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
