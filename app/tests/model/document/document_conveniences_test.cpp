#include "client/testing/recording_fakes.h"
#include "document/DocumentConveniences.h"

#include <QTest>

using quillet::api::FfiBulletStyle;
using quillet::api::FfiLineEnding;
using quillet::api::testing::RecordingFfiDocument;

class DocumentConveniencesTest : public QObject {
    Q_OBJECT
private slots:
    void fullTextSlicesTheWholeDocument() {
        RecordingFfiDocument document;
        document.lenUtf16Script.then(0).then(12);
        document.onSlice = [](auto start, auto end) { return std::string(end - start, 'x'); };
        QCOMPARE(quillet::app::fullText(document), std::string());
        QCOMPARE(quillet::app::fullText(document), std::string(12, 'x'));
        QCOMPARE(document.sliceCalls.front().start, std::uint64_t{0});
        QCOMPARE(document.sliceCalls.front().end, std::uint64_t{0});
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
