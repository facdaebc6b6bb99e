// A key that several menu items carry answers for the first in menu order.
#include "keys/ShortcutOwners.h"

#include <QTest>

using quillet::app::shortcutsInForce;

class ShortcutOwnersTest : public QObject {
    Q_OBJECT
private slots:
    void theFirstItemInMenuOrderKeepsASharedKey() {
        const QKeySequence b("Ctrl+B");
        const QKeySequence i("Ctrl+I");
        const QKeySequence none;
        // Bold, Italic, (no key), Unfold All bound to Bold's key, then a
        // third item with it too.
        QCOMPARE(shortcutsInForce({b, i, none, b, b}),
                 (QList<QKeySequence>{b, i, none, none, none}));
        QCOMPARE(shortcutsInForce({none, b}), (QList<QKeySequence>{none, b}));
        QCOMPARE(shortcutsInForce({}), QList<QKeySequence>{});
    }
};

QTEST_GUILESS_MAIN(ShortcutOwnersTest)
#include "shortcut_owners_test.moc"
