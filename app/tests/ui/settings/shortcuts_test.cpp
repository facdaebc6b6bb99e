/*
 * Checks the command catalogue against Qt's own shortcut handling. Real actions are added to an
 * active window, key presses are sent to it, and signal spies count which actions fire. The window
 * must be active first, since Qt matches window shortcuts only there.
 */
#include "keys/AppCommandID.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

using namespace quillet::app;

// Every catalogue shortcut, set on a real action in a window, fires that
// action and no other.
class ShortcutsTest : public QObject {
    Q_OBJECT
private slots:
    void defaultShortcutsTriggerTheirActions() {
        QWidget window;
        std::map<AppCommandID, QAction*> actions;
        for (const AppCommandID command : allAppCommands()) {
            auto* action = new QAction(title(command), &window);
            // With an empty map there are no overrides, so this yields the default binding, or
            // nothing for a command without one.
            if (const auto binding = keyBinding(command, {})) {
                action->setShortcut(binding->keyboardShortcut());
            }
            window.addAction(action);
            actions[command] = action;
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        int checked = 0;
        for (const AppCommandID command : allAppCommands()) {
            const auto binding = defaultKeyBinding(command);
            if (!binding) {
                continue;
            }
            // New spies for each command start at zero, so earlier presses do not count. They are
            // held by pointer because a QSignalSpy cannot be copied.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const auto& entry : actions) {
                spies.push_back(std::make_unique<QSignalSpy>(entry.second, &QAction::triggered));
            }
            const QKeyCombination pressed = binding->keyboardShortcut()[0];
            QVERIFY(binding->matches(pressed));
            QTest::keyClick(&window, pressed.key(), pressed.keyboardModifiers());
            std::size_t index = 0;
            // The map is unchanged since the spies were made, so walking it again meets them in
            // the same order.
            for (const auto& entry : actions) {
                const auto fired = spies[index++]->count();
                QVERIFY2(fired == (entry.first == command ? 1 : 0),
                         qPrintable(QStringLiteral("the shortcut of %1 fired %2 %3 times")
                                        .arg(rawValue(command), rawValue(entry.first))
                                        .arg(fired)));
            }
            ++checked;
        }
        // Commands without a default are skipped above; this fixed count catches a default that
        // disappears.
        QCOMPARE(checked, 24);
    }

    void clearedShortcutFiresNothing() {
        QWidget window;
        auto* find = new QAction(title(AppCommandID::find), &window);
        const KeyBindingMap cleared{
            {rawValue(AppCommandID::find), KeyBinding{"", KeyBinding::commandBit}}};
        // Dereferenced without a check, so keyBinding must return a binding for the overridden
        // command, not nullopt.
        find->setShortcut(keyBinding(AppCommandID::find, cleared)->keyboardShortcut());
        window.addAction(find);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy triggered(find, &QAction::triggered);
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 0);
        QCOMPARE(find->shortcut().toString(QKeySequence::NativeText), QString());
    }
};

QTEST_MAIN(ShortcutsTest)
#include "shortcuts_test.moc"
