/*
 * Checks the list behind the command palette, from the typed query to the command that is run. The
 * model trims the query, passes it with the titles to a ranking function and turns the returned
 * ids into rows; if that yields nothing, it looks for titles that contain the query. A blank query
 * skips both and lists everything. Rows take their shortcuts from the preferences, so a changed
 * binding alters them, and a chosen row goes to the host as a request. The scripted ranking finds
 * nothing until a test gives it ids.
 */
#include "RecordingOverlayHost.h"
#include "commands/CommandPaletteModel.h"
#include "settings/Preferences.h"
#include "settings/PreferencesStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiFuzzyHit;
using quillet::api::FfiFuzzyItem;

namespace {

using C = AppCommandID;
using F = FixedMenuItem;
using Commands = std::vector<MenuCommand>;

// Every command of the menu bar: the 39 of the catalogue, then 21 fixed items.
constexpr int commandCount = 60;

// A fuzzy ranking that records what it was asked and answers with the ids
// the test gives.
struct ScriptedRanking {
    // Ids returned in this order for any query. Left empty, it stands for a ranking without hits
    // and so leads to the title search.
    std::vector<std::string> answer;
    // Queries pile up over a test, while the items below are those of the latest call only.
    std::vector<std::string> queries;
    std::vector<FfiFuzzyItem> items;

    FuzzyRank function() {
        // The function keeps the address of this object, so the object must outlive the model that
        // holds the function.
        return [this](const std::vector<FfiFuzzyItem>& given, const std::string& query) {
            items = given;
            queries.push_back(query);
            std::vector<FfiFuzzyHit> hits;
            for (const std::string& id : answer) {
                // Scores are all equal, so the order of the rows can come only from the order of
                // the ids.
                hits.push_back({.id = id, .score = 0, .matchRanges = {}});
            }
            return hits;
        };
    }
};

struct PaletteFixture {
    RecordingOverlayHost host;
    ScriptedRanking ranking;
    // The in-memory store keeps the user's own settings out of the test.
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    // Declared last because it is built from the host, the ranking and the preferences.
    CommandPaletteModel model{host, ranking.function(), preferences};

    // After this a test can read the rows without setting a query first; they are the whole
    // catalogue.
    PaletteFixture() { model.refresh(); }
};

} // namespace

// Lets a list of commands be a column type in the test table.
Q_DECLARE_METATYPE(Commands)

