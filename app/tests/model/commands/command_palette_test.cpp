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

std::vector<AppCommandID> catalogue() {
    return {allAppCommands().begin(), allAppCommands().end()};
}

// A fuzzy ranking that records what it was asked and answers with the ids
// the test gives.
struct ScriptedRanking {
    std::vector<std::string> answer;
    std::vector<std::string> queries;
    std::vector<FfiFuzzyItem> items;

    FuzzyRank function() {
        return [this](const std::vector<FfiFuzzyItem>& given, const std::string& query) {
            items = given;
            queries.push_back(query);
            std::vector<FfiFuzzyHit> hits;
            for (const std::string& id : answer) {
                hits.push_back({.id = id, .score = 0, .matchRanges = {}});
            }
            return hits;
        };
    }
};

struct Fixture {
    RecordingOverlayHost host;
    ScriptedRanking ranking;
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    CommandPaletteModel model{host, ranking.function(), preferences};

    Fixture() { model.refresh(); }
};

} // namespace

Q_DECLARE_METATYPE(std::vector<AppCommandID>)

class CommandPaletteTest : public QObject {
    Q_OBJECT
private slots:
    void blankQueriesListTheWholeCatalogue_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces, tabs and line breaks") << " \t\n \r\n";
        QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"\u2028\u2029\u00A0");
    }
    void blankQueriesListTheWholeCatalogue() {
        QFETCH(QString, query);
        Fixture f;
        f.model.setQuery("x");
        f.model.setQuery(query);
        QCOMPARE(f.model.ranked(), catalogue());
        QCOMPARE(f.model.rowCount(), 39);
        QCOMPARE(f.ranking.queries, std::vector<std::string>{"x"});
    }

    void ranksTheTrimmedQueryOverTheTitles() {
        Fixture f;
        f.ranking.answer = {"quickOpen", "noSuchCommand", "save", ""};
        f.model.setQuery("  \tqu o\n");

        QCOMPARE(f.ranking.queries, std::vector<std::string>{"qu o"});
        QCOMPARE(f.ranking.items.size(), std::size_t(39));
        QCOMPARE(f.ranking.items.front().id, std::string("open"));
        QCOMPARE(f.ranking.items.front().haystack, std::string("Open…"));
        QCOMPARE(f.ranking.items.back().id, std::string("pastePlain"));
        QCOMPARE(f.ranking.items.back().haystack, std::string("Paste Plain Text"));
        QCOMPARE(f.model.ranked(), (std::vector<AppCommandID>{C::quickOpen, C::save}));
    }

    // When the fuzzy ranking finds nothing, titles containing the query in
    // any letter case are listed in catalogue order.
    void fallsBackToTitlesContainingTheQuery_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::vector<AppCommandID>>("expected");
        QTest::newRow("any case") << " TAB "
                                  << std::vector<AppCommandID>{C::newTab,           C::closeTab,
                                                               C::nextTab,          C::previousTab,
                                                               C::closeTabsToRight, C::alignTable};
        QTest::newRow("punctuation")
            << QString::fromUtf16(u"k…") << std::vector<AppCommandID>{C::compareWithDisk};
        QTest::newRow("nothing") << "zzz" << std::vector<AppCommandID>{};
    }
    void fallsBackToTitlesContainingTheQuery() {
        QFETCH(QString, query);
        QFETCH(std::vector<AppCommandID>, expected);
        Fixture f;
        f.model.setQuery(query);
        QCOMPARE(f.model.ranked(), expected);
        QCOMPARE(f.model.emptyMessage(), QStringLiteral("No matching commands"));
        QCOMPARE(f.model.placeholder(), QStringLiteral("Run a command…"));
    }

    void rowsShowTitlesAndCurrentShortcutsAsLinuxWritesThem() {
        Fixture f;
        auto detail = [&](AppCommandID command) {
            const auto& ranked = f.model.ranked();
            const auto at = std::ranges::find(ranked, command) - ranked.begin();
            return f.model.row(static_cast<int>(at)).detail;
        };
        QCOMPARE(f.model.row(0).text, QStringLiteral("Open…"));
        QCOMPARE(detail(C::open), QStringLiteral("Ctrl+O"));
        QCOMPARE(detail(C::quickOpen), QStringLiteral("Ctrl+Shift+O"));
        QCOMPARE(detail(C::saveAll), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(detail(C::openFolder), QString()); // no shortcut at all

        QSignalSpy results(&f.model, &CommandPaletteModel::resultsChanged);
        auto values = f.preferences.values();
        values.keyBindings.insert(
            "link", {.key = "k", .modifiers = KeyBinding::shiftBit | KeyBinding::commandBit});
        values.keyBindings.insert("save", {.key = "", .modifiers = KeyBinding::commandBit});
        values.keyBindings.insert(
            "openFolder",
            {.key = "o", .modifiers = KeyBinding::optionBit | KeyBinding::commandBit});
        f.preferences.setValues(values);
        QCOMPARE(results.count(), 1);
        QCOMPARE(detail(C::link), QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(detail(C::save), QString()); // cleared by the user
        QCOMPARE(detail(C::openFolder), QStringLiteral("Ctrl+Alt+O"));
    }

    void returnAndClickRunTheCommandThroughTheWindow() {
        Fixture f;
        f.ranking.answer = {"bold", "italic", "link"};
        f.model.setQuery("b");
        f.model.moveSelectionDown();
        f.model.submit();
        f.model.activate(2);
        QCOMPARE(f.model.selected(), 2);
        QCOMPARE(f.host.requests, (QStringList{"perform italic", "perform link"}));
    }

    void selectionStaysInsideTheRows() {
        Fixture f;
        f.ranking.answer = {"bold", "italic"};
        f.model.moveSelectionUp();
        QCOMPARE(f.model.selected(), 0);
        for (int i = 0; i < 50; ++i) {
            f.model.moveSelectionDown();
        }
        QCOMPARE(f.model.selected(), 38);

        f.model.setQuery("i");
        QCOMPARE(f.model.selected(), 0);
        f.model.moveSelectionDown();
        f.model.moveSelectionDown();
        QCOMPARE(f.model.selected(), 1);

        f.ranking.answer.clear();
        f.model.setQuery("zzz");
        f.model.moveSelectionDown();
        QCOMPARE(f.model.selected(), 0);
        f.model.submit(); // no rows: nothing runs, nothing closes
        QVERIFY(f.host.requests.isEmpty());
    }

    void escapeOrABackdropClickOnlyClose() {
        Fixture f;
        f.model.close();
        QCOMPARE(f.host.requests, QStringList{"close"});
    }
};

QTEST_MAIN(CommandPaletteTest)
#include "command_palette_test.moc"
