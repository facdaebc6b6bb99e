// The search, documents and backlinks sections as widgets over a workspace
// with a fake index: what they show in each state, their rows' texts and
// accessibility, and that their gestures reach the models.
#include "IndexedWorkspaceHarness.h"
#include "sidebar/BacklinksSidebarView.h"
#include "sidebar/DocumentsSidebarView.h"
#include "sidebar/SearchSidebarView.h"
#include "support/ElidedLabel.h"
#include "support/LineLimitedLabel.h"
#include "support/PlainButton.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using quillet::api::FfiBacklink;
using quillet::api::FfiSearchCursor;
using quillet::api::FfiSearchHit;
using quillet::api::FfiSearchPage;
using quillet::app::BacklinkRow;
using quillet::app::BacklinksSidebarView;
using quillet::app::DocumentRowButton;
using quillet::app::DocumentsSidebarView;
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::LineLimitedLabel;
using quillet::app::SearchSidebarModel;
using quillet::app::SearchSidebarView;
using quillet::app::SidebarEmptyState;

namespace {

// Used as a search snippet, as a backlink's context and as plain label text, in each case at
// widths where two lines cannot hold it.
const QString longText = QStringLiteral(
    "A context long enough to need more than two lines in a narrow sidebar, so that the "
    "end of it is cut off with an ellipsis and the row keeps its height of two lines.");

// Puts symbol, title and message in this order in one list, so that a state is compared as a whole
// and no part of an earlier state can linger.
QStringList emptyState(const SidebarEmptyState* state) {
    return {state->systemImage(), state->title(), state->message()};
}

QString accessibleText(QWidget* widget, QAccessible::Text kind) {
    // Asks the accessibility interface and not the widget's own properties, so the tests see what
    // assistive technology is told. Qt owns the interface; it is not to be deleted here.
    return QAccessible::queryAccessibleInterface(widget)->text(kind);
}

// Lets posted deletions and layouts run.
void settle() {
    // processEvents() does not run deleteLater() calls, so they are sent first. Old rows are then
    // gone before the layouts are worked out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Scrolls the list to its end and lets the rows that brings be made.
void scrollToEnd(QScrollArea* list) {
    // The scroll bar's maximum is right only once the present rows are laid out. The second
    // settling lets the view react to the scroll and make its next rows.
    settle();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
}

} // namespace

// Each slot has its own harness and workspace. Time moves only when a test advances the harness's
// scheduler, so no test waits for the typing delay.
class SidebarSectionsTest : public QObject {
    Q_OBJECT

private slots:
    void searchShowsNoWorkspaceWithoutAnIndex() {
        IndexedWorkspaceHarness h;
        SearchSidebarView view(h.workspace);
        view.resize(240, 400);
        view.show();
        QVERIFY(view.noWorkspace()->isVisible());
        QVERIFY(!view.field()->isVisible());
        QCOMPARE(emptyState(view.noWorkspace()),
                 (QStringList{"magnifyingglass", "No workspace",
                              "Open a folder to search the workspace."}));
        // Attaching the folder's index brings the field, with the prompt.
        h.attach();
        QVERIFY(view.field()->isVisible());
        QVERIFY(!view.noWorkspace()->isVisible());
        QCOMPARE(view.field()->placeholderText(), QStringLiteral("Search workspace…"));
        QCOMPARE(emptyState(view.placeholder()),
                 (QStringList{"magnifyingglass", "Search",
                              "Type to search across Markdown in this folder."}));
        QVERIFY(!view.list()->isVisible());
        QVERIFY(!view.statusLine()->isVisible());
    }