class CommandPaletteTest : public QObject {
    Q_OBJECT
private slots:
    void blankQueriesListTheWholeCatalogue_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces, tabs and line breaks") << " \t\n \r\n";
        // Separators beyond ASCII count as blank too, the no-break space among them.
        QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"\u2028\u2029\u00A0");
    }
    void blankQueriesListTheWholeCatalogue() {
        QFETCH(QString, query);
        PaletteFixture f;
        // A real query comes first, so the blank one has to bring the full list back.
        f.model.setQuery("x");
        f.model.setQuery(query);
        QCOMPARE(f.model.ranked(), allMenuCommands());
        QCOMPARE(f.model.rowCount(), commandCount);
        QCOMPARE(f.model.ranked().front(), MenuCommand(C::open));
        QCOMPARE(f.model.ranked().back(), MenuCommand(F::openReleasesPage));
        // The blank query never reached the ranking, which was asked about "x" alone.
        QCOMPARE(f.ranking.queries, std::vector<std::string>{"x"});
    }

    void ranksTheTrimmedQueryOverTheTitles() {
        PaletteFixture f;
        // Two of these ids belong to no command, one unknown and one empty. They are skipped, and
        // the other two keep the ranking's order.
        f.ranking.answer = {"quickOpen", "noSuchCommand", "save", ""};
        f.model.setQuery("  \tqu o\n");

        // Trimming takes blanks from the ends only; the space inside the query stays.
        QCOMPARE(f.ranking.queries, std::vector<std::string>{"qu o"});
        QCOMPARE(f.ranking.items.size(), std::size_t(commandCount));
        QCOMPARE(f.ranking.items.front().id, std::string("open"));
        QCOMPARE(f.ranking.items.front().haystack, std::string("Open…"));
        // Index 38 is the last of the 39 catalogue commands. The fixed items follow from index 39,
        // and their ids carry the prefix "menu.".
        QCOMPARE(f.ranking.items.at(38).id, std::string("pastePlain"));
        QCOMPARE(f.ranking.items.at(38).haystack, std::string("Paste Plain Text"));
        QCOMPARE(f.ranking.items.back().id, std::string("menu.openReleasesPage"));
        QCOMPARE(f.model.ranked(), (Commands{C::quickOpen, C::save}));
    }

    // When the fuzzy ranking finds nothing, titles containing the query in
    // any letter case are listed in catalogue order.
    void fallsBackToTitlesContainingTheQuery_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Commands>("expected");
        // Trimmed and compared without regard to case, the query is "tab". That also finds Align
        // Table Columns, where it is only part of a word.
        QTest::newRow("any case")
            << " TAB "
            << Commands{C::newTab,     C::closeTab, C::nextTab, C::previousTab, C::closeTabsToRight,
                        C::alignTable, F::tab1,     F::tab2,    F::tab3,        F::tab4,
                        F::tab5,       F::tab6,     F::tab7,    F::tab8,        F::tab9};
        // The query contains the single ellipsis character and not three dots, and the title has
        // to match it literally.
        QTest::newRow("punctuation") << QString::fromUtf16(u"k…") << Commands{C::compareWithDisk};
        QTest::newRow("the fixed items too") << "spell" << Commands{F::checkSpelling};
        QTest::newRow("nothing") << "zzz" << Commands{};
    }
    void fallsBackToTitlesContainingTheQuery() {
        QFETCH(QString, query);
        QFETCH(Commands, expected);
        PaletteFixture f;
        f.model.setQuery(query);
        QCOMPARE(f.model.ranked(), expected);
        // Both texts are fixed: they are the same whether or not the query has rows.
        QCOMPARE(f.model.emptyMessage(), QStringLiteral("No matching commands"));
        QCOMPARE(f.model.placeholder(), QStringLiteral("Run a command…"));
    }

    void rowsShowTitlesAndCurrentShortcutsAsLinuxWritesThem() {
        PaletteFixture f;
        // Looks up a command's row by its place in the list. The command has to be listed, or the
        // place found would lie past the last row.
        auto detail = [&](AppCommandID command) {
            const auto& ranked = f.model.ranked();
            const auto at = std::ranges::find(ranked, MenuCommand(command)) - ranked.begin();
            return f.model.row(static_cast<int>(at)).detail;
        };
        QCOMPARE(f.model.row(0).text, QStringLiteral("Open…"));
        QCOMPARE(detail(C::open), QStringLiteral("Ctrl+O"));
        QCOMPARE(detail(C::quickOpen), QStringLiteral("Ctrl+Shift+O"));
        QCOMPARE(detail(C::saveAll), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(detail(C::openFolder), QString()); // no shortcut at all

        QSignalSpy results(&f.model, &CommandPaletteModel::resultsChanged);
        auto values = f.preferences.values();
        // The stored bits are written with Linux names: commandBit as Ctrl, optionBit as Alt and
        // shiftBit as Shift.
        values.keyBindings.insert(
            "link", {.key = "k", .modifiers = KeyBinding::shiftBit | KeyBinding::commandBit});
        // An empty key means no shortcut, even with a modifier set, and does not bring the default
        // back.
        values.keyBindings.insert("save", {.key = "", .modifiers = KeyBinding::commandBit});
        values.keyBindings.insert(
            "openFolder",
            {.key = "o", .modifiers = KeyBinding::optionBit | KeyBinding::commandBit});
        f.preferences.setValues(values);
        // Three bindings changed in one go give one signal, not three.
        QCOMPARE(results.count(), 1);
        QCOMPARE(detail(C::link), QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(detail(C::save), QString()); // cleared by the user
        QCOMPARE(detail(C::openFolder), QStringLiteral("Ctrl+Alt+O"));
    }

    // The key shown is the one that runs the command: the fixed items' own,
    // and none where a binding gives way to an earlier item in menu order.
    void rowsShowTheKeyInForce() {
        PaletteFixture f;
        // Takes any menu command, so that the fixed items can be looked up as well.
        auto detail = [&](const MenuCommand& command) {
            const auto& ranked = f.model.ranked();
            const auto at = std::ranges::find(ranked, command) - ranked.begin();
            return f.model.row(static_cast<int>(at)).detail;
        };
        QCOMPARE(detail(F::quit), QStringLiteral("Ctrl+Q"));
        QCOMPARE(detail(F::tab3), QStringLiteral("Ctrl+3"));
        // An item without a key still has its row and title.
        QCOMPARE(detail(F::focusMode), QString());
        QCOMPARE(f.model
                     .row(int(std::ranges::find(f.model.ranked(), MenuCommand(F::focusMode)) -
                              f.model.ranked().begin()))
                     .text,
                 QStringLiteral("Focus Mode"));

        auto values = f.preferences.values();
        // Ctrl+B already belongs to bold, which comes earlier in the menus. Bold keeps it and
        // Align Table Columns shows no key, although the binding is stored.
        values.keyBindings.insert("alignTable", {.key = "b", .modifiers = KeyBinding::commandBit});
        f.preferences.setValues(values);
        QCOMPARE(detail(C::bold), QStringLiteral("Ctrl+B"));
        QCOMPARE(detail(C::alignTable), QString());
        // Inserting under the same name replaces the binding from before, so Ctrl+B is no longer
        // contested.
        values.keyBindings.insert("alignTable", {.key = "1", .modifiers = KeyBinding::commandBit});
        f.preferences.setValues(values);
        // Tab 1 comes later in the menus than Align Table Columns.
        QCOMPARE(detail(C::alignTable), QStringLiteral("Ctrl+1"));
        // A fixed item loses its own key in the same way when an earlier item takes it.
        QCOMPARE(detail(F::tab1), QString());
    }

    void returnAndClickRunTheCommandThroughTheWindow() {
        PaletteFixture f;
        // The selection starts at 0, bold. One step down makes it 1, so submitting runs italic;
        // activating row 2 runs link and moves the selection there.
        f.ranking.answer = {"bold", "italic", "link"};
        f.model.setQuery("b");
        f.model.moveSelectionDown();
        f.model.submit();
        f.model.activate(2);
        QCOMPARE(f.model.selected(), 2);
        QCOMPARE(f.host.requests, (QStringList{"perform italic", "perform link"}));

        // A fixed item is found by its prefixed id, and the host receives it under that id.
        f.ranking.answer = {"menu.focusMode"};
        f.model.setQuery("focus");
        f.model.submit();
        QCOMPARE(f.host.requests.last(), QStringLiteral("perform menu.focusMode"));
    }

    void selectionStaysInsideTheRows() {
        PaletteFixture f;
        // Has no effect until a query is set: the first moves run over the full catalogue.
        f.ranking.answer = {"bold", "italic"};
        f.model.moveSelectionUp();
        QCOMPARE(f.model.selected(), 0);
        // Ten steps more than there are rows: the selection has to stop at the last one, index 59,
        // and not wrap round.
        for (int i = 0; i < commandCount + 10; ++i) {
            f.model.moveSelectionDown();
        }
        QCOMPARE(f.model.selected(), commandCount - 1);

        f.model.setQuery("i");
        // A new query puts the selection back to the first row; 59 would lie outside the two rows
        // now listed.
        QCOMPARE(f.model.selected(), 0);
        f.model.moveSelectionDown();
        f.model.moveSelectionDown();
        QCOMPARE(f.model.selected(), 1);

        // No id from the ranking and no title containing "zzz" leave the list empty. The selection
        // then rests at 0 although there is no such row.
        f.ranking.answer.clear();
        f.model.setQuery("zzz");
        f.model.moveSelectionDown();
        QCOMPARE(f.model.selected(), 0);
        f.model.submit(); // no rows: nothing runs, nothing closes
        QVERIFY(f.host.requests.isEmpty());
    }

    void escapeOrABackdropClickOnlyClose() {
        PaletteFixture f;
        // The host is told to close and nothing else, so no command runs on the way out.
        f.model.close();
        QCOMPARE(f.host.requests, QStringList{"close"});
    }
};

QTEST_MAIN(CommandPaletteTest)
#include "command_palette_test.moc"
