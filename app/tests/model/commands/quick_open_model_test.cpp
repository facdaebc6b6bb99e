/*
 * Drives a quick-open list through a recording host whose core returns scripted answers. A plain
 * query lists files and one starting with "#" lists tags; submitting a tag swaps in its files, and
 * submitting a file asks the host to open it and then to close. Scripted answers are used up in
 * call order, so each must be queued before the call it serves, and showing the overlay already
 * uses one file answer. The tests check the calls made to the core as well as the resulting rows,
 * selection, messages and host requests.
 */
#include "RecordingOverlayHost.h"
#include "commands/QuickOpenModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiError;
using quillet::api::FfiQuickOpenHit;
using quillet::api::FfiTagCount;
using quillet::api::FfiTagFilesPage;
using Listing = QuickOpenModel::Listing;

namespace {

// Score and match ranges are the same for each hit because these tests look only at the paths and
// their order.
std::vector<FfiQuickOpenHit> hitsFor(std::initializer_list<std::string> paths) {
    std::vector<FfiQuickOpenHit> hits;
    for (const std::string& path : paths) {
        hits.push_back({.path = path, .score = 1, .matchRanges = {}});
    }
    return hits;
}

// Joins text and detail with a space only when there is a detail, so a file row reads "b.md" and a
// tag row "#idea 12".
QStringList rowTexts(const QuickOpenModel& model) {
    QStringList texts;
    for (int i = 0; i < model.rowCount(); ++i) {
        const OverlayRow row = model.row(i);
        texts << (row.detail.isEmpty() ? row.text : row.text + u' ' + row.detail);
    }
    return texts;
}

// A quick open over the recording host, shown (refreshed for the empty query).
struct QuickOpenFixture {
    // Must stay above the model: members are built in this order, and the model is constructed
    // from the host.
    RecordingOverlayHost host;
    QuickOpenModel model{host};

    void show() { model.refresh(); }
};

} // namespace

Q_DECLARE_METATYPE(Listing)

class QuickOpenModelTest : public QObject {
    Q_OBJECT
private slots:
    void showingAsksForTheEmptyQueryWithTheRecentFilesInsideTheFolder() {
        QuickOpenFixture f;
        // Only the first two survive, in their given order and relative to /w. The second becomes
        // /w/b.md before the test for being inside, and the root itself is no file within the
        // folder.
        f.host.recents = {
            QUrl::fromLocalFile("/w/notes/a.md"),
            QUrl::fromLocalFile("/w/sub/../b.md"), // standardised first
            QUrl::fromLocalFile("/other/c.md"),
            QUrl::fromLocalFile("/wx/d.md"), // the root's name is only a prefix
            QUrl::fromLocalFile("/w"),
        };
        // Queued before the overlay is shown, since showing it is what sends the empty query.
        f.host.core->quickOpenScript.then(hitsFor({"b.md", "notes/a.md", "z/long/path.md"}));
        f.show();

        QCOMPARE(f.host.core->quickOpenCalls.size(), std::size_t(1));
        const auto& call = f.host.core->quickOpenCalls.front();
        QCOMPARE(call.query, std::string());
        QCOMPARE(call.recents, (std::vector<std::string>{"notes/a.md", "b.md"}));
        QCOMPARE(call.limit, 40u);
        QCOMPARE(f.model.listing(), Listing::files);
        QCOMPARE(rowTexts(f.model), (QStringList{"b.md", "notes/a.md", "z/long/path.md"}));
        // Eliding in the middle keeps both the start of the path and the file name readable.
        QCOMPARE(f.model.row(0).elide, Qt::ElideMiddle);
        QCOMPARE(f.model.placeholder(), QStringLiteral("Go to file…"));
    }

    void recentFilesNeedAFolder() {
        QuickOpenFixture f;
        // Only the root goes away; the core still answers. The query is therefore still sent, but
        // without a root there is nothing to make the recent files relative to.
        f.host.root.reset();
        f.host.recents = {QUrl::fromLocalFile("/w/a.md")};
        f.show();
        QCOMPARE(f.host.core->quickOpenCalls.at(0).recents, std::vector<std::string>{});
    }

    // Each query asks the index once, at once: file queries exactly as typed,
    // tag prefixes without the "#" and trimmed of spaces and tabs only.
    void asksTheIndexForTheQuery_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("argument");

