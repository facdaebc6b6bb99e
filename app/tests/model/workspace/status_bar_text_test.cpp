// The status bar's texts and its accessibility sentence.
#include "workspace/StatusBarText.h"

#include <QTest>

using namespace quillet::app;
using quillet::api::FfiDocumentEncoding;
using quillet::api::FfiLineEnding;

// Lets QTest::addColumn and QFETCH carry the struct as a table column. The macro specializes a Qt
// template, so it has to stand outside any namespace and before the first use as a column.
Q_DECLARE_METATYPE(StatusBarValues)

class StatusBarTextTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this function with texts() by the _data suffix and runs that test once per
    // row. The text functions are called while the table is being built, so the test itself just
    // compares two strings.
    void texts_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty file caret") << caretText(1, 1) << "Ln 1, Col 1";
        // Digits stay plain: a locale's grouping would turn 12345 into something like 12,345 and
        // fail this row.
        QTest::newRow("caret without grouping") << caretText(12345, 1001) << "Ln 12345, Col 1001";
        QTest::newRow("no words") << wordCountText(0) << "0 words";
        // There is no singular form; the summary below expects "1 words" too.
        QTest::newRow("one word keeps the plural") << wordCountText(1) << "1 words";
        QTest::newRow("thousands without grouping") << wordCountText(1234567) << "1234567 words";
        QTest::newRow("lf") << lineEndingText(FfiLineEnding::lf) << "LF";
        QTest::newRow("crlf") << lineEndingText(FfiLineEnding::crlf) << "CRLF";
        QTest::newRow("cr") << lineEndingText(FfiLineEnding::cr) << "CR";
        QTest::newRow("utf8") << encodingText(FfiDocumentEncoding::utf8) << "UTF-8";
        QTest::newRow("utf8 bom") << encodingText(FfiDocumentEncoding::utf8Bom) << "UTF-8 BOM";
        QTest::newRow("utf16 le") << encodingText(FfiDocumentEncoding::utf16Le) << "UTF-16 LE";
        QTest::newRow("utf16 be") << encodingText(FfiDocumentEncoding::utf16Be) << "UTF-16 BE";
        QTest::newRow("saved") << saveStateText(false) << "Saved";
        QTest::newRow("edited") << saveStateText(true) << "Edited";
    }
    void texts() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // The expected strings fix the order of the sentence: line, column, words, line ending,
    // encoding, then the save state. They spell out "Line" and "column" where the visible caret
    // text has "Ln" and "Col".
    void summary_data() {
        QTest::addColumn<StatusBarValues>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved utf-8")
            << StatusBarValues{3,     7,    120, FfiLineEnding::lf, FfiDocumentEncoding::utf8,
                               false, false}
            << "Line 3, column 7, 120 words, LF line endings, UTF-8 encoding, Saved";
        // With both flags true the sentence gains "Long lines" and ends in "Edited". With both
        // false, as in the other rows, the long lines part is left out entirely, with no empty
        // item between the commas.
        QTest::newRow("long lines before the save state")
            << StatusBarValues{1,    1,   1, FfiLineEnding::crlf, FfiDocumentEncoding::utf16Be,
                               true, true}
            << "Line 1, column 1, 1 words, CRLF line endings, UTF-16 BE encoding, Long lines, "
               "Edited";
        QTest::newRow("plain digits")
            << StatusBarValues{1000,  2000, 3000, FfiLineEnding::cr, FfiDocumentEncoding::utf8Bom,
                               false, false}
            << "Line 1000, column 2000, 3000 words, CR line endings, UTF-8 BOM encoding, Saved";
    }
    void summary() {
        QFETCH(StatusBarValues, values);
        QFETCH(QString, expected);
        // Unlike in texts(), the tested function runs here, so the table holds raw values and a
        // failure is reported under its row's name.
        QCOMPARE(statusAccessibilitySummary(values), expected);
    }
};

QTEST_MAIN(StatusBarTextTest)
#include "status_bar_text_test.moc"
