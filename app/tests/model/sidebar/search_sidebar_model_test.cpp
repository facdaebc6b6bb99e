// The search section over a workspace with a fake index and a fake clock:
// the typing delay, trimming, pages, failures, the indexing line, focus
// requests and opening a hit.
#include "IndexedWorkspaceHarness.h"
#include "sidebar/SearchSidebarModel.h"

#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiError;
using quillet::api::FfiEvent;
using quillet::api::FfiIndexProgress;
using quillet::api::FfiSearchCursor;
using quillet::api::FfiSearchHit;
using quillet::api::FfiSearchPage;
using quillet::api::testing::RecordingFfiWorkspaceIndex;
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::SearchHit;
using quillet::app::searchHitAccessibleLabel;
using quillet::app::SearchResults;
using quillet::app::SearchSidebarModel;
using namespace std::chrono_literals;

namespace {

// One failure shared by the tests: it is scripted as the answer to a search or a file count, or
// set as the reason an index cannot be opened.
const FfiError ioError{FfiError::Io{"disk gone"}};

// Path, offset and heading are what the tests vary; the snippet is the same for every hit because
// no test here reads it.
FfiSearchHit hit(const std::string& path, std::uint64_t offset = 0,
                 std::optional<std::string> heading = std::nullopt) {
    return FfiSearchHit{path, std::move(heading), "…snippet…", offset};
}

// Leaving out `nextRow` builds a last page, one without a cursor. Otherwise the cursor is always
// {1.5, nextRow}, so a test that checks the cursor sent back must expect 1.5 with its own row.
FfiSearchPage page(std::vector<FfiSearchHit> hits, std::optional<std::int64_t> nextRow = {}) {
    std::optional<FfiSearchCursor> next;
    if (nextRow) {
        next = FfiSearchCursor{1.5, *nextRow};
    }
    return FfiSearchPage{std::move(hits), next};
}

// Reduces the hits to their paths in list order, so one comparison checks content, order and
// length together.
std::vector<std::string> paths(const SearchSidebarModel& model) {
    std::vector<std::string> result;
    for (const SearchHit& each : model.hits()) {
        result.push_back(each.path.toStdString());
    }
    return result;
}

// A section over a folder whose index is attached.
struct SearchHarness : IndexedWorkspaceHarness {
    // Must stay declared before `model`: members are initialised in declaration order, so the
    // folder and its index are attached by the time the model is constructed.
    std::shared_ptr<RecordingFfiWorkspaceIndex> index = attach();
    SearchSidebarModel model{workspace, scheduler};

    // Types the query and lets the typing delay pass.
    void search(const QString& query) {
        // Setting the query only starts the delay. The fake clock then runs the search inside
        // `advance`, so a test can check the outcome on its next line without an event loop.
        model.setQuery(query);
        scheduler.advance(SearchSidebarModel::typingDelay);
    }
};

} // namespace

// Every slot builds its own harness, so no script, recorded call or clock time carries over
// between tests. A slot ending in `_data` supplies the rows for the slot of the same name.
class SearchSidebarModelTest : public QObject {
    Q_OBJECT

private slots:
    void onlyTheLastChangeWithinTheDelaySearches() {
        SearchHarness h;
        h.model.setQuery(QStringLiteral("a"));
        h.scheduler.advance(100ms);
        h.model.setQuery(QStringLiteral("ab"));
        // The second change came at 100 ms and restarted the delay, so the search is due at 280
        // ms. Here the clock stands at 279 ms; a delay still counted from "a" would have fired at
        // 180 ms.
        h.scheduler.advance(179ms);
        QVERIFY(h.index->searchCalls.empty());
        h.scheduler.advance(1ms);
        QCOMPARE(h.index->searchCalls.size(), 1u);
        QCOMPARE(h.index->searchCalls[0].query, std::string("ab"));
        QCOMPARE(h.index->searchCalls[0].limit, 50u);
        // The first page of a query is asked for without a cursor.
        QVERIFY(!h.index->searchCalls[0].cursor);

        // Typing a character and deleting it again searches nothing.
        h.model.setQuery(QStringLiteral("abc"));
        // 50 ms is short of the delay, so "abc" is still waiting when the next changes replace it.
        // Emptying the query then drops the wait altogether, which the full second below proves.
        h.scheduler.advance(50ms);
        h.model.setQuery(QStringLiteral("ab"));
        h.model.setQuery(QString());
        h.scheduler.advance(1s);
        QCOMPARE(h.index->searchCalls.size(), 1u);
        QCOMPARE(h.model.results(), SearchResults::prompt);
    }

