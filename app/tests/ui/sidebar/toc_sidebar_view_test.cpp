#include "TocItems.h"
#include "WorkspaceHarness.h"
#include "sidebar/SidebarEmptyState.h"
#include "sidebar/TocOutlineView.h"
#include "sidebar/TocRowView.h"
#include "sidebar/TocSidebarView.h"
#include "support/ElidedLabel.h"
#include "support/PlainButton.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QAccessible>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiReplacement;
using quillet::api::FfiSectionPlacement;
using quillet::api::FfiTocItem;
using quillet::app::FakeDocument;
using quillet::app::SidebarEmptyState;
using quillet::app::tocHeading;
using quillet::app::TocOutlineModel;
using quillet::app::TocRowView;
using quillet::app::TocSidebarView;
using quillet::app::WorkspaceHarness;
namespace Theme = quillet::app::Theme;

namespace {

std::vector<FfiTocItem> guideItems() {
    return {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10, {tocHeading("Linux", 3, 20)})}),
            tocHeading("Appendix", 1, 50)};
}

struct TocSidebarFixture {
    WorkspaceHarness h;
    std::vector<FfiTocItem> toc = guideItems();
    TocSidebarView view{h.workspace};

    TocSidebarFixture() {
        h.provider->prepareDocument = [this](const QString&, FakeDocument& document) {
            document.tocScript.fallback = toc;
        };
        view.resize(240, 400);
    }
    quillet::app::Workspace::TabPointer open() {
        auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        tab->refreshToc();
        return tab;
    }
    std::shared_ptr<FakeDocument> document(const quillet::app::Workspace::TabPointer& tab) {
        return h.document(tab);
    }
    TocRowView* row(const QString& title) const {
        for (TocRowView* row : view.rows()) {
            if (row->title() == title) {
                return row;
            }
        }
        return nullptr;
    }
    QStringList rows() const {
        QStringList out;
        for (TocRowView* row : view.rows()) {
            out << row->title() + (row->item().isCurrent ? "*" : "");
        }
        return out;
    }
};

QStringList menuItems(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << action->text();
    }
    delete menu;
    return items;
}

// Text dropped on the row, as a drag from another row or from elsewhere.
void dropText(TocRowView* row, const QString& text) {
    QMimeData data;
    data.setText(text);
    const QPoint at = row->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    QVERIFY(drop.isAccepted());
}

} // namespace

class TocSidebarViewTest : public QObject {
    Q_OBJECT
private slots:
    void emptyStates() {
        TocSidebarFixture f;
        f.toc.clear();
        // The shared sidebar empty state, as the other sections show it.
        SidebarEmptyState* empty = f.view.emptyState();
        QVERIFY(!empty->isHidden());
        QCOMPARE(empty->systemImage(), QString("list.bullet.indent"));
        QCOMPARE(empty->title(), QString("No headings"));
        QCOMPARE(empty->message(), QString("Open a document to see its outline."));
        f.open();
        QCOMPARE(empty->title(), QString("No headings"));
        QCOMPARE(empty->message(), QString("This document has no headings yet."));
        QVERIFY(!f.view.shownContent());
    }

