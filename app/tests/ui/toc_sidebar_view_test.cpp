/*
 * Drives the outline sidebar against a workspace whose documents report a scripted heading tree.
 * The fixture hands its toc to each document the workspace prepares, open() loads a tab and
 * refreshes its outline, and the tests read the visible rows as titles with a star on the current
 * one. Both directions are covered: a cursor offset moves the highlight, and a clicked row leaves
 * a pending jump in the tab. A test that needs other headings must change toc before it calls
 * open().
 */
#include "TocItems.h"
#include "TocRowView.h"
#include "TocSidebarView.h"
#include "WorkspaceHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using quillet::api::FfiTocItem;
using quillet::app::FakeDocument;
using quillet::app::tocHeading;
using quillet::app::TocRowView;
using quillet::app::TocSidebarView;
using quillet::app::WorkspaceHarness;

namespace {

// The numbers are level and offset: Linux covers offsets 20 to 49, and Appendix starts at 50.
std::vector<FfiTocItem> guide() {
    return {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10, {tocHeading("Linux", 3, 20)})}),
            tocHeading("Appendix", 1, 50)};
}

struct Fixture {
    WorkspaceHarness h;
    std::vector<FfiTocItem> toc = guide();
    // Declared after h because it is built on h.workspace and must be destroyed before it.
    TocSidebarView view{h.workspace};

    Fixture() {
        // Reads toc when a document is prepared, not when the hook is set, so a test's later
        // change still counts.
        h.provider->prepareDocument = [this](const QString&, FakeDocument& document) {
            document.tocScript.fallback = toc;
        };
        view.resize(240, 400);
    }
    quillet::app::Workspace::TabPointer open() {
        auto tab = h.workspace.open(QUrl::fromLocalFile(h.file("a.md")));
        tab->refreshToc();
        return tab;
    }
    QStringList rows() const {
        QStringList out;
        for (TocRowView* row : view.rows()) {
            out << row->title() + (row->item().isCurrent ? "*" : "");
        }
        return out;
    }
};

} // namespace

class TocSidebarViewTest : public QObject {
    Q_OBJECT
private slots:
    void emptyStates() {
        Fixture f;
        f.toc.clear();
        QVERIFY(!f.view.emptyState()->isHidden());
        QCOMPARE(f.view.emptyTitle()->text(), QString("No headings"));
        QCOMPARE(f.view.emptyMessage()->text(), QString("Open a document to see its outline."));
        f.open();
        QCOMPARE(f.view.emptyMessage()->text(), QString("This document has no headings yet."));
        QVERIFY(!f.view.shownContent());
    }

    void showsTheTreeAndJumps() {
        Fixture f;
        auto tab = f.open();
        f.view.show();
        // 25 lies past Linux at 20 and short of Appendix at 50, so Linux becomes current.
        tab->setCursorOffset(25);
        QCOMPARE(f.view.shownContent(), f.view.list());
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Guide \u203A Setup \u203A Linux"));
        QVERIFY(f.view.breadcrumb()->isVisible());

        // Only the highlight moves: the rows stay the same widgets.
        TocRowView* linux = f.view.rows()[2];
        tab->setCursorOffset(55);
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*"}));
        QCOMPARE(f.view.rows()[2], linux);

        QTest::mouseClick(linux, Qt::LeftButton);
        QVERIFY(tab->pendingJump());
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{20});

        // The disclosure of a default-expanded heading leaves it the only one open.
        QVERIFY(!f.view.rows()[2]->disclosure());
        // Setup goes too, not just Linux: once Setup is the only open heading, Guide above it is
        // closed.
        f.view.rows()[1]->disclosure()->click();
        QCOMPARE(f.rows(), QStringList({"Guide", "Appendix*"}));
    }

    void filterField() {
        Fixture f;
        f.open();
        f.view.show();
        QVERIFY(f.view.clearButton()->isHidden());
        QCOMPARE(f.view.filterField()->placeholderText(), QString("Filter headings"));
        QCOMPARE(f.view.clearButton()->toolTip(), QString("Clear Filter"));

        QTest::keyClicks(f.view.filterField(), " ");
        QVERIFY(!f.view.clearButton()->isHidden());
        // A lone space counts as text for the clear button but filters nothing out.
        QCOMPARE(f.rows().size(), 4);

        QTest::keyClicks(f.view.filterField(), "zz");
        QCOMPARE(f.view.shownContent(), f.view.noMatches());
        QCOMPARE(f.view.noMatches()->text(), QString("No matches"));
        QVERIFY(f.view.breadcrumb()->isVisible());

        f.view.filterField()->setText("LIN");
        // Matching ignores case, and the parents of a match stay, so it keeps its place in the
        // tree.
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux"}));

        f.view.clearButton()->click();
        QCOMPARE(f.view.filterField()->text(), QString());
        QVERIFY(f.view.clearButton()->isHidden());
        QCOMPARE(f.rows().size(), 4);
    }

    void largeOutlineFromFourHundredHeadings() {
        Fixture f;
        f.toc.clear();
        for (int i = 0; i < 400; ++i) {
            // One heading has its own title, so the filter below can cut 400 rows down to one.
            f.toc.push_back(tocHeading(i == 399 ? "Last" : "H", 2, std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        QCOMPARE(f.view.shownContent(), f.view.largeOutline()->parentWidget());
        QCOMPARE(f.view.largeOutline()->count(), 400);
        QVERIFY(f.view.rows().isEmpty());
        // Emitting the signal stands in for a click; item 399 has offset 399 * 10 = 3990.
        f.view.largeOutline()->itemClicked(f.view.largeOutline()->item(399));
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{3990});

        // Filtering below the threshold brings the list back.
        f.view.filterField()->setText("last");
        QCOMPARE(f.view.shownContent(), f.view.list());
        QCOMPARE(f.rows(), QStringList({"Last"}));
    }
};

QTEST_MAIN(TocSidebarViewTest)
#include "toc_sidebar_view_test.moc"
