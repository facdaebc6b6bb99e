/*
 * Drives a CaretBlink on a FakeScheduler's clock, so the exact millisecond at which blinking stops
 * can be checked without real waiting.
 */
#include "FakeScheduler.h"
#include "support/CaretBlink.h"

#include <QTest>
#include <vector>

using namespace std::chrono_literals;
using quillet::app::CaretBlink;
using quillet::app::FakeScheduler;

class CaretBlinkTest : public QObject {
    Q_OBJECT
private slots:
    void theCaretHoldsStillAfterAPauseAndBlinksAgainOnInput() {
        FakeScheduler scheduler;
        std::vector<bool> told;
        CaretBlink blink(scheduler, [&](bool blinking) { told.push_back(blinking); });
        QVERIFY(blink.isBlinking());

        // Input keeps it blinking, each time for the whole span again.
        scheduler.advance(CaretBlink::blinkFor - 1ms);
        // Comes one millisecond before the span ends. With the next advance the clock stands at
        // twice blinkFor less 2 ms, so the caret still blinks only if this call restarted the
        // whole span.
        blink.noteInput();
        scheduler.advance(CaretBlink::blinkFor - 1ms);
        QVERIFY(blink.isBlinking());
        QVERIFY(told.empty());

        scheduler.advance(1ms);
        QVERIFY(!blink.isBlinking());
        QCOMPARE(told, std::vector<bool>({false}));
        // Still held: nothing more is said.
        scheduler.advance(CaretBlink::blinkFor * 3);
        QCOMPARE(told, std::vector<bool>({false}));

        // Two inputs in a row add a single true to the list: the callback hears of changes of
        // state, not of inputs.
        blink.noteInput();
        blink.noteInput();
        QVERIFY(blink.isBlinking());
        QCOMPARE(told, std::vector<bool>({false, true}));
        scheduler.advance(CaretBlink::blinkFor);
        QCOMPARE(told, std::vector<bool>({false, true, false}));
    }
};

QTEST_MAIN(CaretBlinkTest)
#include "caret_blink_test.moc"