    void showsTheTreeAndJumps() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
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
        QVERIFY(f.view.rows()[2]->disclosure()->isHidden());
        f.view.rows()[1]->disclosure()->click();
        QCOMPARE(f.rows(), QStringList({"Guide", "Appendix*"}));
    }

    void breadcrumbKeepsItsPlaceAndTheListFollowsTheCaret() {
        TocSidebarFixture f;
        f.toc.clear();
        for (int i = 0; i < 60; ++i) {
            f.toc.push_back(tocHeading("Part " + std::to_string(i), 1, 10 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        const auto fieldTop = [&] {
            QCoreApplication::processEvents();
            return f.view.filterField()->mapTo(&f.view, QPoint()).y();
        };
        tab->setCursorOffset(15);
        QVERIFY(f.view.breadcrumb()->isVisible());
        const int inSection = fieldTop();
        // Above the first heading: no breadcrumb, and nothing below it moves.
        tab->setCursorOffset(0);
        QVERIFY(!f.view.breadcrumb()->isVisible());
        QCOMPARE(fieldTop(), inSection);

        // The current section's row is scrolled into sight as the caret moves.
        auto* list = static_cast<QScrollArea*>(f.view.list());
        const auto inSight = [&](const QString& title) {
            QCoreApplication::processEvents();
            TocRowView* row = f.row(title);
            const QRect place(row->mapTo(list->viewport(), QPoint()), row->size());
            return list->viewport()->rect().contains(place);
        };
        QVERIFY(!inSight("Part 59"));
        tab->setCursorOffset(605);
        QVERIFY(inSight("Part 59"));
        tab->setCursorOffset(15);
        QVERIFY(inSight("Part 0"));
    }

    void filterField() {
        TocSidebarFixture f;
        f.open();
        f.view.show();
        QVERIFY(f.view.clearButton()->isHidden());
        QCOMPARE(f.view.filterField()->placeholderText(), QString("Filter headings"));
        QCOMPARE(f.view.clearButton()->toolTip(), QString("Clear Filter"));

        QTest::keyClicks(f.view.filterField(), " ");
        QVERIFY(!f.view.clearButton()->isHidden());
        QCOMPARE(f.rows().size(), 4);

        QTest::keyClicks(f.view.filterField(), "zz");
        QCOMPARE(f.view.shownContent(), f.view.noMatches());
        QCOMPARE(f.view.noMatches()->text(), QString("No matches"));
        QVERIFY(f.view.breadcrumb()->isVisible());

        f.view.filterField()->setText("LIN");
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux"}));

        f.view.clearButton()->click();
        QCOMPARE(f.view.filterField()->text(), QString());
        QVERIFY(f.view.clearButton()->isHidden());
        QCOMPARE(f.rows().size(), 4);
    }

    void largeOutlineFromFourHundredHeadings() {
        TocSidebarFixture f;
        f.toc.clear();
        for (int i = 0; i < 400; ++i) {
            f.toc.push_back(tocHeading(i == 399 ? "Last" : "H", 2, std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        QCOMPARE(f.view.shownContent(), f.view.largeOutline());
        QCOMPARE(f.view.largeOutline()->model()->rowCount(), 400);
        QVERIFY(f.view.rows().isEmpty());
        const QModelIndex last = f.view.largeOutline()->model()->index(399, 0);
        f.view.largeOutline()->clicked(last);
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{3990});

        // Filtering below the threshold brings the list back, and the large
        // outline lets its rows go.
        f.view.filterField()->setText("last");
        QCOMPARE(f.view.shownContent(), f.view.list());
        QCOMPARE(f.rows(), QStringList({"Last"}));
        QCOMPARE(f.view.largeOutline()->model()->rowCount(), 0);
    }

    void theLargeOutlineRecordsOnlyExpansionsThatDifferFromTheTabs() {
        TocSidebarFixture f;
        f.toc = {
            tocHeading("Guide", 1, 0,
                       {tocHeading("Setup", 2, 10,
                                   {tocHeading("Linux", 3, 20, {tocHeading("Debian", 4, 30)})})})};
        for (int i = 0; i < 400; ++i) {
            f.toc.push_back(tocHeading("H", 2, 100 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        auto* outline = f.view.largeOutline();
        auto& model = outline->outlineModel();
        const QModelIndex guide = model.index(0, 0);
        const QModelIndex setup = model.index(0, 0, guide);
        const QModelIndex linux = model.index(0, 0, setup);
        // Levels 1 and 2 start expanded while the tab remembers nothing.
        QVERIFY(outline->isExpanded(guide) && outline->isExpanded(setup));
        QVERIFY(!outline->isExpanded(linux));

        outline->collapse(setup);
        QVERIFY(tab->tocExpanded().isEmpty());
        outline->expand(linux);
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0/10#0/20#0"}));
        QVERIFY(!outline->isExpanded(setup));
        QCOMPARE(model.rebuildCount(), 1);
    }

    // Typing before headings moves the large outline's rows in place: no
    // rebuild, the expansion kept, the ids and the current row moved.
    void aMovedLargeOutlineKeepsItsRows() {
        TocSidebarFixture f;
        f.toc = {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10)})};
        for (int i = 0; i < 400; ++i) {
            f.toc.push_back(tocHeading("H", 2, 100 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        f.document(tab)->onTocChanges = [](std::uint64_t since) {
            return quillet::api::FfiTocChanges{
                .generation = since + 1,
                .shifts = std::vector<quillet::api::FfiTocShift>{{.position = 105, .delta = 3}}};
        };
        tab->refreshToc(); // read whole once more, to learn the generation
        tab->setCursorOffset(111);
        auto* outline = f.view.largeOutline();
        auto& model = outline->outlineModel();
        const QModelIndex guide = model.index(0, 0);
        outline->collapse(guide);
        QCOMPARE(model.data(model.index(2, 0), TocOutlineModel::IDRole), QVariant("/110#2"));
        QVERIFY(model.data(model.index(2, 0), TocOutlineModel::CurrentRole).toBool());

        tab->refreshToc();
        QCOMPARE(model.rebuildCount(), 1);
        QVERIFY(!outline->isExpanded(guide));
        QCOMPARE(model.data(model.index(1, 0), TocOutlineModel::IDRole), QVariant("/100#1"));
        QCOMPARE(model.data(model.index(2, 0), TocOutlineModel::IDRole), QVariant("/113#2"));
        QVERIFY(model.data(model.index(1, 0), TocOutlineModel::CurrentRole).toBool());
        QVERIFY(!model.data(model.index(2, 0), TocOutlineModel::CurrentRole).toBool());
        outline->clicked(model.index(2, 0));
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{113});
    }

    // --- Rows ------------------------------------------------------------------

    void foldButtonsAndFoldedTitles() {
        quillet::app::UiEnvironment::setReduceMotion(true);
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        TocRowView* guide = f.row("Guide");
        TocRowView* linux = f.row("Linux");
        // A heading without children folds; one with children discloses.
        QVERIFY(guide->disclosure()->isVisible() && !guide->foldButton()->isVisible());
        QVERIFY(!linux->disclosure()->isVisible() && linux->foldButton()->isVisible());
        QCOMPARE(guide->disclosure()->accessibleName(), QString("Collapse"));
        QCOMPARE(guide->disclosure()->angle(), 90.0);
        QCOMPARE(linux->foldButton()->symbolName(), QString("chevron.down"));
        QCOMPARE(linux->foldButton()->accessibleName(), QString("Fold"));
        QCOMPARE(linux->titleLabel()->opacity(), Theme::secondaryOpacity);

        linux->foldButton()->click();
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1020}));
        QCOMPARE(linux->foldButton()->symbolName(), QString("chevron.right"));
        QCOMPARE(linux->foldButton()->accessibleName(), QString("Unfold"));
        QCOMPARE(linux->titleLabel()->opacity(), Theme::tertiaryOpacity);

        // A folded parent keeps its turned chevron; only the title fades.
        tab->toggleFold(1000);
        QCOMPARE(guide->disclosure()->angle(), 90.0);
        QCOMPARE(guide->titleLabel()->opacity(), Theme::tertiaryOpacity);
        QCOMPARE(f.row("Guide"), guide);
        quillet::app::UiEnvironment::setReduceMotion(std::nullopt);
    }

    void menusPerRowKind() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        TocRowView* guide = f.row("Guide");
        QCOMPARE(menuItems(guide->makeContextMenu()), QStringList({"Fold Section", "Rename"}));
        QCOMPARE(menuItems(guide->makeDisclosureMenu()), QStringList({"Fold Section"}));

        QMenu* disclosureMenu = guide->makeDisclosureMenu();
        disclosureMenu->actions().at(0)->trigger();
        delete disclosureMenu;
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1000}));
        QCOMPARE(menuItems(guide->makeContextMenu()), QStringList({"Unfold Section", "Rename"}));

        QMenu* menu = f.row("Appendix")->makeContextMenu();
        menu->actions().at(1)->trigger();
        delete menu;
        QVERIFY(f.row("Appendix")->isRenaming());
        QCOMPARE(f.row("Appendix")->renameField()->text(), QString("Appendix"));
    }

    void renameWithReturnAndEscape() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        auto document = f.document(tab);
        document->planHeadingRenameScript.fallback =
            FfiEditPlan{{{50, 58, "# Notes"}}, std::nullopt};
        TocRowView* setup = f.row("Setup");

        // A double click opens the field holding the title; Escape closes it
        // and touches nothing.
        QTest::mouseDClick(setup->titleLabel(), Qt::LeftButton);
        QVERIFY(setup->isRenaming());
        QCOMPARE(setup->renameField()->placeholderText(), QString("Heading"));
        QTest::keyClicks(setup->renameField(), "Install");
        QTest::keyClick(setup->renameField(), Qt::Key_Escape);
        QVERIFY(!setup->isRenaming());
        QVERIFY(document->planHeadingRenameCalls.empty());

        // The next rename starts from the title again; Return commits it.
        setup->startRename();
        QCOMPARE(setup->renameField()->text(), QString("Setup"));
        setup->renameField()->setText("  Install ");
        QTest::keyClick(setup->renameField(), Qt::Key_Return);
        QVERIFY(!setup->isRenaming());
        QCOMPARE(document->planHeadingRenameCalls.size(), std::size_t{1});
        QCOMPARE(document->planHeadingRenameCalls[0].offset, 10u);
        QCOMPARE(document->planHeadingRenameCalls[0].newText, std::string("Install"));
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});

        // The unchanged title asks nothing of the core.
        setup->startRename();
        QTest::keyClick(setup->renameField(), Qt::Key_Return);
        QCOMPARE(document->planHeadingRenameCalls.size(), std::size_t{1});
    }

    void aRenameStaysOpenAcrossRedrawsOfItsHeading() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        f.row("Appendix")->startRename();
        tab->setCursorOffset(55);
        auto& toc = f.document(tab)->tocScript.fallback;
        toc[0].text = "Handbook";
        tab->refreshToc();
        QVERIFY(f.row("Appendix")->isRenaming());
        QCOMPARE(f.rows().first(), QString("Handbook"));

        // A heading that moved (text typed above it) is another row.
        toc[1].utf16Offset = 52;
        tab->refreshToc();
        QVERIFY(!f.row("Appendix")->isRenaming());

        // Another document's first heading has the same id, but not the
        // open rename: a Return there would rename the wrong heading.
        f.row("Handbook")->startRename();
        auto other = f.h.workspace.documents().open(QUrl::fromLocalFile(f.h.file("b.md")));
        other->refreshToc();
        QCOMPARE(f.row("Guide")->item().node.id, QString("/0#0"));
        QVERIFY(!f.row("Guide")->isRenaming());
    }

    // While a heading is dragged over a row, the row shows that the section
    // lands above it; over itself it shows nothing.
    void aDragShowsWhereTheSectionLands() {
        TocSidebarFixture f;
        f.open();
        f.view.show();
        TocRowView* guide = f.row("Guide");
        const QImage before = guide->grab().toImage();
        QMimeData data;
        data.setText(f.row("Appendix")->item().node.id);
        const QPoint at = guide->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(guide, &enter);
        QVERIFY(guide->isDropTarget());
        QVERIFY(!f.row("Appendix")->isDropTarget());
        const QImage over = guide->grab().toImage();
        QVERIFY(over != before);
        QCOMPARE(over.pixelColor(guide->width() - 3, 0).rgb(),
                 Theme::accent(guide->palette()).rgb());
        QDragLeaveEvent leave;
        QApplication::sendEvent(guide, &leave);
        QVERIFY(!guide->isDropTarget());
        QCOMPARE(guide->grab().toImage(), before);

        data.setText(guide->item().node.id);
        QDragEnterEvent itself(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(guide, &itself);
        QVERIFY(!guide->isDropTarget());
    }

    void dropsMoveSections() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        auto document = f.document(tab);
        const std::vector<FfiReplacement> move{{0, 0, "# Appendix\n"}, {50, 60, ""}};
        document->planSectionMoveScript.then(FfiEditPlan{move, std::nullopt})
            .thenThrow(FfiError{FfiError::Io{"disk gone"}});
        const QString appendix = f.row("Appendix")->item().node.id;

        // The move runs once the drop has returned.
        dropText(f.row("Guide"), appendix);
        QVERIFY(document->planSectionMoveCalls.empty());
        QTRY_COMPARE(document->planSectionMoveCalls.size(), std::size_t{1});
        QCOMPARE(document->planSectionMoveCalls[0].sourceHeadingUtf16, 50u);
        QCOMPARE(document->planSectionMoveCalls[0].targetUtf16, 0u);
        QCOMPARE(document->planSectionMoveCalls[0].placement, FfiSectionPlacement::before);
        QCOMPARE(document->applyEditsCalls.at(0).replacements, move);

        // Onto itself, or text from elsewhere: nothing.
        dropText(f.row("Guide"), f.row("Guide")->item().node.id);
        dropText(f.row("Guide"), "Appendix");
        QCoreApplication::processEvents();
        QCOMPARE(document->planSectionMoveCalls.size(), std::size_t{1});
        QVERIFY(!f.h.workspace.prompts().errorAlert());

        // The planner refuses (a heading onto its own descendant, say).
        dropText(f.row("Linux"), f.row("Guide")->item().node.id);
        QTRY_VERIFY(f.h.workspace.prompts().errorAlert());
        QCOMPARE(f.h.workspace.prompts().errorAlert()->title, QString("Couldn’t move section"));
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});
    }

    void theTitleIsOneAccessibleElement() {
        TocSidebarFixture f;
        auto tab = f.open();
        tab->setCursorOffset(12);
        f.view.show();
        QAccessibleInterface* title =
            QAccessible::queryAccessibleInterface(f.row("Setup")->titleLabel());
        QVERIFY(title);
        QCOMPARE(title->text(QAccessible::Name), QString("Setup"));
        QCOMPARE(title->text(QAccessible::Value), QString("Heading level 2"));
        QVERIFY(title->state().selected);
        QVERIFY(
            !QAccessible::queryAccessibleInterface(f.row("Guide")->titleLabel())->state().selected);
    }
};

QTEST_MAIN(TocSidebarViewTest)
#include "toc_sidebar_view_test.moc"
