/*
 * Pins down the catalogue of app commands and the key bindings that go with them. The first tests
 * compare ids, titles, default shortcuts and settings headings with a written table, so a change
 * to the catalogue has to be made here too. The later ones follow a KeyBinding from the user's map
 * through keyBinding() to the Qt shortcut, its shown text and the match against a pressed key, and
 * then to JSON and back. Bindings store a key string and raw modifier bits; bits with no Qt
 * modifier are kept in storage and equality but have no effect on the shortcut.
 */
#include "keys/AppCommandID.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace quillet::app;

namespace {

constexpr std::uint64_t command = KeyBinding::commandBit;
constexpr std::uint64_t shiftCommand = KeyBinding::shiftBit | KeyBinding::commandBit;
constexpr std::uint64_t optionCommand = KeyBinding::optionBit | KeyBinding::commandBit;

// Tells a command without a binding, shown as "none", from one with a cleared binding, whose
// native text is empty.
QString shown(const std::optional<KeyBinding>& binding) {
    return binding ? binding->nativeText() : QStringLiteral("none");
}

} // namespace

class AppCommandIDTest : public QObject {
    Q_OBJECT
private slots:
    void catalogueHasEveryCommandInOrder() {
        // id, title, default as Linux shows it ("none" for no shortcut), group
        const QList<std::tuple<QString, QString, QString, QString>> expected = {
            {"open", "Open…", "Ctrl+O", "File"},
            {"openFolder", "Open Folder…", "none", "File"},
            {"newTab", "New Tab", "Ctrl+T", "File"},
            {"save", "Save", "Ctrl+S", "File"},
            {"saveAll", "Save All", "Ctrl+Alt+S", "File"},
            {"closeTab", "Close Tab", "Ctrl+W", "File"},
            {"closeWindow", "Close Window", "Ctrl+Shift+W", "File"},
            {"find", "Find…", "Ctrl+F", "Find"},
            {"findNext", "Find Next", "Ctrl+G", "Find"},
            {"findPrevious", "Find Previous", "Ctrl+Shift+G", "Find"},
            {"useSelectionForFind", "Use Selection for Find", "Ctrl+E", "Find"},
            {"toggleSidebar", "Toggle Sidebar", "Ctrl+0", "View"},
            {"editorOnly", "Editor Only", "none", "View"},
            {"splitView", "Split", "none", "View"},
            {"previewOnly", "Preview Only", "none", "View"},
            {"cycleViewMode", "Cycle View Mode", "Ctrl+Shift+P", "View"},
            {"bold", "Bold", "Ctrl+B", "Format"},
            {"italic", "Italic", "Ctrl+I", "Format"},
            {"link", "Link", "Ctrl+K", "Format"},
            {"toggleTask", "Toggle Task", "Ctrl+Shift+L", "Format"},
            {"nextTab", "Next Tab", "Ctrl+Shift+]", "Tabs"},
            {"previousTab", "Previous Tab", "Ctrl+Shift+[", "Tabs"},
            {"closeOthers", "Close Others", "none", "Tabs"},
            {"closeTabsToRight", "Close Tabs to the Right", "none", "Tabs"},
            {"quickOpen", "Quick Open…", "Ctrl+Shift+O", "Find"},
            {"workspaceSearch", "Search Workspace…", "Ctrl+Shift+F", "Find"},
            {"commandPalette", "Command Palette…", "Ctrl+P", "Find"},
            {"alignTable", "Align Table Columns", "none", "Format"},
            {"foldSection", "Fold Section", "Ctrl+Alt+[", "Folding"},
            {"unfoldSection", "Unfold Section", "Ctrl+Alt+]", "Folding"},
            {"foldAll", "Fold All", "none", "Folding"},
            {"unfoldAll", "Unfold All", "none", "Folding"},
            {"toggleSmartEditingForFile", "Smart Editing for This File", "none", "Format"},
            {"toggleScrollSync", "Synchronised Scrolling", "none", "View"},
            {"exportHTML", "Export as HTML…", "none", "File"},
            {"exportPDF", "Export as PDF…", "none", "File"},
            {"compareWithDisk", "Compare with Disk…", "none", "File"},
            {"exportDiagnostics", "Export Diagnostics…", "none", "Help"},
            {"pastePlain", "Paste Plain Text", "Ctrl+Alt+V", "Format"},
        };
        const auto& all = allAppCommands();
        // A failed QCOMPARE leaves the test function, so the loop below cannot index past the end
        // of the table when the catalogue has grown.
        QCOMPARE(all.size(), std::size_t(expected.size()));
        QSet<std::pair<QString, std::uint64_t>> defaults;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& [id, expectedTitle, expectedShortcut, group] = expected[qsizetype(i)];
            const AppCommandID cmd = all[i];
            QCOMPARE(rawValue(cmd), id);
            // Looking the id up again must give the same command, which also means that no two
            // commands can share an id.
            QCOMPARE(appCommandID(id), cmd);
            QCOMPARE(title(cmd), expectedTitle);
            QCOMPARE(shown(defaultKeyBinding(cmd)), expectedShortcut);
            // The command must stand exactly once under the heading of its group. A second listing
            // under another heading is not seen here but by the sum in
            // groupsFollowFirstAppearance().
            const bool listed =
                std::ranges::any_of(settingsHeadings(), [&](const SettingsHeading& g) {
                    return g.title == group && std::ranges::count(g.commands, cmd) == 1;
                });
            QVERIFY2(listed, qPrintable(id));
            // Commands without a default are skipped, as several of them share the lack of one.
            // The rest are compared by key and modifier bits together, so "s" may serve both Save
            // and Save All.
            if (const auto binding = defaultKeyBinding(cmd)) {
                // No two defaults are equal.
                QVERIFY(!defaults.contains({binding->key, binding->modifiers}));
                defaults.insert({binding->key, binding->modifiers});
            }
        }
        // The titles use the single ellipsis character, not three full stops.
        QVERIFY(!title(AppCommandID::open).contains(QStringLiteral("...")));
    }

    void rawValuesMatchExactly() {
        QCOMPARE(appCommandID(u"splitView"), AppCommandID::splitView);
        // The lookup neither trims, folds case nor accepts a prefix; whatever is not an exact id,
        // the empty string included, gives no command.
        for (const char* text : {"Open", " open", "open ", "splitview", "", "split"}) {
            QCOMPARE(appCommandID(QString::fromUtf8(text)), std::nullopt);
        }
    }

    void groupsFollowFirstAppearance() {
        QStringList menus;
        std::size_t listed = 0;
        for (const SettingsHeading& group : settingsHeadings()) {
            menus << group.title;
            listed += group.commands.size();
        }
        QCOMPARE(menus, QStringList({"File", "Find", "View", "Format", "Tabs", "Folding", "Help"}));
        // The headings hold 10, 7, 6, 7, 4, 4 and 1 commands, 39 in all. A command listed twice
        // would raise the sum above the catalogue's count.
        QCOMPARE(listed, appCommandCount);
        using C = AppCommandID;
        // Commands keep their catalogue order within a heading even when others stand between
        // them: exportHTML comes long after closeWindow in the catalogue but follows it directly
        // here.
        QCOMPARE(
            settingsHeadings().front().commands,
            std::vector<C>({C::open, C::openFolder, C::newTab, C::save, C::saveAll, C::closeTab,
                            C::closeWindow, C::exportHTML, C::exportPDF, C::compareWithDisk}));
        QCOMPARE(settingsHeadings()[3].commands,
                 std::vector<C>({C::bold, C::italic, C::link, C::toggleTask, C::alignTable,
                                 C::toggleSmartEditingForFile, C::pastePlain}));
    }

    void userEntriesOverrideDefaults() {
        const KeyBindingMap none;
        QCOMPARE(keyBinding(AppCommandID::save, none), (KeyBinding{"s", command}));
        // With no entry and no default there is no binding at all, which differs from the cleared
        // entry below.
        QCOMPARE(keyBinding(AppCommandID::openFolder, none), std::nullopt);

        // Rebound: the catalogue does not look for clashes.
        const KeyBindingMap rebound{{"save", {"s", optionCommand}}};
        // Save is moved onto the default of Save All and both report Ctrl+Alt+S, so whoever needs
        // unique shortcuts has to compare them itself.
        QCOMPARE(shown(keyBinding(AppCommandID::save, rebound)), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(shown(keyBinding(AppCommandID::saveAll, rebound)), QStringLiteral("Ctrl+Alt+S"));

        // Cleared: the entry comes back as stored and makes no shortcut.
        const KeyBindingMap cleared{{"find", {"", command}}};
        const auto find = keyBinding(AppCommandID::find, cleared);
        // An empty key must not fall back to the default Ctrl+F, or a user could never take a
        // shortcut away.
        QCOMPARE(find, (KeyBinding{"", command}));
        QVERIFY(find->keyboardShortcut().isEmpty());
        QCOMPARE(find->nativeText(), QString());

        // A binding for a command without a default; entries for unknown ids
        // are kept but never looked up.
        const KeyBindingMap added{{"openFolder", {"o", optionCommand}},
                                  {"noSuchCommand", {"x", command}}};
        QCOMPARE(keyBinding(AppCommandID::openFolder, added), (KeyBinding{"o", optionCommand}));
    }

    // Command is Ctrl, Option Alt, Control Meta, Shift Shift; users read the
    // Linux form.
    void shortcutsMapModifiersAndShowTheLinuxForm_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("modifiers");
        // The combination serves twice: as the shortcut the binding should produce and as the key
        // press it should match.
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<QString>("native");
        QTest::newRow("command") << "o" << quint64(command)
                                 << QKeyCombination(Qt::ControlModifier, Qt::Key_O) << "Ctrl+O";
        QTest::newRow("shift command")
            << "k" << quint64(shiftCommand)
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K)
            << "Ctrl+Shift+K";
        QTest::newRow("option command bracket")
            << "[" << quint64(optionCommand)
            << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_BracketLeft)
            << "Ctrl+Alt+[";
        QTest::newRow("control is meta")
            << "k" << quint64(KeyBinding::controlBit)
            << QKeyCombination(Qt::MetaModifier, Qt::Key_K) << "Meta+K";
        QTest::newRow("first character only, case kept")
            << "ab" << quint64(command) << QKeyCombination(Qt::ControlModifier, Qt::Key_A)
            << "Ctrl+A";
        // Neither added bit belongs to the four modifiers, so the result is the same as for Ctrl+0
        // alone.
        QTest::newRow("other bits ignored")
            << "0" << quint64(command | 0x10000 | 0x800000)
            << QKeyCombination(Qt::ControlModifier, Qt::Key_0) << "Ctrl+0";
        QTest::newRow("no modifiers") << "k" << quint64(0) << QKeyCombination(Qt::Key_K) << "K";
        QTest::newRow("return") << "\r" << quint64(command)
                                << QKeyCombination(Qt::ControlModifier, Qt::Key_Return)
                                << "Ctrl+Return";
        // Keys without a printable character are stored as one private-use character: 0xF700 is
        // the Up arrow here and 0xF70F in the next row is F12.
        QTest::newRow("arrow") << QString(QChar(0xF700)) << quint64(optionCommand)
                               << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Up)
                               << "Ctrl+Alt+Up";
        QTest::newRow("function key")
            << QString(QChar(0xF70F)) << quint64(0) << QKeyCombination(Qt::Key_F12) << "F12";
        // The first character is a whole code point, not a UTF-16 unit: taking one unit would give
        // half a surrogate pair instead of 0x1F600. The empty native text tells the test to leave
        // out the check of the shown form.
        QTest::newRow("non-BMP first character")
            << QString::fromUcs4(U"\U0001F600x") << quint64(command)
            << QKeyCombination(Qt::ControlModifier, Qt::Key(0x1F600)) << "";
    }
    void shortcutsMapModifiersAndShowTheLinuxForm() {
        QFETCH(QString, key);
        QFETCH(quint64, modifiers);
        QFETCH(QKeyCombination, combination);
        QFETCH(QString, native);
        const KeyBinding binding{key, modifiers};
        QCOMPARE(binding.keyboardShortcut(), QKeySequence(combination));
        if (!native.isEmpty()) {
            QCOMPARE(binding.nativeText(), native);
        }
        QVERIFY(binding.matches(combination));
        // A key press from the numeric pad carries an extra modifier, which must not stop the
        // match.
        QVERIFY(binding.matches(QKeyCombination(
            combination.keyboardModifiers() | Qt::KeypadModifier, combination.key())));
        // Toggling Shift covers both directions: Ctrl+O must not answer to Ctrl+Shift+O, nor
        // Ctrl+Shift+K to Ctrl+K.
        QVERIFY(!binding.matches(QKeyCombination(
            combination.keyboardModifiers() ^ Qt::ShiftModifier, combination.key())));
        // No row uses Z, so this press is a wrong key for all of them.
        QVERIFY(!binding.matches(QKeyCombination(combination.keyboardModifiers(), Qt::Key_Z)));
    }

    void modifierConversionRoundTrips() {
        // Steps of 0x20000 up to 0x1e0000 run through all 16 combinations of the four modifier
        // bits, from 0x20000 to 0x100000.
        for (std::uint64_t bits = 0; bits <= 0x1e0000; bits += 0x20000) {
            QCOMPARE(modifierBits(keyboardModifiers(bits)), bits);
        }
        // The keypad modifier has no bit of its own and is dropped, so this direction loses
        // information that the loop above never puts in.
        QCOMPARE(modifierBits(Qt::ControlModifier | Qt::KeypadModifier), command);
    }

    void extraBitsCountForEquality() {
        const KeyBinding plain{"k", command};
        const KeyBinding withCapsLock{"k", command | 0x10000};
        QVERIFY(plain != withCapsLock);
        QVERIFY(plain != (KeyBinding{"K", command}));
        // Unequal bindings can still make the same shortcut, as the extra bit is ignored there.
        // Comparing bindings with == is therefore not enough to find two that clash.
        QCOMPARE(plain.keyboardShortcut(), withCapsLock.keyboardShortcut());
        QCOMPARE(qHash(plain), qHash(KeyBinding{"k", command}));
    }

    void bindingJsonRoundTrips() {
        // The set includes the forms that are easiest to lose on the way: a cleared key, no
        // modifiers, and a bit that no shortcut uses.
        for (const KeyBinding& binding : {KeyBinding{"s", optionCommand}, KeyBinding{"", command},
                                          KeyBinding{"]", 0}, KeyBinding{"k", command | 0x10000}}) {
            QCOMPARE(KeyBinding::fromJson(binding.toJson()), binding);
        }
        // Fixes the stored form, on which saved bindings depend. The number is the option and
        // command bits added: 524288 + 1048576 = 1572864.
        QCOMPARE(
            QJsonDocument(KeyBinding{"s", optionCommand}.toJson()).toJson(QJsonDocument::Compact),
            QByteArray(R"({"key":"s","modifiers":1572864})"));
    }

    void bindingJsonNeedsBothMembers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("both") << QByteArray(R"({"key":"s","modifiers":1048576})") << true;
        QTest::newRow("extra member") << QByteArray(R"({"key":"s","modifiers":0,"x":1})") << true;
        // JSON has one number type, so a whole value written with a fraction part is accepted,
        // while 1.5 below is refused.
        QTest::newRow("whole float") << QByteArray(R"({"key":"s","modifiers":1048576.0})") << true;
        QTest::newRow("no key") << QByteArray(R"({"modifiers":1048576})") << false;
        QTest::newRow("no modifiers") << QByteArray(R"({"key":"s"})") << false;
        QTest::newRow("null key") << QByteArray(R"({"key":null,"modifiers":0})") << false;
        // Members of the wrong type are refused rather than converted: 5 does not become "5", and
        // further down the text "1048576" does not become a number.
        QTest::newRow("numeric key") << QByteArray(R"({"key":5,"modifiers":0})") << false;
        QTest::newRow("text modifiers")
            << QByteArray(R"({"key":"s","modifiers":"1048576"})") << false;
        QTest::newRow("negative") << QByteArray(R"({"key":"s","modifiers":-1})") << false;
        QTest::newRow("fraction") << QByteArray(R"({"key":"s","modifiers":1.5})") << false;
        QTest::newRow("not an object") << QByteArray(R"(["s",1048576])") << false;
    }
    void bindingJsonNeedsBothMembers() {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // The top-level value is handed over as what it is, so the array row reaches fromJson() as
        // an array and not as an empty object.
        const QJsonValue value =
            document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        QCOMPARE(KeyBinding::fromJson(value).has_value(), readable);
    }
};

QTEST_MAIN(AppCommandIDTest)
#include "app_command_id_test.moc"
