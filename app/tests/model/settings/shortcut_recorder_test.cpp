/*
 * Checks how a key press becomes a stored shortcut and how stored and default shortcuts are shown,
 * compared and reset. A row starts recording with toggleRecording; keyPressed then stores a
 * binding in the preferences, keeps waiting or gives up, and the cancel calls end it without a
 * key. Tests read the result back through the preferences, the label text and the number of saves
 * counted by the store. The conflict rules are also tested directly on binding maps, without a
 * recorder.
 */
#include "CountingPreferencesStore.h"
#include "settings/Preferences.h"
#include "settings/ShortcutRecorder.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillet::app;

namespace {

// Despite the name, this is the bit that a Ctrl press records, as the first table shows.
constexpr std::uint64_t command = KeyBinding::commandBit;
constexpr std::uint64_t shiftCommand = KeyBinding::shiftBit | KeyBinding::commandBit;

// Declaration order matters: the preferences are built from the store and the recorder from the
// preferences, so each has to exist before the next. Destruction runs the other way round.
struct Fixture {
    std::shared_ptr<CountingPreferencesStore> store = std::make_shared<CountingPreferencesStore>();
    Preferences preferences{store};
    ShortcutRecorder recorder{preferences};
};

// Reads the stored entry alone. An empty result means that nothing is stored for the command, even
// if it has a default shortcut; shortcutText is the call that takes defaults into account.
std::optional<KeyBinding> entry(const Preferences& preferences, AppCommandID command) {
    const auto found = preferences.keyBindings().find(rawValue(command));
    if (found == preferences.keyBindings().end()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace

class ShortcutRecorderTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the press, the stored key text, the stored modifier bits and the label.
    // Letters are stored in lower case and shown in upper case: Ctrl+Shift+K is stored as "k" and
    // shown as "Ctrl+Shift+K".
    void recordsThePressAsKeyTextAndModifierBits_data() {
        QTest::addColumn<QKeyCombination>("pressed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ctrl shift K")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K) << "k"
            << quint64(shiftCommand) << "Ctrl+Shift+K";
        QTest::newRow("no modifiers") << QKeyCombination(Qt::Key_X) << "x" << quint64(0) << "X";
        // 0x1e0000 is 0x20000 + 0x40000 + 0x80000 + 0x100000, one bit for each of the four
        // modifiers. The label has its own fixed order, since combined flags carry none.
        QTest::newRow("every modifier") << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier |
                                                               Qt::AltModifier | Qt::MetaModifier,
                                                           Qt::Key_1)
                                        << "1" << quint64(0x1e0000) << "Meta+Ctrl+Alt+Shift+1";
        // The keypad flag tells where the key sits, not what is held down. Without it the entry
        // equals Ctrl+5 from the main row.
        QTest::newRow("keypad flag dropped")
            << QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5) << "5"
            << quint64(command) << "Ctrl+5";
        // With Shift down Qt may report the resulting symbol, not the key's unshifted one. It is
        // stored as it comes, together with the Shift bit, and not mapped back to "]".
        QTest::newRow("shifted symbol as reported")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_BraceRight) << "}"
            << quint64(shiftCommand) << "Ctrl+Shift+}";
        // Qt reports such a letter by its code point, here the capital U+0416, hence the cast.
        // Storing turns it into U+0436, and the label turns it back.
        QTest::newRow("non-latin letter lower-cased")
            << QKeyCombination(Qt::ControlModifier, Qt::Key(0x0416)) << QStringLiteral("ж")
            << quint64(command) << QStringLiteral("Ctrl+Ж");
        // Keys that print nothing visible are stored as a control character but shown by name.
        QTest::newRow("return") << QKeyCombination(Qt::Key_Return) << "\r" << quint64(0)
                                << "Return";
        QTest::newRow("tab") << QKeyCombination(Qt::ControlModifier, Qt::Key_Tab) << "\t"
                             << quint64(command) << "Ctrl+Tab";
        QTest::newRow("space") << QKeyCombination(Qt::AltModifier, Qt::Key_Space) << " "
                               << quint64(KeyBinding::optionBit) << "Alt+Space";
        // Stored as 0x7f and not as the backspace character 0x08.
        QTest::newRow("backspace")
            << QKeyCombination(Qt::Key_Backspace) << "\x7f" << quint64(0) << "Backspace";
        // Arrow, function and Insert keys produce no text, so a private-use character takes its
        // place. The stored key is then still a single character.
        QTest::newRow("arrow") << QKeyCombination(Qt::ControlModifier, Qt::Key_Left)
                               << QString(QChar(0xF702)) << quint64(command) << "Ctrl+Left";
        QTest::newRow("function key")
            << QKeyCombination(Qt::Key_F5) << QString(QChar(0xF708)) << quint64(0) << "F5";
        QTest::newRow("insert") << QKeyCombination(Qt::Key_Insert) << QString(QChar(0xF727))
                                << quint64(0) << "Ins";
    }
    void recordsThePressAsKeyTextAndModifierBits() {
        QFETCH(QKeyCombination, pressed);
        QFETCH(QString, key);
        QFETCH(quint64, modifiers);
        QFETCH(QString, shown);
        Fixture f;
        // Recording has to be started first, because a press for a row that is not recording is
        // ignored. The press itself ends the recording.
        f.recorder.toggleRecording(AppCommandID::link);
        f.recorder.keyPressed(AppCommandID::link, pressed);
        QVERIFY(!f.recorder.isRecording());
        QCOMPARE(entry(f.preferences, AppCommandID::link), (KeyBinding{key, modifiers}));
        QCOMPARE(f.recorder.shortcutText(AppCommandID::link), shown);
        QCOMPARE(f.store->saves, 1);
        // What was recorded is the shortcut the same press triggers.
        QVERIFY(entry(f.preferences, AppCommandID::link)->matches(pressed));
    }

    // Holding a modifier arrives as a key press of its own before the actual key. If that ended
    // the recording, a combination such as Ctrl+K could never be entered.
    void modifierPressesKeepRecording() {
        Fixture f;
        f.recorder.toggleRecording(AppCommandID::link);
        for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta,
                                  Qt::Key_AltGr, Qt::Key_CapsLock, Qt::Key_Super_L}) {
            f.recorder.keyPressed(AppCommandID::link, QKeyCombination(Qt::ControlModifier, key));
        }
        QVERIFY(f.recorder.isRecording(AppCommandID::link));
        QCOMPARE(f.recorder.shortcutText(AppCommandID::link), QStringLiteral("Type a key…"));
        QCOMPARE(f.store->saves, 0);
    }

    // This key has neither text nor a substitute character. Unlike a lone modifier it ends the
    // recording, and the command's earlier shortcut stays as it was.
    void keyWithoutTextEndsRecordingStoringNothing() {
        Fixture f;
        f.recorder.toggleRecording(AppCommandID::link);
        f.recorder.keyPressed(AppCommandID::link, QKeyCombination(Qt::Key_VolumeUp));
        QVERIFY(!f.recorder.isRecording());
        QVERIFY(f.preferences.keyBindings().isEmpty());
        QCOMPARE(f.store->saves, 0);
    }

    void endingWithoutAKeyStoresNothing() {
        Fixture f;
        QSignalSpy changed(&f.recorder, &ShortcutRecorder::recordingChanged);
        f.recorder.toggleRecording(AppCommandID::save);
        QVERIFY(f.recorder.isRecording());
        f.recorder.toggleRecording(AppCommandID::save); // the label clicked again
        f.recorder.toggleRecording(AppCommandID::bold);
        f.recorder.cancelRecording(AppCommandID::bold); // Escape
        f.recorder.toggleRecording(AppCommandID::italic);
        f.recorder.toggleRecording(AppCommandID::link);
        // Italic and link are both recording here; the row started last receives the keys.
        QCOMPARE(f.recorder.keyTarget(), AppCommandID::link);
        f.recorder.cancelAll(); // the window closed
        QVERIFY(!f.recorder.isRecording());
        // Save on and off makes 2, bold on and cancelled 4, italic on 5, link on 6, and cancelAll
        // 7. Ending two rows at once with cancelAll signals a single time.
        QCOMPARE(changed.count(), 7);
        QCOMPARE(f.store->saves, 0);
        // A press that reaches a row that is not recording does nothing.
        f.recorder.keyPressed(AppCommandID::save, QKeyCombination(Qt::ControlModifier, Qt::Key_J));
        QVERIFY(f.preferences.keyBindings().isEmpty());
    }

    // Starting a second row does not end the first. Once italic has its key, the key target falls
    // back to bold, which is still waiting.
    void rowsRecordIndependently() {
        Fixture f;
        f.recorder.toggleRecording(AppCommandID::bold);
        f.recorder.toggleRecording(AppCommandID::italic);
        QCOMPARE(f.recorder.keyTarget(), AppCommandID::italic);
        f.recorder.keyPressed(AppCommandID::italic,
                              QKeyCombination(Qt::ControlModifier, Qt::Key_J));
        QVERIFY(f.recorder.isRecording(AppCommandID::bold));
        QCOMPARE(f.recorder.keyTarget(), AppCommandID::bold);
        QCOMPARE(f.recorder.shortcutText(AppCommandID::italic), QStringLiteral("Ctrl+J"));
    }

    // Ctrl+S is already the default for save. It is stored all the same, so an entry does not
    // imply that the shortcut differs from the default.
    void defaultShortcutIsStoredAsAnEntry() {
        Fixture f;
        f.recorder.toggleRecording(AppCommandID::save);
        f.recorder.keyPressed(AppCommandID::save, QKeyCombination(Qt::ControlModifier, Qt::Key_S));
        QCOMPARE(entry(f.preferences, AppCommandID::save), (KeyBinding{"s", command}));
        QCOMPARE(f.store->saves, 1);
    }

    void labelShowsShortcutOrNone() {
        Fixture f;
        QCOMPARE(f.recorder.shortcutText(AppCommandID::save), QStringLiteral("Ctrl+S"));
        QCOMPARE(f.recorder.shortcutText(AppCommandID::saveAll), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(f.recorder.shortcutText(AppCommandID::openFolder), QStringLiteral("None"));
        // An entry with an empty key means the shortcut was removed. The leftover modifier bit
        // does not count, and the default is not used in its place.
        f.preferences.setKeyBindings({{"find", KeyBinding{"", command}}});
        QCOMPARE(f.recorder.shortcutText(AppCommandID::find), QStringLiteral("None"));
    }

    // Conflicts are worked out on the shortcuts in effect. Save has no entry here, but its default
    // Ctrl+S still collides with the entry for bold, and each side names the other.
    void conflictsShowBothWays() {
        Fixture f;
        QCOMPARE(f.recorder.conflictingTitles(AppCommandID::save), QString());
        f.preferences.setKeyBindings({{"bold", KeyBinding{"s", command}}});
        QCOMPARE(f.recorder.conflictingTitles(AppCommandID::bold), QStringLiteral("Save"));
        QCOMPARE(f.recorder.conflictingTitles(AppCommandID::save), QStringLiteral("Bold"));
        // Same key, other modifiers: no conflict.
        QCOMPARE(f.recorder.conflicts(AppCommandID::saveAll), std::vector<AppCommandID>{});
        // Several, in catalogue order.
        f.preferences.setKeyBindings(
            {{"bold", KeyBinding{"s", command}}, {"open", KeyBinding{"s", command}}});
        // Bold comes first in the map but is the command being asked about, so it is left out.
        // Open is found by its entry and save by its default.
        QCOMPARE(f.recorder.conflictingTitles(AppCommandID::bold), QStringLiteral("Open…, Save"));
    }

    void conflictsNeedTheExactKeyAndModifiers_data() {
        QTest::addColumn<KeyBinding>("other");
        QTest::addColumn<bool>("conflicts");
        QTest::newRow("same") << KeyBinding{"k", command} << true;
        QTest::newRow("upper-case key") << KeyBinding{"K", command} << false;
        QTest::newRow("extra modifier") << KeyBinding{"k", shiftCommand} << false;
        // 0x10000 lies outside the four modifier bits, which together make 0x1e0000. It is not
        // masked off before comparing, so this binding differs from a plain Ctrl+K.
        QTest::newRow("extra stored bit") << KeyBinding{"k", command | 0x10000} << false;
        QTest::newRow("cleared") << KeyBinding{"", command} << false;
    }
    void conflictsNeedTheExactKeyAndModifiers() {
        QFETCH(KeyBinding, other);
        QFETCH(bool, conflicts);
        // link defaults to Ctrl+K; openFolder has no default.
        const KeyBindingMap bindings{{"openFolder", other}};
        // One map is asked from both sides: openFolder holds the row's binding and link keeps its
        // default. Both answers must agree, with one conflict each or none.
        QCOMPARE(shortcutConflicts(AppCommandID::openFolder, bindings).size(), conflicts ? 1u : 0u);
        QCOMPARE(shortcutConflicts(AppCommandID::link, bindings).size(), conflicts ? 1u : 0u);
    }

    // Two missing shortcuts are equal to each other, so a bare comparison would report a conflict.
    // This has to hold both without entries and with identical cleared ones.
    void commandWithoutShortcutConflictsWithNothing() {
        // editorOnly and splitView both have no shortcut.
        QCOMPARE(shortcutConflicts(AppCommandID::editorOnly, {}), std::vector<AppCommandID>{});
        const KeyBindingMap cleared{{"editorOnly", {"", 0}}, {"splitView", {"", 0}}};
        QCOMPARE(shortcutConflicts(AppCommandID::editorOnly, cleared), std::vector<AppCommandID>{});
    }

    void resetShortcutsRemovesEveryEntryOnly() {
        Fixture f;
        f.recorder.resetShortcuts();
        QCOMPARE(f.store->saves, 0);
        f.preferences.setKeyBindings({{"bold", KeyBinding{"s", command}}});
        f.preferences.setFontSize(20);
        // Attached after the two setters, so the single signal counted below comes from the reset
        // alone.
        QSignalSpy changed(&f.preferences, &Preferences::valuesChanged);
        f.recorder.resetShortcuts();
        QVERIFY(f.preferences.keyBindings().isEmpty());
        QCOMPARE(f.preferences.fontSize(), 20.0);
        QCOMPARE(changed.count(), 1);
        // One save for the bindings, one for the font size and one for the reset. The first reset
        // found nothing to remove and did not save.
        QCOMPARE(f.store->saves, 3);
    }
};

QTEST_MAIN(ShortcutRecorderTest)
#include "shortcut_recorder_test.moc"
