// The editor's colours, one table for the light and the dark appearance.
#pragma once

#include "api/types.h"

#include <QColor>
#include <QTextCharFormat>

namespace quillet::app {

struct BlockStyle;

// The colour of a token of the kind.
QColor tokenColor(api::FfiTokenKind kind, bool dark);
// Ordinary text.
QColor labelColor(bool dark);
// Text outside the caret's section in focus mode.
QColor dimmedTextColor(bool dark);
// The wavy underline of a misspelt word.
QColor misspellingColor(bool dark);

// How a painted stretch is drawn over the editor's text: its colour, the
// underline of a misspelling, and the system's monospaced family for code
// and list indents, whatever the typeface (the size stays the text's).
QTextCharFormat styleFormat(const BlockStyle& style, bool dark);

} // namespace quillet::app