    void searchListsHitsAndPages() {
        IndexedWorkspaceHarness h;
        const auto index = h.attach();
        // The searches take these pages in turn: the first for the typed word, with a cursor that
        // promises more, the second for "Load more", without one, and the empty third for the new
        // word.
        index->searchScript
            .then(FfiSearchPage{{FfiSearchHit{"notes/a.md", "Setup", longText.toStdString(), 40},
                                 FfiSearchHit{"b.md", "", "short", 0}},
                                FfiSearchCursor{2.0, 5}})
            .then(FfiSearchPage{{FfiSearchHit{"c.md", std::nullopt, "more", 0}}, std::nullopt})
            .then(FfiSearchPage{});
        SearchSidebarView view(h.workspace);
        view.resize(240, 500);
        view.show();
        settle();
        // The field sits at the top of the section, with or without results.
        const auto top = [&view](const QWidget* widget) {
            // Measures from the top of the whole section, however deeply the widget is nested, so
            // positions before and after a search can be compared.
            return widget->mapTo(&view, QPoint()).y();
        };
        const int fieldTop = top(view.field());
        QVERIFY(fieldTop < 20);
        QTest::keyClicks(view.field(), QStringLiteral("setup"));
        // The search waits for a pause in typing, and advancing by just that delay starts it. Five
        // keystrokes must lead to a single search, or the scripted pages would be used up too
        // early.
        h.scheduler.advance(SearchSidebarModel::typingDelay);
        settle();
        QCOMPARE(top(view.field()), fieldTop);

        QVERIFY(view.list()->isVisible());
        QVERIFY(!view.placeholder()->isVisible());
        QCOMPARE(view.rows().size(), 2);
        const auto* first = view.rows()[0];
        QCOMPARE(first->pathLabel()->text(), QStringLiteral("notes/a.md"));
        QCOMPARE(first->headingLabel()->text(), QStringLiteral("Setup"));
        QVERIFY(first->headingLabel()->isVisible());
        // One button for assistive technology, named by the row's label.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view.rows()[0]);
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), QStringLiteral("notes/a.md, Setup"));
        QCOMPARE(element->text(QAccessible::Description), QStringLiteral("Open match"));
        // The labels inside the row are not exposed one by one; otherwise path, heading and
        // snippet would be read again after the button's name.
        QCOMPARE(element->childCount(), 0);
        // An empty heading leaves two lines and the path alone as the label.
        QVERIFY(!view.rows()[1]->headingLabel()->isVisible());
        QCOMPARE(view.rows()[1]->accessibleName(), QStringLiteral("b.md"));

        QVERIFY(view.loadMoreButton()->isVisible());
        QCOMPARE(view.loadMoreButton()->text(), QStringLiteral("Load more"));
        // The second page is added to the first, giving 2 + 1 = 3 rows. It brings no cursor, so
        // there is nothing more to load and the button goes.
        view.loadMoreButton()->click();
        settle();
        QCOMPARE(view.rows().size(), 3);
        QVERIFY(!view.loadMoreButton()->isVisible());

