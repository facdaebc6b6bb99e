/*
 * Checks the helpers that read a document's full text, find the lines that differ between two
 * texts, and gather edit settings. A recording fake plays the core document: scripts queue its
 * answers and call lists keep what it was asked. The replacement cases are data rows, and each
 * result is applied back to the old text to show that it yields the wanted one.
 */
#include "client/testing/recording_fakes.h"
#include "document/DocumentConveniences.h"

#include <QTest>

using quillet::api::FfiBulletStyle;
using quillet::api::FfiLineEnding;
using quillet::api::testing::RecordingFfiDocument;
using namespace Qt::StringLiterals;

class DocumentConveniencesTest : public QObject {
    Q_OBJECT
private slots:
    void fullTextSlicesTheWholeDocument() {
        RecordingFfiDocument document;
        document.lenUtf16Script.then(0).then(12);
        document.onSlice = [](auto start, auto end) { return std::string(end - start, 'x'); };
        QCOMPARE(quillet::app::fullText(document), std::string());
        QCOMPARE(quillet::app::fullText(document), std::string(12, 'x'));
        // front() is the call made for the empty document, so a length of 0 still asks for the
        // slice from 0 to 0.
        QCOMPARE(document.sliceCalls.front().start, std::uint64_t{0});
        QCOMPARE(document.sliceCalls.front().end, std::uint64_t{0});
    }

    void aReplacementLeavesOutTheLinesBothTextsShare_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        // Offsets point into the current text: the shared "a\n" fills units 0 to 2 and "c\n" the
        // last 2 of 6, which leaves 2 to 4.
        QTest::newRow("a line between") << u"a\nb\nc\n"_s << u"a\nB\nc\n"_s << 2 << 4 << u"B\n"_s;
        QTest::newRow("nothing shared") << u"x\n"_s << u"y\n"_s << 0 << 2 << u"y\n"_s;
        QTest::newRow("crlf lines")
            << u"a\r\nb\r\nc\r\n"_s << u"a\r\nX\r\nc\r\n"_s << 3 << 6 << u"X\r\n"_s;
        QTest::newRow("lone cr breaks are not cut")
            << u"a\rb\r"_s << u"a\rc\r"_s << 0 << 4 << u"a\rc\r"_s;
        // The first two lines take 2 and 3 UTF-16 units, hence 5. Counted in UTF-8 bytes they
        // would take 3 and 5, so a byte offset would give 8.
        QTest::newRow("offsets in utf-16 units")
            << u"\u00e9\n\U0001F600\nz\n"_s << u"\u00e9\n\U0001F600\ny\n"_s << 5 << 7 << u"y\n"_s;
        QTest::newRow("typed onto the last line")
            << u"a\nb"_s << u"a\nbkept"_s << 2 << 3 << u"bkept"_s;
        // Lines are compared whole: the "b\n" that both endings share is still replaced.
        QTest::newRow("a changed line start") << u"a\nb\n"_s << u"a\nxb\n"_s << 2 << 4 << u"xb\n"_s;
        // Both current lines match from the front, so none is left to match from the back and the
        // range is the empty one at 4.
        QTest::newRow("a repeated line added")
            << u"a\na\n"_s << u"a\na\na\n"_s << 4 << 4 << u"a\n"_s;
        QTest::newRow("the same text") << u"a\n"_s << u"a\n"_s << 2 << 2 << QString();
        QTest::newRow("from nothing") << QString() << u"a\n"_s << 0 << 0 << u"a\n"_s;
        const QString lines = u"line\n"_s.repeated(2000);
        QTest::newRow("blocks of shared lines around")
            << lines + u"old\n"_s + lines << lines + u"new\n"_s + lines << 10000 << 10004
            << u"new\n"_s;
        QTest::newRow("to nothing") << u"a\nb\n"_s << QString() << 0 << 4 << QString();
    }
    void aReplacementLeavesOutTheLinesBothTextsShare() {
        QFETCH(QString, current);
        QFETCH(QString, wanted);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, text);
        const quillet::api::FfiReplacement replacement = quillet::app::replacementBetween(
            current.toStdString(), std::uint64_t(current.size()), wanted.toStdString());
        QCOMPARE(replacement.start, std::uint64_t(start));
        QCOMPARE(replacement.end, std::uint64_t(end));
        QCOMPARE(QString::fromStdString(replacement.text), text);
        // This changes current, so it has to come after the checks that use the original text.
        QCOMPARE(current.replace(start, end - start, text), wanted);
    }

    void editSettingsTakeTheDocumentsLineEnding() {
        RecordingFfiDocument document;
        document.lineEndingScript.then(FfiLineEnding::crlf);
        const auto settings = quillet::app::editSettings(document, false, 2, FfiBulletStyle::dash);
        QCOMPARE(settings.dominantEnding, FfiLineEnding::crlf);
        QVERIFY(!settings.smartEnabled);
        QCOMPARE(settings.indentWidth, std::uint8_t{2});
        QCOMPARE(settings.markerStyle, FfiBulletStyle::dash);
    }
};

QTEST_GUILESS_MAIN(DocumentConveniencesTest)
#include "document_conveniences_test.moc"