        QTest::newRow("file query") << "read"
                                    << "quickOpen"
                                    << "read";
        QTest::newRow("leading space kept") << " read"
                                            << "quickOpen"
                                            << " read";
        QTest::newRow("trailing newline kept") << "read\n"
                                               << "quickOpen"
                                               << "read\n";
        QTest::newRow("hash alone") << "#"
                                    << "tags"
                                    << "";
        QTest::newRow("hash and two spaces") << "#  "
                                             << "tags"
                                             << "";
        QTest::newRow("tag prefix") << "#pro"
                                    << "tags"
                                    << "pro";
        QTest::newRow("tabs and spaces trimmed, inner kept") << "#\t a b \t"
                                                             << "tags"
                                                             << "a b";
        // Written as UTF-16 so that the no-break space (U+00A0) and the ideographic space (U+3000)
        // are visible as escapes in the source.
        QTest::newRow("no-break and ideographic spaces trimmed")
            << QString::fromUtf16(u"#\u00A0tag\u3000") << "tags"
            << "tag";
        QTest::newRow("line breaks not trimmed") << "#tag\n"
                                                 << "tags"
                                                 << "tag\n";
    }
    void asksTheIndexForTheQuery() {
        QFETCH(QString, query);
        QFETCH(QString, method);
        QFETCH(QString, argument);
        QuickOpenFixture f;
        f.show();
        // Drops what showing the overlay recorded, so that the checks below see only the calls
        // caused by setQuery.
        f.host.core->calls.clear();
        f.host.core->quickOpenCalls.clear();

        f.model.setQuery(query);
        // Comparing the whole list proves both that the right method was called and that nothing
        // else was asked.
        QCOMPARE(f.host.core->calls, std::vector<std::string>{method.toStdString()});
        if (method == u"quickOpen") {
            QCOMPARE(f.host.core->quickOpenCalls.at(0).query, argument.toStdString());
        } else {
            QCOMPARE(f.host.core->tagsCalls.at(0).prefix, argument.toStdString());
            QCOMPARE(f.host.core->tagsCalls.at(0).limit, 40u);
            QCOMPARE(f.model.placeholder(), QStringLiteral("Tag…"));
        }
    }

    void emptyListsShowAMessage_data() {
        QTest::addColumn<bool>("folderOpen");
        QTest::addColumn<bool>("indexFails");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("message");

        const QString recent = QStringLiteral("Recent and indexed files");
        for (const bool folderOpen : {false, true}) {
            for (const bool indexFails : {false, true}) {
                // With no folder open there is no index that could fail, so this combination is
                // left out, which leaves three states of six rows each.
                if (!folderOpen && indexFails) {
                    continue;
                }
                const char* const state =
                    !folderOpen ? "no folder" : (indexFails ? "failing index" : "nothing found");
                // Builds the row name from state and query, such as "failing index, hash", so that
                // names stay unique across the loops.
                auto row = [&](const char* name, const QString& query, const QString& message) {
                    QTest::addRow("%s, %s", state, name)
                        << folderOpen << indexFails << query << message;
                };
                row("empty query", "", recent);
                // A single space is already a query: it gets "No matches" and not the hint shown
                // for the empty one.
                row("space", " ", "No matches");
                row("text", "a", "No matches");
                row("hash", "#", "Type a tag name");
                // This asks for the same empty prefix as "#" alone but gets another message, so
                // the choice depends on the text as typed and not on the trimmed prefix.
                row("hash and spaces", "#  ", "No matching tags");
                row("tag prefix", "#ab", "No matching tags");
            }
        }
    }
    void emptyListsShowAMessage() {
        QFETCH(bool, folderOpen);
        QFETCH(bool, indexFails);
        QFETCH(QString, query);
        QFETCH(QString, message);
        QuickOpenFixture f;
        if (!folderOpen) {
            f.host.closeFolder();
        }
        if (indexFails) {
            const FfiError error{FfiError::Storage{"database is locked"}};
            // Two failures are queued for files because showing the overlay uses one and a file
            // query the other. Tags need just one, as showing does not ask for them.
            f.host.core->quickOpenScript.thenThrow(error).thenThrow(error);
            f.host.core->tagsScript.thenThrow(error);
        }
        f.show();
        f.model.setQuery(query);

        // A failing index looks the same as one that finds nothing: no rows, the usual message and
        // no request to the host.
        QCOMPARE(f.model.listing(), Listing::message);
        QCOMPARE(f.model.rowCount(), 0);
        QCOMPARE(f.model.emptyMessage(), message);
        QVERIFY(f.host.requests.isEmpty());
    }

    void hashListsTheTagsTheIndexGivesForTheEmptyPrefix() {
        QuickOpenFixture f;
        f.host.core->tagsScript.then({{.tag = "idea", .count = 12}});
        f.show();
        f.model.setQuery("#");
        QCOMPARE(f.model.listing(), Listing::tags);
        QCOMPARE(rowTexts(f.model), QStringList{"#idea 12"});
    }

    // "#pr" lists tags; Return lists the chosen tag's first files; Return
    // again opens the highlighted file and closes; any edit of the query goes
    // back to the tags.
    void tagFlow() {
        QuickOpenFixture f;
        f.show();
        // One answer for each tag query below, in order: "#pr", "#p" and "#pr" again. The last
        // holds only "project", so the final submit has a single tag to choose.
        f.host.core->tagsScript.then({{.tag = "project", .count = 3}, {.tag = "proto", .count = 1}})
            .then({{.tag = "project", .count = 3}, {.tag = "proto", .count = 1}})
            .then({{.tag = "project", .count = 3}});
        // A next cursor says that more files exist. The model still makes only one call, without a
        // cursor, and shows just this first page.
        f.host.core->filesWithTagScript.then(
            FfiTagFilesPage{.paths = {"a.md", "dir/b.md"}, .next = "dir/b.md"});

        f.model.setQuery("#pr");
        QCOMPARE(f.model.listing(), Listing::tags);
        QCOMPARE(rowTexts(f.model), (QStringList{"#project 3", "#proto 1"}));

        f.model.submit();
        QCOMPARE(f.host.core->filesWithTagCalls.size(), std::size_t(1));
        QCOMPARE(f.host.core->filesWithTagCalls[0].tag, std::string("project"));
        QCOMPARE(f.host.core->filesWithTagCalls[0].limit, 40u);
        QCOMPARE(f.host.core->filesWithTagCalls[0].cursor, std::nullopt);
        QCOMPARE(f.model.listing(), Listing::files);
        QCOMPARE(rowTexts(f.model), (QStringList{"a.md", "dir/b.md"}));
        // The query is still "#pr" while files are listed, so the message for an empty list stays
        // the one for tags.
        QCOMPARE(f.model.emptyMessage(), QStringLiteral("No matching tags"));

        // Moves to row 1 so that the return to row 0 after the edits below can be seen.
        f.model.moveSelectionDown();
        QSignalSpy results(&f.model, &QuickOpenModel::resultsChanged);
        f.model.setQuery("#p");
        f.model.setQuery("#pr");
        // One signal for each changed query, although the first edit also leaves the file list.
        QCOMPARE(results.count(), 2);
        QCOMPARE(f.model.listing(), Listing::tags);
        QCOMPARE(f.model.tagFiles(), QStringList{});
        QCOMPARE(f.model.selected(), 0);
        QVERIFY(f.host.requests.isEmpty());

        f.host.core->filesWithTagScript.then(
            FfiTagFilesPage{.paths = {"a.md", "dir/b.md"}, .next = std::nullopt});
        // This submit turns the tag into its files, the step down picks the second file, and the
        // next submit opens it.
        f.model.submit();
        f.model.moveSelectionDown();
        f.model.submit();
        // The order matters here: the file is opened first and the overlay closed after it.
        QCOMPARE(f.host.requests, (QStringList{"open /w/dir/b.md", "close"}));
    }

    void clickingARowHighlightsItThenActsOnIt() {
        QuickOpenFixture f;
        f.show();
        f.host.core->tagsScript.then({{.tag = "a", .count = 1}, {.tag = "b", .count = 2}});
        f.host.core->filesWithTagScript.then(
            FfiTagFilesPage{.paths = {"x.md", "y.md"}, .next = std::nullopt});
        f.model.setQuery("#");

        // Row 1 is the tag "b". Its files replace the tags, so the selection starts again at 0,
        // and the same index then means the file y.md.
        f.model.activate(1);
        QCOMPARE(f.host.core->filesWithTagCalls.at(0).tag, std::string("b"));
        QCOMPARE(f.model.selected(), 0);
        f.model.activate(1);
        QCOMPARE(f.model.selected(), 1);
        QCOMPARE(f.host.requests, (QStringList{"open /w/y.md", "close"}));
    }

    void aFailingTagFileListingChangesNothing() {
        QuickOpenFixture f;
        f.show();
        f.host.core->tagsScript.then({{.tag = "a", .count = 1}, {.tag = "b", .count = 2}});
        f.host.core->filesWithTagScript.thenThrow(FfiError{FfiError::Io{"gone"}});
        f.model.setQuery("#");
        // Leaves row 0 so that a selection reset by the failed listing would show up below.
        f.model.moveSelectionDown();
        QSignalSpy results(&f.model, &QuickOpenModel::resultsChanged);

        f.model.submit();
        QCOMPARE(f.model.listing(), Listing::tags);
        QCOMPARE(f.model.rowCount(), 2);
        QCOMPARE(f.model.selected(), 1);
        // The spy starts after the move, so zero means that the failed submit announced no new
        // results.
        QCOMPARE(results.count(), 0);
    }

    void selectionStaysInsideTheRows() {
        QuickOpenFixture f;
        // The first answer serves the empty query and the second serves "a". Nothing is queued for
        // "ab", which therefore lists no rows.
        f.host.core->quickOpenScript.then(hitsFor({"a.md", "b.md", "c.md"}))
            .then(hitsFor({"a.md", "b.md", "c.md"}));
        f.show();
        f.model.moveSelectionUp();
        QCOMPARE(f.model.selected(), 0);
        f.model.moveSelectionDown();
        f.model.moveSelectionDown();
        // Three steps down from row 0 in a list of three rows give 1, 2 and 2: the selection stops
        // at the end and does not wrap round.
        f.model.moveSelectionDown();
        QCOMPARE(f.model.selected(), 2);

        // Every change of the query goes back to the first row.
        f.model.setQuery("a");
        QCOMPARE(f.model.selected(), 0);
        f.model.moveSelectionDown();
        f.model.setQuery("ab"); // no hits
        QCOMPARE(f.model.selected(), 0);
        f.model.moveSelectionDown();
        // With no rows the selection rests at 0, which is then not a valid row, so code that acts
        // on it must check the row count first.
        QCOMPARE(f.model.selected(), 0);

        // Return with no rows does nothing; the overlay stays.
        f.model.submit();
        QVERIFY(f.host.requests.isEmpty());
    }

    void sameQueryAgainIsNoChange() {
        QuickOpenFixture f;
        f.show();
        f.model.setQuery("a");
        f.model.moveSelectionDown();
        // Showing the overlay and the first "a" have both asked the index by now, so the check
        // compares with this count and not with a fixed number.
        const auto asked = f.host.core->quickOpenCalls.size();
        f.model.setQuery("a");
        QCOMPARE(f.host.core->quickOpenCalls.size(), asked);
    }

    // Index paths are outside input: only plain relative ones open a file.
    void openingAHit_data() {
        QTest::addColumn<bool>("folderOpen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("requests");

        const QStringList none;
        QTest::newRow("relative") << true << "notes/a b.md"
                                  << QStringList{"open /w/notes/a b.md", "close"};
        // Components that are a single dot are dropped, so "./a/./b.md" opens /w/a/b.md.
        QTest::newRow("dot component")
            << true << "./a/./b.md" << QStringList{"open /w/a/b.md", "close"};
        // Only a whole component of two dots is refused; dots that are part of a longer name are
        // ordinary characters.
        QTest::newRow("dots inside a name")
            << true << "a..b/..c.md" << QStringList{"open /w/a..b/..c.md", "close"};
        QTest::newRow("absolute") << true << "/etc/passwd" << none;
        QTest::newRow("parent") << true << "../outside.md" << none;
        // One step down and two up would end at /outside.md, above the root.
        QTest::newRow("parent inside") << true << "a/../../outside.md" << none;
        // This would resolve to /w itself, a folder and not a file in it.
        QTest::newRow("parent at the end") << true << "a/.." << none;
        QTest::newRow("empty") << true << "" << none;
        QTest::newRow("no folder") << false << "a.md" << none;
    }
    void openingAHit() {
        QFETCH(bool, folderOpen);
        QFETCH(QString, path);
        QFETCH(QStringList, requests);
        QuickOpenFixture f;
        if (!folderOpen) {
            // The hit is still listed without a root, so it is submitting the row that must do
            // nothing.
            f.host.root.reset();
        }
        f.host.core->quickOpenScript.then(hitsFor({path.toStdString()}));
        f.show();
        f.model.submit();
        // For a refused path the list is empty, so neither an open nor a close is requested and
        // the overlay stays.
        QCOMPARE(f.host.requests, requests);
    }
};

QTEST_MAIN(QuickOpenModelTest)
#include "quick_open_model_test.moc"
