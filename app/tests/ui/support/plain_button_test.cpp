// The disclosure chevron turns with its checked state.
#include "support/PlainButton.h"
#include "support/UiEnvironment.h"

#include <QTest>

using namespace quillet::app;

class PlainButtonTest : public QObject {
    Q_OBJECT
private slots:
    void chevronTurnsWithItsState() {
        // Reduced motion makes the chevron take its new angle at once, so no waiting is needed
        // after a click.
        UiEnvironment::setReduceMotion(true);
        ChevronButton chevron;
        chevron.show();
        QCOMPARE(chevron.angle(), 0.0);
        chevron.click();
        QVERIFY(chevron.isChecked());
        QCOMPARE(chevron.angle(), 90.0);
        // Setting the state from code must turn it back just as a click turned it.
        chevron.setChecked(false);
        QCOMPARE(chevron.angle(), 0.0);
        // The setting outlives the chevron, so the forced value is withdrawn.
        UiEnvironment::setReduceMotion(std::nullopt);
    }
};

QTEST_MAIN(PlainButtonTest)
#include "plain_button_test.moc"
