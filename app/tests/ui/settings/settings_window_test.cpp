/*
 * Exercises the settings window as a whole, above all recording a shortcut with real focus and key
 * delivery. A WindowFixture opens the window; tests that record wait for it to become active,
 * click a row's button, wait until that row's catcher has the focus, and then send keys to the
 * focused widget. Results are read from the row labels, the key bindings and the in-memory store.
 * Only one settings window exists at a time, so each fixture has to remove its own before the next
 * test starts.
 */
#include "settings/Preferences.h"
#include "settings/PreferencesView.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutsSection.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace quillet::app;

namespace {

// The modifier bit behind Ctrl in these tests. The fixture's parameters of the same name hide it
// inside those methods.
constexpr std::uint64_t command = KeyBinding::commandBit;

// Counts the Escape presses that reach the window, i.e. that no widget
// inside it took.
class EscapeCounter : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets the event go on to the window, so counting an Escape does not stop it
    // from closing the window.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ++count;
        }
        return false;
    }
};

// The window can be destroyed by closing it while the fixture is still alive. The QPointer then
// turns null, and the delete in the destructor does nothing. That destructor body runs before the
// members go, so the window never outlives the recorder and the preferences it was given.
struct WindowFixture {
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    Preferences preferences{store};
    ShortcutRecorder recorder{preferences};
    QPointer<SettingsWindow> window;

    WindowFixture() { window = SettingsWindow::present(preferences, recorder); }
    ~WindowFixture() { delete window; }

