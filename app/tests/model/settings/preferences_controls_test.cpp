#include "settings/PreferencesControls.h"

#include <QTest>

using namespace quillet::app;

class PreferencesControlsTest : public QObject {
    Q_OBJECT
private slots:
    void valueTexts_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole points") << pointsText(13) << "13 pt";
        QTest::newRow("fraction truncated") << pointsText(13.99) << "13 pt";
        QTest::newRow("no grouping") << pointsText(1280) << "1280 pt";
        QTest::newRow("off the slider's steps") << pointsText(730) << "730 pt";
        QTest::newRow("seconds") << secondsText(5) << "5 s";
        QTest::newRow("seconds truncated") << secondsText(59.9) << "59 s";
        QTest::newRow("line height") << lineHeightText(1.5) << "1.5×";
        QTest::newRow("line height whole") << lineHeightText(2) << "2.0×";
        QTest::newRow("line height rounded") << lineHeightText(1.26) << "1.3×";
    }
    void valueTexts() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    void slidersStepWithinTheirRanges() {
        QCOMPARE(lineHeightSlider.lastPosition(), 12);
        QCOMPARE(lineHeightSlider.value(0), 1.0);
        QCOMPARE(lineHeightSlider.value(3), 1.3);
        QCOMPARE(lineHeightSlider.value(12), 2.2);
        QCOMPARE(lineHeightSlider.value(13), 2.2);
        QCOMPARE(lineHeightSlider.value(-1), 1.0);
        QCOMPARE(lineHeightSlider.position(1.5), 5);
        QCOMPARE(lineHeightSlider.position(9), 12);

        QCOMPARE(measureSlider.lastPosition(), 40);
        QCOMPARE(measureSlider.position(720), 12);
        QCOMPARE(measureSlider.position(730), 13); // nearest step; the text keeps 730
        QCOMPARE(measureSlider.position(100), 0);
        QCOMPARE(measureSlider.value(40), 1280.0);
        for (int position = 0; position <= measureSlider.lastPosition(); ++position) {
            QCOMPARE(measureSlider.position(measureSlider.value(position)), position);
        }
    }
};

QTEST_MAIN(PreferencesControlsTest)
#include "preferences_controls_test.moc"
