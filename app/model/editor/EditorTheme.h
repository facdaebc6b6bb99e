// The editor's colours, one table for the light and the dark appearance.
#pragma once

#include "api/types.h"

#include <QColor>

namespace quillet::app {

// The colour of a token of the kind.
QColor tokenColor(api::FfiTokenKind kind, bool dark);
// Ordinary text.
QColor labelColor(bool dark);
// Text outside the caret's section in focus mode.
QColor dimmedTextColor(bool dark);
// The wavy underline of a misspelt word.
QColor misspellingColor(bool dark);

} // namespace quillet::app
