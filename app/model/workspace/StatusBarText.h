// The texts of a window's status bar for its active tab, and the one
// sentence that stands for the whole bar in accessibility. Numbers are plain
// decimal digits, never grouped by the locale.
#pragma once

#include "api/types.h"
#include "document/DocumentTab.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace quillet::app {

struct StatusBarValues {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t words = 0;
    api::FfiLineEnding lineEnding = api::FfiLineEnding::lf;
    api::FfiDocumentEncoding encoding = api::FfiDocumentEncoding::utf8;
    bool longLines = false;
    bool dirty = false;
    DiskState disk = DiskState::matches;

    static StatusBarValues of(const DocumentTab& tab);
};

QString caretText(std::uint64_t line, std::uint64_t column); // "Ln 3, Col 7"
QString wordCountText(std::uint64_t words);                  // "120 words", also "1 words"
QString lineEndingText(api::FfiLineEnding ending);           // "LF", "CRLF", "CR"
QString encodingText(api::FfiDocumentEncoding encoding);     // "UTF-8", "UTF-16 LE"...
inline const QString longLinesText = QStringLiteral("Long lines");
QString saveStateText(bool dirty); // "Edited" or "Saved"
// Unsaved changes come first; a clean tab whose file another program changed
// or deleted says so ("Changed on disk", "Deleted on disk").
QString saveStateText(bool dirty, DiskState disk);

// "Line 3, column 7, 120 words, LF line endings, UTF-8 encoding, Saved",
// with "Long lines" before the save state while the notice is on.
QString statusAccessibilitySummary(const StatusBarValues& values);

} // namespace quillet::app

namespace quillet::app {

// The separators between the items: the primary colour at this opacity.
constexpr double statusSeparatorOpacity(bool increasedContrast) {
    return increasedContrast ? 0.3 : 0.1;
}

} // namespace quillet::app