        // A fresh search that finds nothing shows "No matches" in the middle.
        view.field()->setText(QStringLiteral("nothing"));
        h.scheduler.advance(SearchSidebarModel::typingDelay);
        settle();
        QVERIFY(!view.list()->isVisible());
        QCOMPARE(view.placeholder()->title(), QStringLiteral("No matches"));
        QCOMPARE(view.placeholder()->message(), QStringLiteral("Nothing matched that query."));
        QCOMPARE(top(view.field()), fieldTop);
        // In a view 500 high the placeholder starts below 125, while the field has stayed at the
        // top.
        QVERIFY(top(view.placeholder()) > view.height() / 4);
    }

    void aClickedHitOpensItsFile() {
        IndexedWorkspaceHarness h;
        const auto index = h.attach();
        // The click really opens the document, so the hit's file has to exist.
        h.file(QStringLiteral("notes/a.md"));
        index->searchScript.then(FfiSearchPage{{FfiSearchHit{"notes/a.md", "", "x", 9}}, {}});
        SearchSidebarView view(h.workspace);
        // The view is never shown here: the row is made and can be clicked without a layout or a
        // visible window.
        view.field()->setText(QStringLiteral("x"));
        h.scheduler.advance(SearchSidebarModel::typingDelay);
        view.rows()[0]->click();
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/a.md")));
        // The hit's last value, 9, is handed to the tab as the place to jump to.
        QCOMPARE(h.workspace.documents().activeTab()->pendingJump()->offset, 9u);
    }

    void theSearchFieldTakesTheFocusWhenAsked() {
        IndexedWorkspaceHarness h;
        h.attach();
        QWidget window;
        // A second field in the same window, so that the focus can be moved away before it is
        // asked back. Both children belong to the window and are deleted with it.
        auto* other = new QLineEdit(&window);
        auto* view = new SearchSidebarView(h.workspace, &window);
        view->move(0, 40);
        window.resize(240, 400);
        window.show();
        window.activateWindow();
        // hasFocus() is true only in the active window, so the checks have to wait for the
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Coming on screen with a folder open focuses the field.
        QVERIFY(view->field()->hasFocus());
        other->setFocus();
        h.workspace.focusWorkspaceSearch();
        QVERIFY(view->field()->hasFocus());
    }

    void theIndexingLineShowsUnderTheField() {
        IndexedWorkspaceHarness h;
        const auto index = h.attach();
        // Fallbacks answer every call, however often the view asks. They are set before the view
        // is made, because it has to show the line from the start.
        index->isIndexingScript.fallback = true;
        index->fileCountScript.fallback = 12;
        SearchSidebarView view(h.workspace);
        view.show();
        QVERIFY(view.statusLine()->isVisible());
        QCOMPARE(view.statusLine()->text(), QStringLiteral("Indexing… 12 files"));
    }

    void documentsGroupsAndRows() {
        IndexedWorkspaceHarness h;
        DocumentsSidebarView view(h.workspace);
        view.resize(240, 400);
        view.show();
        // The reference is kept while documents open, so the groups must stay in place and only
        // their rows change. Index 0 is the open documents, index 1 the recent ones.
        const auto& groups = view.groupViews();
        QCOMPARE(groups[0].header->text(), QStringLiteral("Currently Open"));
        QCOMPARE(groups[0].emptyText->text(), QStringLiteral("No open documents"));
        QCOMPARE(groups[1].header->text(), QStringLiteral("Recently Opened"));
        QCOMPARE(groups[1].emptyText->text(), QStringLiteral("No recent files"));
        QCOMPARE(QAccessible::queryAccessibleInterface(groups[0].header)->role(),
                 QAccessible::Heading);
        QVERIFY(groups[0].emptyText->isVisible() && groups[1].emptyText->isVisible());

        const auto first = h.open(QStringLiteral("first.md"));
        const auto second = h.open(QStringLiteral("second.md"));
        settle();
        QVERIFY(!groups[0].emptyText->isVisible());
        QCOMPARE(view.rows(0).size(), 2);
        // A document that opens is listed as recent at once, so the two files appear in both
        // groups.
        QCOMPARE(view.rows(1).size(), 2);
        DocumentRowButton* firstRow = view.rows(0)[0];
        DocumentRowButton* secondRow = view.rows(0)[1];
        QCOMPARE(firstRow->nameLabel()->text(), QStringLiteral("first.md"));
        QCOMPARE(firstRow->icon()->property("symbol").toString(), QStringLiteral("doc.text"));
        QCOMPARE(view.rows(1)[0]->icon()->property("symbol").toString(), QStringLiteral("clock"));
        QCOMPARE(accessibleText(view.rows(1)[0], QAccessible::Description),
                 QStringLiteral("Open recent file"));

        // The dot follows the dirty flag; the active row is selected.
        QVERIFY(!secondRow->unsavedDot()->isVisible());
        // No settling afterwards: the dot and the spoken value have to change together with the
        // document and not at the next pass of the event loop.
        h.edit(second);
        QVERIFY(secondRow->unsavedDot()->isVisible());
        QCOMPARE(accessibleText(secondRow, QAccessible::Value), QStringLiteral("Edited"));
        QCOMPARE(accessibleText(firstRow, QAccessible::Value), QStringLiteral("Saved"));
        // The document opened last is the active one.
        QVERIFY(QAccessible::queryAccessibleInterface(secondRow)->state().selected);

        // A click selects the tab; the rows stay the same widgets.
        firstRow->click();
        settle();
        QCOMPARE(h.workspace.documents().activeTab(), first);
        // The row was the sender of the click, so replacing it in answer would delete a button in
        // the middle of its own signal.
        QCOMPARE(view.rows(0)[0], firstRow);
        QVERIFY(QAccessible::queryAccessibleInterface(firstRow)->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(secondRow)->state().selected);
    }

    void backlinksStatesAndRows() {
        IndexedWorkspaceHarness h;
        // Opened before an index is attached, so the first view has a document but no folder. The
        // missing folder is then what it reports.
        h.open(QStringLiteral("target.md"));
        BacklinksSidebarView noFolder(h.workspace);
        QCOMPARE(emptyState(noFolder.emptyState()),
                 (QStringList{"link", "No workspace", "Open a folder to see backlinks."}));

        const auto index = h.attach();
        // Two links from the same file and line, apart only in text and offset (30 and 34). They
        // must stay two rows.
        index->backlinksScript.fallback = {
            FfiBacklink{"notes/from.md", 12, longText.toStdString(), 30},
            FfiBacklink{"notes/from.md", 12, "again", 34}};
        h.file(QStringLiteral("notes/from.md"));
        BacklinksSidebarView view(h.workspace);
        view.resize(240, 400);
        view.show();
        settle();
        QVERIFY(view.list()->isVisible());
        QVERIFY(!view.emptyState()->isVisible());
        QCOMPARE(view.rows().size(), 2);
        BacklinkRow* row = view.rows()[0];
        QCOMPARE(row->pathLabel()->text(), QStringLiteral("notes/from.md"));
        QCOMPARE(row->lineLabel()->text(), QStringLiteral("L12"));
        QCOMPARE(row->accessibleName(), QStringLiteral("notes/from.md, line 12"));
        QCOMPARE(row->accessibleDescription(), QStringLiteral("Open linking document"));
        // Asks for the lines at the width the label really has, so the view must have been laid
        // out before.
        const QStringList lines = row->contextLabel()->linesFor(row->contextLabel()->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(u'…'));

        row->click();
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/from.md")));
        // The jump goes by the link's offset, 30, not by the line number 12 that the row shows.
        QCOMPARE(h.workspace.documents().activeTab()->pendingJump()->offset, 30u);

        index->backlinksScript.fallback = {};
        // Changing the scripted answer alone does nothing. The raised generation tells the view
        // that the files changed, and it asks for the links again.
        h.indexing->raiseFileEventGeneration();
        QCOMPARE(emptyState(view.emptyState()),
                 (QStringList{"link", "No backlinks", "Nothing links to this note yet."}));
        // Two tabs are open, the target and the linking note. The id is read again for the second
        // call, since closing the first makes the other one active.
        h.workspace.documents().closeTab(h.workspace.documents().activeTab()->id());
        h.workspace.documents().closeTab(h.workspace.documents().activeTab()->id());
        QCOMPARE(emptyState(view.emptyState()),
                 (QStringList{"link", "No document", "Open a document to see who links here."}));
    }

    // Long lists make their rows a page at a time as they scroll into view;
    // "Load more" shows once the last hit's row is made.
    void longListsMakeTheirRowsAsTheyScrollIntoView() {
        IndexedWorkspaceHarness h;
        h.open(QStringLiteral("target.md"));
        const auto index = h.attach();
        std::vector<FfiBacklink> links;
        std::vector<FfiSearchHit> hits;
        for (std::uint32_t i = 0; i < 120; ++i) {
            links.push_back(FfiBacklink{"notes/from.md", i + 1, "context", i});
            hits.push_back(FfiSearchHit{"n" + std::to_string(i) + ".md", "", "snippet", 0});
        }
        index->backlinksScript.fallback = links;
        index->searchScript.then(FfiSearchPage{hits, FfiSearchCursor{2.0, 5}})
            .then(FfiSearchPage{{FfiSearchHit{"last.md", "", "more", 0}}, std::nullopt});

        BacklinksSidebarView backlinks(h.workspace);
        backlinks.resize(240, 400);
        backlinks.show();
        settle();
        // Rows come in steps of 50. The 120 links take three: 50, then 100, then the remaining 20.
        QCOMPARE(backlinks.rows().size(), 50);
        scrollToEnd(backlinks.list());
        QCOMPARE(backlinks.rows().size(), 100);
        QCOMPARE(backlinks.rows()[99]->link().line, 100);
        scrollToEnd(backlinks.list());
        QCOMPARE(backlinks.rows().size(), 120);

        SearchSidebarView search(h.workspace);
        search.resize(240, 400);
        search.show();
        settle();
        QTest::keyClicks(search.field(), QStringLiteral("note"));
        h.scheduler.advance(SearchSidebarModel::typingDelay);
        settle();
        QCOMPARE(search.rows().size(), 50);
        // The page has a cursor, but 70 of its hits have no row yet. Offering more now would put
        // the button in the middle of the list.
        QVERIFY(!search.loadMoreButton()->isVisible());
        // Two scrolls are needed, from 50 rows to 100 and on to 120.
        scrollToEnd(search.list());
        scrollToEnd(search.list());
        QCOMPARE(search.rows().size(), 120);
        QCOMPARE(search.rows()[119]->hit().path, QStringLiteral("n119.md"));
        QVERIFY(search.loadMoreButton()->isVisible());
        search.loadMoreButton()->click();
        settle();
        // One more hit gives one more row, and the 120 above it stay.
        QCOMPARE(search.rows().size(), 121);
        QVERIFY(!search.loadMoreButton()->isVisible());
    }

    void aLineLimitedLabelKeepsTheHeightOfItsLines() {
        LineLimitedLabel label(2);
        label.setText(QStringLiteral("short"));
        const int lineSpacing = label.fontMetrics().lineSpacing();
        QCOMPARE(label.linesFor(200), QStringList{"short"});
        // Two is an upper limit and not a reserved height: a short text takes a single line.
        QCOMPARE(label.heightForWidth(200), lineSpacing);
        label.setText(longText);
        const QStringList lines = label.linesFor(200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(u'…'));
        // The first line is an untouched piece of the text; the ellipsis belongs to the last line
        // alone.
        QVERIFY(longText.startsWith(lines[0]));
        QCOMPARE(label.heightForWidth(200), 2 * lineSpacing);
    }

    // Heights asked at many widths in turn, as layouts ask, are those of
    // the lines laid out afresh at each width, for two lines at most and more.
    void aLineLimitedLabelsHeightFollowsEachWidth() {
        // One case for each way a line can end: not at all, at a space, at a line break in the
        // text, and inside a long run without spaces.
        const QString texts[] = {QStringLiteral("short"), longText,
                                 QStringLiteral("two\nlines of a note"),
                                 QStringLiteral("a_long_path/without/spaces/to_break/at.md")};
        // The widths jump between wide and narrow and include 1 and 0, so a height kept from an
        // earlier width would show up as wrong.
        const int widths[] = {212, 198, 25, 734, 60, 199, 1, 0, 90, 400, 30};
        for (const int maximumLines : {2, 3}) {
            for (const QString& text : texts) {
                LineLimitedLabel label(maximumLines);
                label.setText(text);
                for (const int width : widths) {
                    // The fresh label is asked for this width alone, so nothing remembered can
                    // colour the expected value.
                    LineLimitedLabel fresh(maximumLines);
                    fresh.setText(text);
                    // A label is never lower than one line, even if a tiny width yields no lines
                    // at all.
                    const qsizetype lines = qMax<qsizetype>(1, fresh.linesFor(width).size());
                    QCOMPARE(label.heightForWidth(width),
                             int(lines) * fresh.fontMetrics().lineSpacing());
                }
            }
        }
    }
};

// The test class is declared in this source file, so the generated meta-object code has to be
// included at its end, after the class is complete.
QTEST_MAIN(SidebarSectionsTest)
#include "sidebar_sections_test.moc"
