/*
 * Checks the text a user gets to see for an error against the text that goes to the logs. A table
 * pairs core errors with their exact messages; some pass the error's own text through, others
 * build a sentence around its values. Errors of other types fall back on their own description.
 */
#include "api/internal_error.h"
#include "api/types.h"
#include "support/UserMessage.h"

#include <QTest>
#include <filesystem>

using namespace quillet::app;
using quillet::api::FfiError;
using quillet::api::FfiInternalError;
// Makes the type known to Qt's metatype system, through which QTest's data table stores the values
// of a column.
Q_DECLARE_METATYPE(FfiError)

class UserMessageTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before coreErrors, matching the two by name, and then runs coreErrors once
    // for each row.
    void coreErrors_data() {
        QTest::addColumn<FfiError>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("io") << FfiError(FfiError::Io{"file already exists: /tmp/a.md"})
                            << "file already exists: /tmp/a.md";
        // An empty reason gives an empty message; no general wording takes its place.
        QTest::newRow("io, empty") << FfiError(FfiError::Io{""}) << "";
        QTest::newRow("encoding") << FfiError(FfiError::Encoding{"invalid UTF-16 at byte 7"})
                                  << "invalid UTF-16 at byte 7";
        QTest::newRow("read-only") << FfiError(FfiError::ReadOnly{}) << "The file is read-only.";
        QTest::newRow("not allowed") << FfiError(FfiError::NotAllowed{"/tmp/x.md"})
                                     << "Quillet isn’t allowed to write to /tmp/x.md.";
        QTest::newRow("not allowed, non-ASCII")
            << FfiError(FfiError::NotAllowed{"/tmp/Notizen/Übung.md"})
            << "Quillet isn’t allowed to write to /tmp/Notizen/Übung.md.";
        // The error carries a start and a length, while the message names start and end: 10 + 5 =
        // 15.
        QTest::newRow("out of bounds: the end, not the length")
            << FfiError(FfiError::OutOfBounds{10, 5})
            << "Edit range 10…15 is outside the document.";
        // The end is 1234567 + 1000 = 1235567, and neither number may get the thousands separators
        // a locale would add.
        QTest::newRow("out of bounds, no grouping")
            << FfiError(FfiError::OutOfBounds{1234567, 1000})
            << "Edit range 1234567…1235567 is outside the document.";
        // In 64 bits this sum would wrap round to 1. The message must give the true end, two above
        // the largest 64-bit value.
        QTest::newRow("out of bounds past 64 bits")
            << FfiError(FfiError::OutOfBounds{UINT64_MAX, 2})
            << "Edit range 18446744073709551615…18446744073709551617 is outside the document.";
        // Unlike the out of bounds rows, both numbers are shown as given: 7 is the end itself, not
        // a length to add to 3.
        QTest::newRow("overlap") << FfiError(FfiError::Overlap{3, 7})
                                 << "Overlapping edits at 3…7.";
        QTest::newRow("runtime") << FfiError(FfiError::Runtime{"runtime is shut down"})
                                 << "runtime is shut down";
        QTest::newRow("storage") << FfiError(FfiError::Storage{"database is locked"})
                                 << "database is locked";
        QTest::newRow("panic, no full stop")
            << FfiError(FfiError::Panic{"index out of range"})
            << "The editing engine hit an internal error: index out of range";
        QTest::newRow("internal") << FfiError(FfiError::Internal{"queue lock poisoned"})
                                  << "queue lock poisoned";
    }
    void coreErrors() {
        QFETCH(FfiError, error);
        QFETCH(QString, message);
        // The cast in the second comparison hides the static type, so userMessage has to recognise
        // the FfiError at run time to give the same sentence.
        QCOMPARE(userMessage(error), message);
        // Caught as any error, it reads the same.
        QCOMPARE(userMessage(static_cast<const std::exception&>(error)), message);
    }

    void otherErrorsShowTheirDescription() {
        const FfiInternalError internal(FfiInternalError::Kind::unexpectedStaleHandle);
        // The expected text is taken from the error itself, so the test holds whatever its
        // wording; for the standard library's exception below, that text is what().
        QCOMPARE(userMessage(internal), QString::fromStdString(internal.description()));
        const std::filesystem::filesystem_error fileSystem(
            "cannot copy", "/tmp/a", std::make_error_code(std::errc::permission_denied));
        QCOMPARE(userMessage(fileSystem), QString::fromUtf8(fileSystem.what()));
    }

    void logsCarryTheErrorsOwnText() {
        const FfiError error(FfiError::NotAllowed{"/tmp/x.md"});
        QCOMPARE(describe(error), QString::fromStdString(error.description()));
        // For this kind of error the user's sentence and the log's text differ, so a mix-up of the
        // two functions would show.
        QVERIFY(describe(error) != userMessage(error));
    }
};

QTEST_MAIN(UserMessageTest)
#include "user_message_test.moc"
