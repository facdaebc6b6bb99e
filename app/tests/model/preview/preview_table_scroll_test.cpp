#include "preview/PreviewTableScroll.h"

#include <QTest>

using quillet::app::PreviewTableScroll;
using quillet::app::sidewaysWheelDistance;

class PreviewTableScrollTest : public QObject {
    Q_OBJECT
private slots:
    void offsetsStayInsideTheirRange() {
        PreviewTableScroll scroll;
        QVERIFY(scroll.scrollBy(1, 50, 120));
        QVERIFY(scroll.scrollBy(1, 500, 120));
        QCOMPARE(scroll.offset(1), 120.0);
        QVERIFY(!scroll.scrollBy(1, 10, 120)); // at the end: nothing moves
        QCOMPARE(scroll.offset(2), 0.0);       // each table on its own
        QVERIFY(!scroll.scrollBy(2, -30, 80));
        QVERIFY(!scroll.scrollTo(3, 40, 0)); // a table that fits never moves

        QVERIFY(scroll.scrollTo(2, 60, 80));
        // The column widened: table 1 reaches less far, table 2 fits now.
        QVERIFY(scroll.clamp([](std::uint64_t id) { return id == 1 ? 70.0 : 0.0; }));
        QCOMPARE(scroll.offset(1), 70.0);
        QCOMPARE(scroll.offset(2), 0.0);
        QVERIFY(!scroll.clamp([](std::uint64_t) { return 70.0; }));
        QVERIFY(scroll.scrollBy(1, -100, 70));
        QVERIFY(scroll.isEmpty());
    }

    void sidewaysWheelDistance_data() {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("distance");
        QTest::newRow("plain vertical turn") << QPoint(0, -120) << QPoint() << false << 0.0;
        QTest::newRow("shift turns down: right") << QPoint(0, -120) << QPoint() << true << 60.0;
        QTest::newRow("shift turns up: left") << QPoint(0, 240) << QPoint() << true << -120.0;
        QTest::newRow("horizontal wheel") << QPoint(-120, 0) << QPoint() << false << 60.0;
        QTest::newRow("half a notch") << QPoint(-60, 0) << QPoint() << false << 30.0;
        QTest::newRow("swipe left, pixels as they are")
            << QPoint(-40, 0) << QPoint(-17, 0) << false << 17.0;
        QTest::newRow("vertical swipe") << QPoint(0, -40) << QPoint(0, -17) << false << 0.0;
        QTest::newRow("vertical swipe with shift")
            << QPoint(0, -40) << QPoint(0, -17) << true << 17.0;
    }
    void sidewaysWheelDistance() {
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        QFETCH(bool, shift);
        QFETCH(double, distance);
        QCOMPARE(quillet::app::sidewaysWheelDistance(angle, pixels, shift, 60), distance);
    }
};

QTEST_GUILESS_MAIN(PreviewTableScrollTest)
#include "preview_table_scroll_test.moc"
