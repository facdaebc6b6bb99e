/*
 * Defines the logging categories and writes the two line forms to them; the failure overload for
 * exceptions turns the error into text and hands it to the other.
 */
#include "support/Log.h"

#include "support/UserMessage.h"

namespace quillet::app::Log {

// QtInfoMsg is the lowest level on by default; logging rules can override it.
Q_LOGGING_CATEGORY(app, "com.quillet.Quillet.app", QtInfoMsg)
Q_LOGGING_CATEGORY(documents, "com.quillet.Quillet.documents", QtInfoMsg)
Q_LOGGING_CATEGORY(editor, "com.quillet.Quillet.editor", QtInfoMsg)
Q_LOGGING_CATEGORY(divergence, "com.quillet.Quillet.divergence", QtInfoMsg)
Q_LOGGING_CATEGORY(preview, "com.quillet.Quillet.preview", QtInfoMsg)
Q_LOGGING_CATEGORY(exporting, "com.quillet.Quillet.export", QtInfoMsg)

void failed(const QLoggingCategory& category, QStringView step, QStringView description) {
    // QDebug would otherwise quote the strings and put spaces between the parts.
    qCCritical(category).noquote().nospace() << step << " failed: " << description;
}

void failed(const QLoggingCategory& category, QStringView step, const std::exception& error) {
    if (category.isCriticalEnabled()) {
        failed(category, step, describe(error));
    }
}

void outcome(const QLoggingCategory& category, QStringView phrase) {
    qCInfo(category).noquote() << phrase;
}

} // namespace quillet::app::Log
