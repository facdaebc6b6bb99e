// One comparison of a tab's buffer with another text (its file on disk, or a
// given text) as the core's line hunks, and the restore of chosen hunks into
// the buffer through a core edit plan.
//
// The disk target's file is read once per computation and the buffer is
// diffed against that same text, so the hunks and a later restore always
// describe one text, even when the file changes in between.
#pragma once

#include "api/types.h"
#include "document/DiffLineKind.h"
#include "document/DocumentTab.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillet::app {

// One group of changed lines of a comparison, as the comparison shows it;
// line indexes count from 0.
struct DiffHunk {
    struct Line {
        DiffLineKind kind = DiffLineKind::unchanged;
        QString text;
        bool operator==(const Line&) const = default;
    };
    std::uint32_t id = 0;
    qint64 oldStart = 0;
    qint64 oldCount = 0;
    qint64 newStart = 0;
    qint64 newCount = 0;
    std::vector<Line> lines;

    bool operator==(const DiffHunk&) const = default;
};

class DiffSession : public QObject {
    Q_OBJECT
public:
    // What the buffer is compared with.
    struct Target {
        // The tab's file in its current state on disk.
        struct Disk {
            bool operator==(const Disk&) const = default;
        };
        // A given text, shown under its title.
        struct Text {
            std::string text;
            QString title;
            bool operator==(const Text&) const = default;
        };
        std::variant<Disk, Text> value;

        bool operator==(const Target&) const = default;
        // "disk", or the text's title.
        QString label() const;
    };

    DiffSession(QSharedPointer<DocumentTab> tab, Target target, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    const QSharedPointer<DocumentTab>& tab() const { return m_tab; }
    const Target& target() const { return m_target; }
    // The text the hunks were computed against, and the target of restores.
    const std::string& targetText() const { return m_targetText; }
    // The differences in document order.
    const std::vector<DiffHunk>& hunks() const { return m_hunks; }
    // The user text of the last failure.
    const std::optional<QString>& error() const { return m_error; }

    // Reads the target text and diffs the buffer against it. A failure is
    // logged and leaves no hunks and the error set.
    void compute();
    // Turns the chosen hunks of the buffer (all of them for an empty list)
    // back into the target's lines, then computes again. A failure is logged,
    // sets the error, keeps the hunks and returns false.
    bool restore(const std::vector<std::uint32_t>& hunkIDs);

    // "Replace buffer with" the target: restores every hunk. While the tab
    // holds unsaved edits it only asks first (replaceQuestionPending), since
    // the replace discards them. True when the buffer was replaced.
    bool replaceBuffer();
    // The question whether to discard the tab's unsaved edits is open.
    bool isReplaceQuestionPending() const { return m_replaceQuestionPending; }
    // The answers: replace (as restore() of every hunk), or keep the buffer.
    bool confirmReplaceBuffer();
    void cancelReplaceBuffer();

signals:
    void targetTextChanged();
    void hunksChanged();
    void errorChanged();
    void replaceQuestionPendingChanged();

private:
    std::string readTargetText() const;

    const QUuid m_id;
    const QSharedPointer<DocumentTab> m_tab;
    const Target m_target;
    std::string m_targetText;
    std::vector<DiffHunk> m_hunks;
    std::optional<QString> m_error;
    bool m_replaceQuestionPending = false;
};

} // namespace quillet::app
