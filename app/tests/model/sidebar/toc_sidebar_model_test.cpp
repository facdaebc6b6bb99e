#include "TocItems.h"
#include "WorkspaceHarness.h"
#include "sidebar/TocSidebarModel.h"

#include <QSignalSpy>
#include <QTest>
#include <random>

using quillet::api::FfiTocChanges;
using quillet::api::FfiTocItem;
using quillet::api::FfiTocShift;
using quillet::app::DocumentTab;
using quillet::app::FakeDocument;
using quillet::app::TocBody;
using quillet::app::TocContent;
using quillet::app::tocHeading;
using quillet::app::TocNode;
using quillet::app::TocOutline;
using quillet::app::TocSidebarInputs;
using quillet::app::TocSidebarModel;
using quillet::app::TocSidebarState;
using quillet::app::ViewMode;
using quillet::app::WorkspaceHarness;

namespace {

// Guide (Setup (Linux (Debian)), Usage), Appendix (Notes).
std::vector<FfiTocItem> guideItems() {
    return {tocHeading("Guide", 1, 0,
                       {tocHeading("Setup", 2, 10,
                                   {tocHeading("Linux", 3, 20, {tocHeading("Debian", 4, 30)})}),
                        tocHeading("Usage", 2, 40)}),
            tocHeading("Appendix", 1, 50, {tocHeading("Notes", 2, 60)})};
}

TocSidebarInputs withToc(std::vector<FfiTocItem> toc) {
    TocSidebarInputs values;
    values.outline = std::make_shared<const TocOutline>(toc);
    return values;
}

TocSidebarInputs inputs(std::uint64_t cursor = 0, QSet<QString> expanded = {}) {
    TocSidebarInputs values = withToc(guideItems());
    values.tocExpanded = std::move(expanded);
    values.cursorOffset = cursor;
    return values;
}

QStringList rowTexts(const TocSidebarState& state) {
    QStringList out;
    for (const auto& row : state.listRows()) {
        out << QString(row.depth, u'.') + row.node.title + (row.isCurrent ? "*" : "");
    }
    return out;
}

std::vector<FfiTocItem> flatHeadings(int count) {
    std::vector<FfiTocItem> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(tocHeading("H" + std::to_string(i), 2, std::uint64_t(i) * 10));
    }
    return items;
}

// The shifts a document reports for its outline's next change, none for a
// change that is more than moves (the outline is then read whole).
using NextShifts = std::shared_ptr<std::optional<std::vector<FfiTocShift>>>;

// Documents of the harness have `outline` and report `next` as their
// outline's changes.
NextShifts reportShifts(WorkspaceHarness& h, std::vector<FfiTocItem> outline) {
    auto next = std::make_shared<std::optional<std::vector<FfiTocShift>>>();
    h.provider->prepareDocument = [next, outline](const QString&, FakeDocument& document) {
        document.tocScript.fallback = outline;
        document.onTocChanges = [next](std::uint64_t since) {
            return FfiTocChanges{.generation = since + 1, .shifts = *next, .retitled = {}};
        };
    };
    return next;
}

// What the sidebar shows of a moved outline equals what it derives afresh
// from the tab.
void compareWithFresh(const TocSidebarState& shown, const DocumentTab& tab) {
    const TocSidebarState fresh = TocSidebarState::derive(TocSidebarInputs::of(tab), "");
    QCOMPARE(shown.filteredTree(), fresh.filteredTree());
    QCOMPARE(shown.currentSectionID, fresh.currentSectionID);
    QCOMPARE(shown.breadcrumbPath, fresh.breadcrumbPath);
    QVERIFY(shown.expansion == fresh.expansion);
    QCOMPARE(shown.content, fresh.content);
    QCOMPARE(shown.listRows(), fresh.listRows());
}

} // namespace

class TocSidebarModelTest : public QObject {
    Q_OBJECT
private slots:
    void emptyStates() {
        const auto noTab = TocSidebarState::derive(std::nullopt, "");
        QCOMPARE(noTab.body, TocBody::noTab);
        QCOMPARE(noTab.emptyTitle(), QString("No headings"));
        QCOMPARE(noTab.emptyMessage(), QString("Open a document to see its outline."));
        const auto noHeadings = TocSidebarState::derive(TocSidebarInputs{}, "x");
        QCOMPARE(noHeadings.body, TocBody::noHeadings);
        QCOMPARE(noHeadings.emptyMessage(), QString("This document has no headings yet."));
        QVERIFY(noHeadings.listRows().empty());
    }