    void theQueryIsTrimmedBeforeItIsSent() {
        SearchHarness h;
        // Only the ends are trimmed: the two spaces between the words reach the index as typed.
        h.search(QStringLiteral(" \n two  words\t "));
        QCOMPARE(h.index->searchCalls.back().query, std::string("two  words"));

        // Blanks alone are the prompt: the hits go at once, nothing is asked.
        h.index->searchScript.fallback = page({hit("a.md")});
        h.search(QStringLiteral("a"));
        QCOMPARE(h.model.hits().size(), 1u);
        h.search(QStringLiteral("  \n "));
        // The two calls are "two  words" and "a"; the blank query added none.
        QCOMPARE(h.index->searchCalls.size(), 2u);
        QVERIFY(h.model.hits().empty());
        QVERIFY(!h.model.hasSearched());
        QCOMPARE(h.model.results(), SearchResults::prompt);
    }

    void pagesResetThenAppend() {
        SearchHarness h;
        // The answers are used up in order, one for each search call: three pages for "term", then
        // one for "other". An extra call anywhere would shift every later answer.
        h.index->searchScript.then(page({hit("a.md"), hit("b.md")}, 7))
            .then(page({hit("c.md")}, 9))
            .then(page({hit("d.md")}))
            .then(page({hit("e.md")}, 3));
        h.search(QStringLiteral("term"));
        QCOMPARE(paths(h.model), (std::vector<std::string>{"a.md", "b.md"}));
        QVERIFY(h.model.hasMore());

        h.model.loadMore();
        // The cursor of the last page goes back to the index unchanged, together with the same
        // query.
        QCOMPARE(h.index->searchCalls.back().cursor, (FfiSearchCursor{1.5, 7}));
        QCOMPARE(h.index->searchCalls.back().query, std::string("term"));
        QCOMPARE(paths(h.model), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
        // A page without a cursor ends the paging.
        h.model.loadMore();
        QCOMPARE(h.index->searchCalls.back().cursor, (FfiSearchCursor{1.5, 9}));
        QCOMPARE(h.model.hits().size(), 4u);
        QVERIFY(!h.model.hasMore());
        h.model.loadMore();
        // One search and two further pages make three calls. Without a cursor `loadMore` asks
        // nothing, which also leaves the fourth page for "other".
        QCOMPARE(h.index->searchCalls.size(), 3u);

        // A new query starts from the first page and replaces the list.
        h.search(QStringLiteral("other"));
        QVERIFY(!h.index->searchCalls.back().cursor);
        QCOMPARE(paths(h.model), (std::vector<std::string>{"e.md"}));
        QVERIFY(h.model.hasMore());
    }

    void oldResultsStayUntilTheNewSearchAnswers() {
        SearchHarness h;
        // The second answer is an empty page: a search that succeeds but finds nothing.
        h.index->searchScript.then(page({hit("a.md")})).then(page({}));
        h.search(QStringLiteral("one"));
        h.model.setQuery(QStringLiteral("two"));
        QCOMPARE(paths(h.model), std::vector<std::string>{"a.md"});
        QCOMPARE(h.model.results(), SearchResults::list);
        h.scheduler.advance(SearchSidebarModel::typingDelay);
        QCOMPARE(h.model.results(), SearchResults::noMatches);
        // "No matches" stays while the next query waits.
        h.model.setQuery(QStringLiteral("three"));
        QCOMPARE(h.model.results(), SearchResults::noMatches);
        // The first query after the prompt waits on an empty list.
        h.model.setQuery(QString());
        // Clearing the query also forgot the earlier "no matches", so this wait shows an empty
        // list instead of a verdict on a search that has not run.
        h.model.setQuery(QStringLiteral("four"));
        QCOMPARE(h.model.results(), SearchResults::list);
        QVERIFY(h.model.hits().empty());
    }

    void failuresAreQuiet() {
        SearchHarness h;
        // In order: a first page with more to come, a failing next page, a failing fresh search.
        h.index->searchScript.then(page({hit("a.md")}, 4)).thenThrow(ioError).thenThrow(ioError);
        h.search(QStringLiteral("term"));
        // A failing next page changes nothing, so it can be asked again.
        h.model.loadMore();
        QCOMPARE(paths(h.model), std::vector<std::string>{"a.md"});
        QVERIFY(h.model.hasMore());
        // A failing fresh search shows "No matches".
        h.search(QStringLiteral("other"));
        QVERIFY(h.model.hits().empty());
        QVERIFY(!h.model.hasMore());
        // A failed search still counts as one that ran, which is what separates "No matches" from
        // the prompt.
        QVERIFY(h.model.hasSearched());
        QCOMPARE(h.model.results(), SearchResults::noMatches);
        QVERIFY(!h.workspace.prompts().errorAlert());
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    void withoutAnIndexNothingIsSearched() {
        IndexedWorkspaceHarness h;
        // A folder whose index could not be opened.
        h.indexProvider->openFailure = ioError;
        // The failure has to be set before this call, since attaching is when the index is opened.
        h.attach();
        SearchSidebarModel model(h.workspace, h.scheduler);
        // The folder itself is open, so the refusal to search below comes from the missing index
        // alone.
        QVERIFY(h.workspace.workspaceRoot());
        QVERIFY(!model.canSearch());
        model.setQuery(QStringLiteral("term"));
        h.scheduler.advance(1s);
        QVERIFY(!model.hasSearched());
        QVERIFY(!model.indexingStatus());
    }

    void theIndexingLine_data() {
        QTest::addColumn<bool>("indexing");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<QString>("expected");
        // fileCount -1: the count fails. total -1: no progress yet.
        QTest::newRow("idle") << false << 2 << 5 << 9 << QString();
        // Known progress wins over the file count: the line reads 2/5 although 9 files are
        // counted.
        QTest::newRow("progress") << true << 2 << 5 << 9 << QStringLiteral("Indexing 2/5…");
        QTest::newRow("total 0, files") << true << 0 << 0 << 7 << "Indexing… 7 files";
        QTest::newRow("no progress, files") << true << 0 << -1 << 3 << "Indexing… 3 files";
        // A count of zero is left out of the line, the same text as for a count that fails.
        QTest::newRow("empty index") << true << 0 << 0 << 0 << "Indexing…";
        QTest::newRow("count fails") << true << 0 << 0 << -1 << "Indexing…";
    }

    void theIndexingLine() {
        QFETCH(bool, indexing);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(int, fileCount);
        QFETCH(QString, expected);
        SearchHarness h;
        h.index->isIndexingScript.fallback = indexing;
        if (fileCount < 0) {
            h.index->fileCountScript.thenThrow(ioError);
        } else {
            h.index->fileCountScript.fallback = std::uint64_t(fileCount);
        }
        QSignalSpy statusSpy(&h.model, &SearchSidebarModel::statusChanged);
        // A negative total stands for "no event at all", and skipping it here also keeps -1 from
        // wrapping to a huge unsigned number.
        if (total >= 0) {
            h.indexProvider->drainScript.then({FfiEvent::indexProgress{
                FfiIndexProgress{std::uint64_t(done), std::uint64_t(total), std::nullopt}}});
            // Progress is picked up by polling: the scripted event reaches the model only when the
            // drain interval has passed, and then causes exactly one status change.
            h.scheduler.advance(quillet::app::WorkspaceIndexing::drainInterval);
            QCOMPARE(statusSpy.count(), 1);
        }
        // A missing status is read as an empty string, so the idle row can share the text column
        // with the others.
        QCOMPARE(h.model.indexingStatus().value_or(QString()), expected);
    }

    void theFieldIsFocusedOnlyWhenAskedAndSearchIsPossible() {
        IndexedWorkspaceHarness h;
        // Built before any folder is attached, unlike in `SearchHarness`, so the same model is
        // seen without an index and then with one.
        SearchSidebarModel model(h.workspace, h.scheduler);
        QSignalSpy focusSpy(&model, &SearchSidebarModel::focusRequested);
        // No folder: the command does nothing, and nothing asks for focus.
        h.workspace.focusWorkspaceSearch();
        QCOMPARE(focusSpy.count(), 0);

        h.attach();
        // The request made without a folder is dropped, not kept and replayed once searching
        // becomes possible.
        QCOMPARE(focusSpy.count(), 0);
        h.workspace.focusWorkspaceSearch();
        h.workspace.focusWorkspaceSearch();
        // Each request is signalled, even when the one before it was the same.
        QCOMPARE(focusSpy.count(), 2);
    }

    void aHitOpensItsFileAndJumpsToItsSection() {
        SearchHarness h;
        h.file(QStringLiteral("notes/a.md"));
        h.model.jump(SearchHit::of(hit("notes/a.md", 120, "Setup")));
        // The hit's path is relative to the folder, and the tab opened holds the full path.
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/a.md")));
        QCOMPARE(h.workspace.documents().activeTab()->pendingJump()->offset, 120u);

        // A path that would leave the folder does nothing.
        h.model.jump(SearchHit::of(hit("../outside.md", 5)));
        // The tab from the first jump is still the only one.
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    void theHitsAccessibleLabel_data() {
        // The column is optional so that a missing heading and an empty one are separate inputs;
        // both must give the bare path, with no trailing comma.
        QTest::addColumn<std::optional<std::string>>("heading");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heading") << std::optional<std::string>("Setup") << "a/b.md, Setup";
        QTest::newRow("empty heading") << std::optional<std::string>("") << "a/b.md";
        QTest::newRow("none") << std::optional<std::string>() << "a/b.md";
    }

    void theHitsAccessibleLabel() {
        QFETCH(std::optional<std::string>, heading);
        QFETCH(QString, expected);
        QCOMPARE(searchHitAccessibleLabel(SearchHit::of(hit("a/b.md", 0, heading))), expected);
    }
};

// Runs every test slot. The generated file included below is needed because the `Q_OBJECT` class
// is defined in this source file and not in a header.
QTEST_MAIN(SearchSidebarModelTest)
#include "search_sidebar_model_test.moc"
