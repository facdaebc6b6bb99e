// The one sentence a user sees for an error (the message of an alert, the
// text of a notice or of the start-up failure screen), and the error's own
// text for log lines.
#pragma once

#include <QString>
#include <exception>

namespace quillet::api {
struct FfiError;
}

namespace quillet::app {

// The core's errors by case, with their payloads put in; the core's own
// messages are shown unchanged.
QString userMessage(const api::FfiError& error);
// Any error: the core's by case as above, every other (the client's internal
// errors among them) by its own description.
QString userMessage(const std::exception& error);

// “name” could not be found: a file or folder asked for is not there.
QString notFoundMessage(const QString& name);

// The error's description as logs carry it ("<step> failed: <description>"),
// not the user text.
QString describe(const std::exception& error);

} // namespace quillet::app
