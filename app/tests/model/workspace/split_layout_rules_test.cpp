// Pane widths, the split row's pixel spans and the divider drag step.
#include "workspace/PaneWidths.h"
#include "workspace/SplitLayoutRules.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace quillet::app;

namespace {

using Widths = std::array<double, 3>;

constexpr VisiblePanes allPanes{true, true, true, SidebarMode::expanded};

// The tolerance is an absolute difference, so an expected width of 0 is handled like any other;
// QCOMPARE on doubles is relative and does not suit zeros. The first pane that is off by more than
// 1e-9 decides the result.
bool near(const Widths& a, const Widths& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 1e-9) {
            return false;
        }
    }
    return true;
}

// Goes into the failure message of the widths table, where a bare QVERIFY2 would not say which
// numbers came out.
QByteArray shown(const Widths& w) {
    return QByteArray::number(w[0]) + ", " + QByteArray::number(w[1]) + ", " +
           QByteArray::number(w[2]);
}

// The sidebar's, editor's and preview's widths for the ratios.
Widths layoutWidths(const SplitLayoutFrame& frame, const QList<double>& ratios) {
    // Flags, rail state and total come from one frame, so a drag result is measured under the same
    // panes it was computed for. The total already excludes the gaps: 1000 pixels with three panes
    // leave 982.
    return PaneWidths::widths(ratios, frame.panes.flags(), frame.panes.rail(), frame.total);
}

} // namespace

// Qt Test finds the tests through the meta-object, so a new test has to be a private slot. The moc
// include at the end must stay because this class is declared in a source file.
class SplitLayoutRulesTest : public QObject {
    Q_OBJECT
private slots:
    void visiblePanesFollowTheFlagModeAndSetting() {
        QCOMPARE(visiblePanes(true, ViewMode::split, SidebarMode::rail),
                 (VisiblePanes{true, true, true, SidebarMode::rail}));
        // The mode is carried along even when the sidebar is not shown. Here the hidden mode
        // itself turns the sidebar off; in the next case the false first argument does, although
        // the mode is expanded.
        QCOMPARE(visiblePanes(true, ViewMode::editor, SidebarMode::hidden),
                 (VisiblePanes{false, true, false, SidebarMode::hidden}));
        QCOMPARE(visiblePanes(false, ViewMode::preview, SidebarMode::expanded),
                 (VisiblePanes{false, false, true, SidebarMode::expanded}));
        QVERIFY(visiblePanes(true, ViewMode::split, SidebarMode::rail).rail());
        // rail() needs a shown sidebar as well as the rail mode: with the first argument false the
        // same mode no longer counts.
        QVERIFY(!visiblePanes(false, ViewMode::split, SidebarMode::rail).rail());
    }

    void visibleIndicesLookAtTheFirstThreeFlags() {
        // The fourth flag is true, yet index 3 is not in the result. In the next case the list is
        // too short, and the missing flag counts as hidden.
        QCOMPARE(PaneWidths::visibleIndices({true, false, true, true}), (QList<int>{0, 2}));
        QCOMPARE(PaneWidths::visibleIndices({false, true}), (QList<int>{1}));
        QCOMPARE(PaneWidths::visibleIndices({}), QList<int>());
    }