    ShortcutsSection* section() const { return window->findChild<ShortcutsSection*>(); }
    ShortcutRow* row(AppCommandID command) const { return section()->row(command); }
    QString label(AppCommandID command) const { return row(command)->button()->text(); }
    // Looks at recorded overrides only. A command still on its default gives nullopt, even though
    // its label shows a shortcut.
    std::optional<KeyBinding> entry(AppCommandID command) const {
        const auto found = preferences.keyBindings().find(rawValue(command));
        return found == preferences.keyBindings().end() ? std::nullopt : std::optional(*found);
    }
    // Clicks the row's shortcut and waits for its catcher to take the keys.
    bool startRecording(AppCommandID command) const {
        QTest::mouseClick(row(command)->button(), Qt::LeftButton);
        // Focus may arrive only after further events, so this polls while the event loop runs and
        // returns false on a timeout. There is no focus widget while the application is inactive,
        // which is why callers first wait for the window to become active.
        return QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == row(command)->catcher(); });
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. A window left over from an earlier one would be handed out again by
    // present, still tied to preferences that no longer exist.
    void init() { QVERIFY(!SettingsWindow::current()); }

    void listsEveryCommandByMenu() {
        WindowFixture f;
        QStringList headers;
        for (const QLabel* label : f.section()->findChildren<QLabel*>()) {
            // Group headers are told apart by their 11-pixel font alone.
            if (label->font().pixelSize() == 11) {
                headers << label->text();
            }
        }
        QCOMPARE(headers,
                 QStringList({"File", "Find", "View", "Format", "Tabs", "Folding", "Help"}));
        QCOMPARE(f.section()->findChildren<ShortcutRow*>().size(), 39);
        QCOMPARE(f.label(AppCommandID::save), QStringLiteral("Ctrl+S"));
        QCOMPARE(f.label(AppCommandID::previousTab), QStringLiteral("Ctrl+Shift+["));
        QCOMPARE(f.label(AppCommandID::openFolder), QStringLiteral("None"));
        QCOMPARE(f.row(AppCommandID::openFolder)->conflictsText(), QString());
        QCOMPARE(f.row(AppCommandID::save)->button()->toolTip(),
                 QStringLiteral("Click, then press a new shortcut"));
    }

    void recordsAPressedShortcut() {
        WindowFixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QVERIFY(f.startRecording(AppCommandID::link));
        QCOMPARE(f.label(AppCommandID::link), QStringLiteral("Type a key…"));
        QVERIFY(f.recorder.isRecording());
        // Modifiers pressed on their way to the shortcut keep recording.
        f.press(Qt::Key_Control, Qt::ControlModifier);
        f.press(Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(f.recorder.isRecording(AppCommandID::link));
        f.press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // The key is stored in lower case with Shift kept in the modifier mask, while the label
        // shows it in upper case.
        QCOMPARE(f.entry(AppCommandID::link), (KeyBinding{"k", 0x120000}));
        QCOMPARE(f.label(AppCommandID::link), QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(!f.recorder.isRecording());
        QCOMPARE(*f.store->saved, f.preferences.values());

        // Tab is a key like any other, not a move to the next control.
        QVERIFY(f.startRecording(AppCommandID::alignTable));
        f.press(Qt::Key_Tab, Qt::AltModifier);
        // Stored as the tab character itself, but spelled out as "Tab" in the label.
        QCOMPARE(f.entry(AppCommandID::alignTable), (KeyBinding{"\t", KeyBinding::optionBit}));
        QCOMPARE(f.label(AppCommandID::alignTable), QStringLiteral("Alt+Tab"));
    }

    void escapeCancelsAndASecondEscapeGoesOn() {
        WindowFixture f;
        EscapeCounter reached;
        // The filter sits on the window and not on the catcher, so it sees a key press only when
        // the widgets inside have passed it up.
        f.window->installEventFilter(&reached);
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QVERIFY(f.startRecording(AppCommandID::save));
        f.press(Qt::Key_Escape);
        QVERIFY(!f.recorder.isRecording());
        QCOMPARE(f.label(AppCommandID::save), QStringLiteral("Ctrl+S"));
        QCOMPARE(reached.count, 0);
        // The catcher keeps the focus but, idle, passes keys on.
        QCOMPARE(QApplication::focusWidget(), f.row(AppCommandID::save)->catcher());
        // An idle catcher must not record: this would otherwise become the new shortcut for save.
        f.press(Qt::Key_J, Qt::ControlModifier);
        QVERIFY(f.preferences.keyBindings().isEmpty());
        QVERIFY(!f.store->saved);
        // The window then takes the second Escape: it closes.
        f.press(Qt::Key_Escape);
        QCOMPARE(reached.count, 1);
        // After closing, the window may be merely hidden or already deleted; both are accepted.
        // The null test has to come first.
        QVERIFY(!f.window || !f.window->isVisible());
    }

    void isTitledAsItsMenuItemAndFitsASmallScreen() {
        WindowFixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Settings"));
        // 720 pixels less a title bar and a desktop panel.
        QVERIFY2(f.window->height() <= 640, qPrintable(QString::number(f.window->height())));
        QVERIFY(f.window->x() >= 0 && f.window->y() >= 0);
    }

    void clickingTheLabelAgainCancels() {
        WindowFixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QVERIFY(f.startRecording(AppCommandID::openFolder));
        QTest::mouseClick(f.row(AppCommandID::openFolder)->button(), Qt::LeftButton);
        QVERIFY(!f.recorder.isRecording());
        QCOMPARE(f.label(AppCommandID::openFolder), QStringLiteral("None"));
        QVERIFY(!f.store->saved);
    }

    void shortcutsDoNotFireWhileRecording() {
        WindowFixture f;
        auto* saveAction = new QAction(title(AppCommandID::save), f.window);
        saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        // An application-wide shortcut fires wherever the focus is, so only the recording itself
        // can hold it back.
        saveAction->setShortcutContext(Qt::ApplicationShortcut);
        f.window->addAction(saveAction);
        QSignalSpy fired(saveAction, &QAction::triggered);
        QVERIFY(QTest::qWaitForWindowActive(f.window));

        QVERIFY(f.startRecording(AppCommandID::bold));
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fired.count(), 0);
        QCOMPARE(f.entry(AppCommandID::bold), (KeyBinding{"s", command}));
        // Idle again, the same press is the shortcut.
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fired.count(), 1);
    }

    void conflictsShowOnBothRowsAndResetClearsThem() {
        WindowFixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QVERIFY(f.startRecording(AppCommandID::bold));
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.row(AppCommandID::bold)->conflictsText(), QStringLiteral("Conflicts with Save"));
        QCOMPARE(f.row(AppCommandID::save)->conflictsText(), QStringLiteral("Conflicts with Bold"));
        // Recording a shortcut that is taken does not remove it from its earlier owner; both keep
        // it and both are marked.
        QCOMPARE(f.label(AppCommandID::save), QStringLiteral("Ctrl+S"));
        QCOMPARE(f.row(AppCommandID::saveAll)->conflictsText(), QString());

        QTest::mouseClick(f.section()->findChild<QAbstractButton*>("resetShortcuts"),
                          Qt::LeftButton);
        QVERIFY(f.preferences.keyBindings().isEmpty());
        QCOMPARE(f.label(AppCommandID::bold), QStringLiteral("Ctrl+B"));
        QCOMPARE(f.row(AppCommandID::save)->conflictsText(), QString());
    }

    void oneWindowAndClosingEndsRecording() {
        WindowFixture f;
        QCOMPARE(SettingsWindow::present(f.preferences, f.recorder), f.window.data());
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        QVERIFY(f.startRecording(AppCommandID::find));
        // Created after recording has begun, so the single signal counted is the one for its end.
        QSignalSpy recording(&f.recorder, &ShortcutRecorder::recordingChanged);
        f.window->close();
        QCOMPARE(recording.count(), 1);
        QVERIFY(!f.recorder.isRecording());
        // Deletion follows the close later, from the event loop, so the check is repeated until
        // the pointer turns null.
        QTRY_VERIFY(!f.window);
        QVERIFY(!SettingsWindow::current());

        // Stored in the fixture so that its destructor removes this second window too.
        f.window = SettingsWindow::present(f.preferences, f.recorder);
        QCOMPARE(f.label(AppCommandID::find), QStringLiteral("Ctrl+F"));
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
