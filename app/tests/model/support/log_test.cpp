/*
 * Checks the log categories and the helpers that write failures and outcomes, by capturing what is
 * logged and comparing category, level and text. A capture has to exist before the logging it
 * should see. The lines are asked for by the start the categories share, which keeps messages of
 * Qt's own categories out of the comparison.
 */
#include "LogCapture.h"
#include "api/types.h"
#include "support/Log.h"

#include <QTest>

using namespace quillet::app;
using Line = LogCapture::Line;
using quillet::api::FfiError;

namespace {

// Counts how often its text is asked for. The counter is mutable because what() is const; a count
// still at zero shows that no message was put together.
struct CountingError : std::exception {
    mutable int descriptions = 0;
    const char* what() const noexcept override {
        ++descriptions;
        return "counted";
    }
};

} // namespace

class LogTest : public QObject {
    Q_OBJECT
private slots:
    void categoriesCarryTheirNames() {
        const QList<std::pair<const QLoggingCategory*, const char*>> categories = {
            {&Log::app(), "com.quillet.Quillet.app"},
            {&Log::documents(), "com.quillet.Quillet.documents"},
            {&Log::editor(), "com.quillet.Quillet.editor"},
            {&Log::divergence(), "com.quillet.Quillet.divergence"},
            {&Log::preview(), "com.quillet.Quillet.preview"},
            {&Log::exporting(), "com.quillet.Quillet.export"},
        };
        for (const auto& [category, name] : categories) {
            // For two C strings QCOMPARE compares the characters, not the addresses.
            QCOMPARE(category->categoryName(), name);
            QVERIFY(category->isInfoEnabled() && category->isCriticalEnabled());
            QVERIFY(!category->isDebugEnabled());
        }
    }

    void failuresAtErrorLevelOutcomesAtInfo() {
        LogCapture capture;
        // The quotes and the space in the path must come out as they went in, without the escaping
        // QDebug applies to a QString by default.
        Log::failed(Log::documents(), u"save", u"Permission denied: \"/tmp/a b.md\"");
        Log::outcome(Log::exporting(), u"print cancelled");
        qCCritical(Log::divergence) << "editor and core diverged; re-syncing from core";
        qCDebug(Log::editor) << "debug output is off";
        QCOMPARE(capture.lines(u"com.quillet."),
                 QList<Line>({
                     {"com.quillet.Quillet.documents", QtCriticalMsg,
                      "save failed: Permission denied: \"/tmp/a b.md\""},
                     {"com.quillet.Quillet.export", QtInfoMsg, "print cancelled"},
                     {"com.quillet.Quillet.divergence", QtCriticalMsg,
                      "editor and core diverged; re-syncing from core"},
                 }));
    }

    void failuresOfErrorsCarryTheirDescription() {
        LogCapture capture;
        const FfiError error(FfiError::Io{"No such file"});
        Log::failed(Log::documents(), u"open", error);
        QCOMPARE(capture.lines(u"com.quillet."),
                 QList<Line>({{"com.quillet.Quillet.documents", QtCriticalMsg,
                               "open failed: " + QString::fromStdString(error.description())}}));
    }

    void aDisabledLevelDoesNoWork() {
        // Filter rules hold for the whole process. They are cleared again before the first check,
        // because a failing check returns at once and would leave the rule on for the tests that
        // follow.
        QLoggingCategory::setFilterRules(
            QStringLiteral("com.quillet.Quillet.preview.critical=false"));
        LogCapture capture;
        const CountingError error;
        Log::failed(Log::preview(), u"preview load", error);
        Log::failed(Log::preview(), u"preview load", u"gone");
        // The counterpart to the two silent calls: its line shows that the capture works and that
        // the rule reaches the preview category alone.
        Log::failed(Log::app(), u"runtime start", u"no threads");
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(error.descriptions, 0);
        QCOMPARE(capture.lines(u"com.quillet."),
                 QList<Line>({{"com.quillet.Quillet.app", QtCriticalMsg,
                               "runtime start failed: no threads"}}));
    }

    void capturesNestAndRestore() {
        LogCapture outer;
        {
            // While inner lives it takes the messages, and its end hands them back to outer. Outer
            // therefore ends with 1 line, the one logged after the block, and not 2.
            LogCapture inner;
            Log::outcome(Log::app(), u"diagnostics exported");
            QCOMPARE(inner.lines(u"com.quillet.").size(), 1);
        }
        Log::outcome(Log::app(), u"diagnostics exported");
        QCOMPARE(outer.lines(u"com.quillet.").size(), 1);
    }
};

QTEST_MAIN(LogTest)
#include "log_test.moc"