    void rows_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<quint64>("cursor");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("breadcrumb");
        // Levels up to 2 with children open by default; Linux (level 3) stays shut.
        QTest::newRow("default expansion")
            << "" << quint64(25) << QStringList{}
            << QStringList{"Guide", ".Setup", "..Linux*", ".Usage", "Appendix", ".Notes"}
            << QString("Guide \u203A Setup \u203A Linux");
        // The remembered set replaces the default entirely.
        QTest::newRow("remembered set only")
            << "" << quint64(45) << QStringList{"/50#1"}
            << QStringList{"Guide", "Appendix", ".Notes"} << QString("Guide \u203A Usage");
        // Inside a collapsed heading nothing is highlighted.
        QTest::newRow("current hidden in collapsed heading")
            << "" << quint64(35) << QStringList{}
            << QStringList{"Guide", ".Setup", "..Linux", ".Usage", "Appendix", ".Notes"}
            << QString("Guide \u203A Setup \u203A Linux \u203A Debian");
        // Filtering opens every kept parent; the highlight falls on the last
        // visible heading while the breadcrumb names the hidden one.
        QTest::newRow("filter hides current")
            << "linux" << quint64(45) << QStringList{"/50#1"}
            << QStringList{"Guide", ".Setup", "..Linux", "...Debian*"}
            << QString("Guide \u203A Usage");
        QTest::newRow("at the first heading")
            << "" << quint64(0) << QStringList{}
            << QStringList{"Guide*", ".Setup", "..Linux", ".Usage", "Appendix", ".Notes"}
            << QString("Guide");
    }

    void rows() {
        QFETCH(QString, query);
        QFETCH(quint64, cursor);
        QFETCH(QStringList, expanded);
        QFETCH(QStringList, rows);
        QFETCH(QString, breadcrumb);
        const auto state = TocSidebarState::derive(
            inputs(cursor, QSet<QString>(expanded.begin(), expanded.end())), query);
        QCOMPARE(state.body, TocBody::outline);
        QCOMPARE(state.content, TocContent::list);
        QCOMPARE(rowTexts(state), rows);
        QCOMPARE(state.breadcrumbText(), breadcrumb);
    }

    // The binary search picks what the plain scan over the flattened tree
    // picks, at every offset, with equal offsets and out of order.
    void sectionIndexAgreesWithTheScan() {
        const std::vector<std::vector<FfiTocItem>> outlines{
            guideItems(),
            {tocHeading("A", 1, 5, {tocHeading("B", 2, 5), tocHeading("C", 2, 9)}),
             tocHeading("D", 1, 9)},
            {tocHeading("Late", 1, 30), tocHeading("Early", 1, 10)},
            {}};
        for (const auto& toc : outlines) {
            const std::vector<TocNode> tree = TocNode::buildTree(toc, QString());
            const std::vector<TocNode> flat = TocNode::flatten(tree);
            const TocOutline outline(toc);
            for (std::uint64_t cursor = 0; cursor < 70; ++cursor) {
                const auto at = outline.at(cursor);
                const std::optional<QString> id =
                    at ? std::optional<QString>(outline.id(*at)) : std::nullopt;
                QCOMPARE(id, TocNode::currentSectionID(flat, cursor));
                // The titles of the headings whose ids lead to it.
                QStringList path;
                for (const TocNode& node : flat) {
                    if (id && (*id == node.id || id->startsWith(node.id + u'/'))) {
                        path << node.title;
                    }
                }
                QCOMPARE(at ? outline.path(*at) : QStringList(), path);
            }
        }
    }

    void noMatchesKeepsTheBreadcrumb() {
        const auto state = TocSidebarState::derive(inputs(45), "  zebra ");
        QVERIFY(state.isFiltering);
        QCOMPARE(state.content, TocContent::noMatches);
        QCOMPARE(state.breadcrumbText(), QString("Guide \u203A Usage"));
        QVERIFY(!TocSidebarState::derive(inputs(), "   ").isFiltering);
    }

    void previewModeFollowsThePreviewTop() {
        auto values = inputs(5);
        values.viewMode = ViewMode::preview;
        QCOMPARE(TocSidebarState::derive(values, "").breadcrumbText(), QString("Guide"));
        values.previewTopOffset = 62;
        const auto state = TocSidebarState::derive(values, "");
        QCOMPARE(state.breadcrumbText(), QString("Appendix \u203A Notes"));
        QCOMPARE(state.currentSectionID, std::optional<QString>("/50#1/60#0"));
        values.viewMode = ViewMode::split;
        QCOMPARE(TocSidebarState::derive(values, "").breadcrumbText(), QString("Guide"));
    }

    void largeOutlineFromTheThreshold() {
        const auto below = TocSidebarState::derive(withToc(flatHeadings(399)), "");
        QCOMPARE(below.content, TocContent::list);
        const auto at = TocSidebarState::derive(withToc(flatHeadings(400)), "");
        QCOMPARE(at.content, TocContent::largeOutline);
        QCOMPARE(at.filteredCount, std::size_t{400});
        // Filtering counts only what it keeps: "H1" keeps H1, H10-H19, H100-H199.
        QCOMPARE(TocSidebarState::derive(withToc(flatHeadings(400)), "H1").content,
                 TocContent::list);
    }

    void followsTheActiveTabAndForwardsGestures() {
        WorkspaceHarness h;
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.tocScript.fallback = guideItems();
        };
        TocSidebarModel model(h.workspace);
        QCOMPARE(model.state().body, TocBody::noTab);
        QSignalSpy changed(&model, &TocSidebarModel::outlineChanged);

        const auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        QVERIFY(tab);
        tab->refreshToc();
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.state().body, TocBody::outline);

        // A caret move only moves the current section: the outline is not derived again.
        changed.clear();
        QSignalSpy moved(&model, &TocSidebarModel::currentSectionChanged);
        tab->setCursorOffset(45);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(model.state().breadcrumbText(), QString("Guide \u203A Usage"));
        QCOMPARE(model.breadcrumbText(), QString("Guide \u203A Usage"));
        tab->setCursorOffset(46);
        QCOMPARE(moved.size(), 1);

        // The first toggle on a default-expanded heading leaves it the only one open.
        model.toggleExpanded("/0#0/10#0");
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0/10#0"}));
        QCOMPARE(rowTexts(model.state()), QStringList({"Guide", "Appendix"}));
        model.toggleExpanded("/0#0/10#0");
        QVERIFY(tab->tocExpanded().isEmpty());

        // The large view's action toggles only on a real change.
        model.setExpanded("/50#1", false);
        QVERIFY(tab->tocExpanded().isEmpty());
        model.setExpanded("/50#1", true);
        model.setExpanded("/50#1", true);
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/50#1"}));

        model.jump(model.state().listRows().back().node);
        QVERIFY(tab->pendingJump());
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{60});

        // Folding marks the heading's row folded.
        changed.clear();
        model.toggleFold(model.state().listRows().back().node);
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1060}));
        QCOMPARE(changed.size(), 1);
        QVERIFY(model.state().listRows().back().isFolded);

        QSignalSpy queries(&model, &TocSidebarModel::queryChanged);
        model.setQuery(" ");
        QVERIFY(model.showsClearButton());
        model.clearQuery();
        QVERIFY(!model.showsClearButton());
        QCOMPARE(queries.size(), 2);
    }

    // Typing before headings moves the derived outline in place; it equals
    // the outline derived afresh from the tab, whatever the caret and
    // expansion. A filtered one is derived again.
    void aMovedOutlineEqualsOneDerivedAfresh() {
        WorkspaceHarness h;
        const NextShifts next = reportShifts(h, guideItems());
        TocSidebarModel model(h.workspace);
        const auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        QVERIFY(tab);
        tab->refreshToc();
        QSignalSpy changed(&model, &TocSidebarModel::outlineChanged);
        QSignalSpy moved(&model, &TocSidebarModel::outlineMoved);
        std::mt19937 random(56);
        for (int round = 0; round < 40; ++round) {
            tab->setCursorOffset(random() % 80);
            if (round == 20) {
                tab->setTocExpanded({"/0#0", "/50#1"});
            }
            QCOMPARE(model.state().body, TocBody::outline);
            changed.clear();
            moved.clear();
            *next = std::vector<FfiTocShift>{
                {.position = random() % 70, .delta = std::int64_t(random() % 11) - 3}};
            tab->refreshToc();
            QVERIFY(moved.size() + changed.size() >= 1);
            compareWithFresh(model.state(), *tab);
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(model.currentSectionID(), model.state().currentSectionID);
            // The moved outline answers every caret as a fresh one does.
            for (std::uint64_t cursor = 0; cursor < 80; cursor += 3) {
                tab->setCursorOffset(cursor);
                const auto again = TocSidebarState::derive(TocSidebarInputs::of(*tab), "");
                QCOMPARE(model.currentSectionID(), again.currentSectionID);
                QCOMPARE(model.breadcrumbText(), again.breadcrumbText());
            }
        }
        // A moved expanded heading loses its expansion (its id changed): the
        // outline is derived again.
        QVERIFY(tab->tocExpanded().size() < 2);

        model.setQuery("u");
        changed.clear();
        moved.clear();
        *next = std::vector<FfiTocShift>{{.position = 0, .delta = 1}};
        tab->refreshToc();
        QCOMPARE(moved.size(), 0);
        QCOMPARE(changed.size(), 1);
        const TocSidebarState fresh = TocSidebarState::derive(TocSidebarInputs::of(*tab), "u");
        QCOMPARE(model.state().filteredTree(), fresh.filteredTree());
        // The breadcrumb follows the caret over the whole outline the filter
        // hides parts of.
        for (std::uint64_t cursor = 0; cursor < 80; cursor += 3) {
            tab->setCursorOffset(cursor);
            const auto again = TocSidebarState::derive(TocSidebarInputs::of(*tab), "u");
            QCOMPARE(model.currentSectionID(), again.currentSectionID);
            QCOMPARE(model.breadcrumbText(), again.breadcrumbText());
        }
    }

    // Moves stay pending over many keys while only the caret's section is
    // read; whatever is read meanwhile, and the whole state at the end,
    // equals the outline derived afresh from the moved one.
    void pendingMovesReadAsAFreshOutline() {
        std::mt19937 random(5656);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        // Nested headings at levels 1 to 3, some at equal offsets.
        std::vector<FfiTocItem> outline;
        std::uint64_t end = 0;
        for (int count = 0; count < 60; ++count) {
            const auto level = std::uint8_t(outline.empty() ? 1 : 1 + below(3));
            std::vector<FfiTocItem>* siblings = &outline;
            for (int depth = 1; depth < level && !siblings->back().children.empty(); ++depth) {
                siblings = &siblings->back().children;
            }
            if (level > 1 && siblings == &outline) {
                siblings = &outline.back().children;
            }
            siblings->push_back(tocHeading("H" + std::to_string(count), level, end));
            end += below(5) == 0 ? 0 : 1 + below(40);
        }
        WorkspaceHarness h;
        const NextShifts next = reportShifts(h, outline);
        TocSidebarModel model(h.workspace);
        const auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        QVERIFY(tab);
        *next = std::vector<FfiTocShift>{};
        tab->refreshToc();
        QSignalSpy changed(&model, &TocSidebarModel::outlineChanged);
        std::uint64_t caret = end / 2;
        for (int round = 0; round < 60; ++round) {
            if (round == 30) {
                tab->setTocExpanded({"/0#0"});
            }
            QCOMPARE(model.state().body, TocBody::outline);
            changed.clear();
            for (std::uint64_t key = 1 + below(12); key > 0; --key) {
                if (below(3) == 0) {
                    caret = below(end + 20);
                }
                // Mostly typing or deleting at the caret, now and then
                // anything, back over headings too.
                const std::int64_t delta = below(6) == 0   ? std::int64_t(below(41)) - 20
                                           : below(4) == 0 ? -1
                                                           : 1;
                *next = std::vector<FfiTocShift>{{.position = caret, .delta = delta}};
                caret = delta > 0 ? caret + std::uint64_t(delta) : caret - (caret > 0 ? 1 : 0);
                tab->refreshToc();
                tab->setCursorOffset(below(end + 20));
                const auto fresh =
                    TocSidebarState::derive(TocSidebarInputs::of(*tab), model.query());
                QCOMPARE(model.currentSectionID(), fresh.currentSectionID);
                QCOMPARE(model.breadcrumbText(), fresh.breadcrumbText());
            }
            compareWithFresh(model.state(), *tab);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    void aDropMovesTheSectionInTheTabOfTheDrop() {
        WorkspaceHarness h;
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.tocScript.fallback = guideItems();
        };
        TocSidebarModel model(h.workspace);
        const auto first = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        first->refreshToc();
        const auto rows = model.state().listRows();
        model.dropSection(rows.back().node.id, rows.front().node);

        // Another tab became active before the move ran: the move stays with
        // the tab the rows belonged to.
        const auto second = h.workspace.documents().open(QUrl::fromLocalFile(h.file("b.md")));
        QVERIFY(second != first);
        QVERIFY(h.document(first)->planSectionMoveCalls.empty());
        QCoreApplication::processEvents();
        QCOMPARE(h.document(first)->planSectionMoveCalls.size(), std::size_t{1});
        QCOMPARE(h.document(first)->planSectionMoveCalls[0].sourceHeadingUtf16, 60u);
        QVERIFY(h.document(second)->planSectionMoveCalls.empty());
    }
};

QTEST_GUILESS_MAIN(TocSidebarModelTest)
#include "toc_sidebar_model_test.moc"
