#include "FakeScheduler.h"
#include "app/CaretBlinkFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using quillet::app::CaretBlink;
using quillet::app::CaretBlinkFilter;
using quillet::app::FakeScheduler;

class CaretBlinkFilterTest : public QObject {
    Q_OBJECT
private slots:
    void aKeyAnywhereStartsTheBlinkThatAPauseStopped() {
        QApplication::setCursorFlashTime(1000);
        FakeScheduler scheduler;
        QLineEdit field;
        {
            CaretBlinkFilter filter(scheduler);
            scheduler.advance(CaretBlink::blinkFor);
            QCOMPARE(QApplication::cursorFlashTime(), 0);

            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&field, &key);
            QCOMPARE(QApplication::cursorFlashTime(), 1000);
            QCOMPARE(field.text(), QStringLiteral("a"));
            scheduler.advance(CaretBlink::blinkFor);
            QCOMPARE(QApplication::cursorFlashTime(), 0);
        }
        // Gone, it leaves the desktop's setting as it found it.
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }
};

QTEST_MAIN(CaretBlinkFilterTest)
#include "caret_blink_filter_test.moc"
