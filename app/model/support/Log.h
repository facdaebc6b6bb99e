// The interface's six logging categories, "com.quillet.Quillet.<name>", and
// the two forms of a log line. Failures are logged at error level (critical
// in Qt's terms) as "<step> failed: <description>", where the description is
// the error's own text, not the text shown to the user; outcomes that are no
// failure but worth keeping are logged at info level as a short lower-case
// phrase. Debug output is off in every category.
#pragma once

#include <QLoggingCategory>
#include <QStringView>
#include <exception>

namespace quillet::app::Log {

// Start-up of the core, the diagnostics report.
Q_DECLARE_LOGGING_CATEGORY(app)
// Opening, saving, the folder index, compare with disk, making files writable.
Q_DECLARE_LOGGING_CATEGORY(documents)
// The editor's traffic with the core: edits, plans, highlighting, images,
// checkboxes.
Q_DECLARE_LOGGING_CATEGORY(editor)
// The check that the editor's text and the core's text agree.
Q_DECLARE_LOGGING_CATEGORY(divergence)
// Loading the preview.
Q_DECLARE_LOGGING_CATEGORY(preview)
// HTML export and printing; the category is named "export", a C++ keyword.
Q_DECLARE_LOGGING_CATEGORY(exporting)

// "<step> failed: <description>" at error level.
void failed(const QLoggingCategory& category, QStringView step, QStringView description);
// The same with the error's description, which is only made when the line is
// written.
void failed(const QLoggingCategory& category, QStringView step, const std::exception& error);
// A phrase such as "print cancelled" at info level.
void outcome(const QLoggingCategory& category, QStringView phrase);

} // namespace quillet::app::Log
