/*
 * Turns a snapshot of a tab's state into the status bar's short texts and into one spoken summary.
 * The summary is put together from the same text functions as the bar, except for the caret
 * position, which it words in full, so a changed wording shows up in both.
 */
#include "workspace/StatusBarText.h"

#include "document/DocumentTab.h"

namespace quillet::app {

// Filled by position, so the order must follow the fields' declaration; line and column share a
// type, and swapping them would still compile.
StatusBarValues StatusBarValues::of(const DocumentTab& tab) {
    return {tab.cursorLine(), tab.cursorColumn(),        tab.wordCount(), tab.lineEnding(),
            tab.encoding(),   tab.needsLongLineNotice(), tab.isDirty(),   tab.diskState()};
}

QString caretText(std::uint64_t line, std::uint64_t column) {
    return QStringLiteral("Ln %1, Col %2").arg(QString::number(line), QString::number(column));
}

QString wordCountText(std::uint64_t words) {
    return QString::number(words) + QStringLiteral(" words");
}

QString lineEndingText(api::FfiLineEnding ending) {
    switch (ending) {
    case api::FfiLineEnding::crlf:
        return QStringLiteral("CRLF");
    case api::FfiLineEnding::cr:
        return QStringLiteral("CR");
    // Leaves the switch for the shared return, which also gives any value without a case of its
    // own a text.
    case api::FfiLineEnding::lf:
        break;
    }
    return QStringLiteral("LF");
}

QString encodingText(api::FfiDocumentEncoding encoding) {
    switch (encoding) {
    case api::FfiDocumentEncoding::utf8Bom:
        return QStringLiteral("UTF-8 BOM");
    case api::FfiDocumentEncoding::utf16Le:
        return QStringLiteral("UTF-16 LE");
    case api::FfiDocumentEncoding::utf16Be:
        return QStringLiteral("UTF-16 BE");
    case api::FfiDocumentEncoding::utf8:
        break;
    }
    return QStringLiteral("UTF-8");
}

QString saveStateText(bool dirty) {
    return dirty ? QStringLiteral("Edited") : QStringLiteral("Saved");
}

// The disk state is looked at only for a clean tab: a dirty tab whose file is gone reads "Edited",
// a clean one "Deleted on disk".
QString saveStateText(bool dirty, DiskState disk) {
    if (dirty) {
        return saveStateText(true);
    }
    switch (disk) {
    case DiskState::changed:
        return QStringLiteral("Changed on disk");
    case DiskState::gone:
        return QStringLiteral("Deleted on disk");
    case DiskState::matches:
        break;
    }
    return saveStateText(false);
}

QString statusAccessibilitySummary(const StatusBarValues& values) {
    QStringList parts{
        QStringLiteral("Line %1, column %2")
            .arg(QString::number(values.line), QString::number(values.column)),
        wordCountText(values.words),
        lineEndingText(values.lineEnding) + QStringLiteral(" line endings"),
        encodingText(values.encoding) + QStringLiteral(" encoding"),
    };
    // Added only while the notice is on, so the number of parts varies and the separators are left
    // to the final join.
    if (values.longLines) {
        parts << longLinesText;
    }
    parts << saveStateText(values.dirty, values.disk);
    return parts.join(QStringLiteral(", "));
}

} // namespace quillet::app