    // The rows rest on a few limits: the sidebar lies between 160 and 480, the editor needs 280
    // and the preview 200, and the rail is fixed at 44. A hidden pane keeps its place in the
    // result with width 0, so the indices do not shift.
    void widthsTable() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QList<double> defaults{0.2, 0.4, 0.4};
        struct Case {
            const char* name;
            QList<double> ratios;
            QList<bool> visible;
            bool rail;
            double total;
            Widths widths;
        };
        // Three rows worked out: a total of 600 is below the minimums' sum of 640, so each minimum
        // shrinks by 600/640 = 0.9375, giving 150, 262.5 and 187.5. Ratios 0.6, 0.2, 0.2 ask for a
        // sidebar of 600, which stops at 480; with 280 and 200 for the others, 40 pixels remain
        // and split into 300 and 220. An infinite ratio counts as 0, so the sidebar gets its
        // minimum of 160 and the others share 840.
        const QList<Case> cases{
            {"all", defaults, {true, true, true}, false, 1200, {240, 480, 480}},
            {"squeezed below the minimums",
             defaults,
             {true, true, true},
             false,
             600,
             {150, 262.5, 187.5}},
            {"exactly the minimums", defaults, {true, true, true}, false, 640, {160, 280, 200}},
            {"sidebar hidden: preview takes its share",
             defaults,
             {false, true, true},
             false,
             1000,
             {0, 400, 600}},
            {"preview hidden: editor takes its share",
             defaults,
             {true, true, false},
             false,
             1000,
             {200, 800, 0}},
            {"rail", defaults, {true, true, true}, true, 1000, {44, 478, 478}},
            {"sidebar at its maximum",
             {0.6, 0.2, 0.2},
             {true, true, true},
             false,
             1000,
             {480, 300, 220}},
            {"no ratios", {}, {true, true, true}, false, 900, {300, 300, 300}},
            {"non-positive ratios split equally",
             {0, -1, 0},
             {true, true, true},
             false,
             900,
             {300, 300, 300}},
            {"a non-finite ratio counts as none",
             {inf, 0.5, 0.5},
             {true, true, true},
             false,
             1000,
             {160, 420, 420}},
            {"editor only", defaults, {false, true, false}, false, 1000, {0, 1000, 0}},
            {"short flags hide the rest", defaults, {true}, false, 300, {300, 0, 0}},
            {"extra flags are ignored",
             defaults,
             {false, true, false, true},
             false,
             500,
             {0, 500, 0}},
            {"no pane", defaults, {false, false, false}, false, 1000, {0, 0, 0}},
            {"zero total", defaults, {true, true, true}, false, 0, {0, 0, 0}},
            {"negative total", defaults, {true, true, true}, false, -5, {0, 0, 0}},
            {"total not a number", defaults, {true, true, true}, false, nan, {0, 0, 0}},
        };
        for (const Case& c : cases) {
            const Widths w = PaneWidths::widths(c.ratios, c.visible, c.rail, c.total);
            // The rows share one test function, so the message carries the row's name. A failure
            // returns from the function, and later rows are then not checked.
            QVERIFY2(near(w, c.widths), c.name + QByteArray(": ") + shown(w));
        }
    }

    void railKeepsTheSidebarAtItsWidth() {
        for (const double total : {700.0, 1000.0, 2500.0}) {
            // A ratio of 0.5 would ask for 350 to 1250 pixels here, so a result of 44 shows that
            // the rail ignores the sidebar's ratio. The sum check makes sure the other two panes
            // take up the rest.
            const Widths w = PaneWidths::widths({0.5, 0.1, 0.4}, {true, true, true}, true, total);
            QCOMPARE(w[0], 44.0);
            QCOMPARE(w[0] + w[1] + w[2], total);
        }
    }

    void rowSpans() {
        struct Case {
            const char* name;
            VisiblePanes panes;
            double width;
            SplitRow row;
        };
        // Spans are start and length in whole pixels, each starting where the one before it ends.
        // In the first row, 196 + 9 gives 205, 205 + 393 gives 598, and the last span ends at
        // 1000. With the rail the total is still 1000 - 18 = 982, and (982 - 44) / 2 = 469; the
        // line takes 1 pixel instead of a divider's 9, which leaves the 8 over. Members not named
        // stay at their defaults and are compared too.
        const QList<Case> cases{
            {"three panes in 1000 pixels: 196.4, 392.8, 392.8",
             allPanes,
             1000,
             {.sidebar = {true, 0, 196},
              .divider0 = {true, 196, 9},
              .editor = {true, 205, 393},
              .divider1 = {true, 598, 9},
              .preview = {true, 607, 393}}},
            {"rail: a line, no divider 0, and 8 pixels left over",
             {true, true, true, SidebarMode::rail},
             1000,
             {.sidebar = {true, 0, 44},
              .railLine = {true, 44, 1},
              .editor = {true, 45, 469},
              .divider1 = {true, 514, 9},
              .preview = {true, 523, 469}}},
            {"editor only: no divider", {false, true, false}, 1000, {.editor = {true, 0, 1000}}},
            {"preview only: divider 0 before the preview",
             {true, false, true},
             1000,
             {.sidebar = {true, 0, 198}, .divider0 = {true, 198, 9}, .preview = {true, 207, 793}}},
            {"narrow areas are laid out at 360 pixels",
             {false, true, false},
             200,
             {.editor = {true, 0, 360}}},
        };
        for (const Case& c : cases) {
            // With the editor hidden there is one gap, so 991 pixels are shared: the sidebar keeps
            // 0.2 of them, 198.2, and the preview takes the editor's share as well, 792.8.
            // Rounding gives 198 and 793.
            const SplitRow row = splitRow(splitLayoutFrame(c.width, c.panes, {0.2, 0.4, 0.4}));
            QVERIFY2(row == c.row, c.name);
        }
        // Nothing shown: no gap is taken off.
        QCOMPARE(splitLayoutFrame(1000, {}, {}).total, 1000.0);
    }

    void dividerDragsStopAtTheLimits() {
        const SplitLayoutFrame frame = splitLayoutFrame(1000, allPanes, {0.2, 0.4, 0.4});
        const QList<double> origin{0.2, 0.4, 0.4};
        const auto after = [&](int divider, double translation) {
            return layoutWidths(frame, movedDividerRatios(origin, divider, translation, frame));
        };
        // Divider 0 left: the sidebar stops at 160; right: here the editor
        // reaches 280 first, in a wider area the sidebar stops at 480.
        QCOMPARE(after(0, -20)[0], 196.4 - 20);
        QCOMPARE(after(0, -500)[0], 160.0);
        // The editor starts at 392.8 and can give up 112.8, which brings the sidebar to 309.2,
        // still under its maximum.
        QCOMPARE(after(0, 500)[1], 280.0);
        const SplitLayoutFrame wide = splitLayoutFrame(2000, allPanes, origin);
        // Here 1982 pixels are shared and the sidebar starts at 396.4. It meets 480 after 83.6
        // pixels, while the editor still has about 709.
        QCOMPARE(layoutWidths(wide, movedDividerRatios(origin, 0, 500, wide))[0], 480.0);
        // Divider 1 right: the preview stops at 200; left: the editor at 280.
        QCOMPARE(after(1, 1000)[2], 200.0);
        QCOMPARE(after(1, -1000)[1], 280.0);

        // Hidden sidebar: divider 1 moves only the editor and the preview.
        const VisiblePanes noSidebar{false, true, true};
        const SplitLayoutFrame two = splitLayoutFrame(1000, noSidebar, {0.2, 0.4, 0.4});
        const QList<double> moved = movedDividerRatios({0.2, 0.4, 0.4}, 1, 50, two);
        // The hidden sidebar's ratio must come through a drag unchanged, or the pane would return
        // with another share when it is shown again.
        QCOMPARE(moved[0], 0.2);
        QVERIFY(moved[1] > 0.4 && moved[2] < 0.4);
    }

    void dragsWithoutEffect() {
        const QList<double> origin{0.2, 0.4, 0.4};
        const SplitLayoutFrame frame = splitLayoutFrame(1000, allPanes, origin);
        QCOMPARE(movedDividerRatios(origin, 0, 0, frame), origin);
        // Ratios that are not three numbers start from the defaults.
        QCOMPARE(movedDividerRatios({1, 2}, 0, 0, frame), origin);
        // A divider without a shown pane on its right changes nothing.
        const SplitLayoutFrame editorOnly = splitLayoutFrame(1000, {true, true, false}, origin);
        QCOMPARE(movedDividerRatios(origin, 1, 100, editorOnly), origin);
        // The rail's divider is pinned.
        const SplitLayoutFrame rail =
            splitLayoutFrame(1000, {true, true, true, SidebarMode::rail}, origin);
        QCOMPARE(movedDividerRatios(origin, 0, 100, rail), origin);
    }

    void stepsMoveByTwentyFourPixels() {
        const SplitLayoutFrame frame = splitLayoutFrame(1000, allPanes, {0.2, 0.4, 0.4});
        const Widths wider = layoutWidths(frame, movedDividerRatios({0.2, 0.4, 0.4}, 0, 24, frame));
        QCOMPARE(wider[0], 196.4 + 24);
        QCOMPARE(wider[1], 392.8 - 24);
        // At the sidebar's minimum a decrement does nothing.
        const QList<double> atMinimum{160.0 / 982, 0.4, 1 - 0.4 - 160.0 / 982};
        QCOMPARE(layoutWidths(frame, movedDividerRatios(atMinimum, 0, -24, frame))[0], 160.0);
    }
};

QTEST_GUILESS_MAIN(SplitLayoutRulesTest)
#include "split_layout_rules_test.moc"
