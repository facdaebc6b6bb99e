/*
 * Drives the quick open view and the command palette directly, without a workspace. Keys and
 * clicks go to the field, the rows or the backdrop, and the results are read from the row texts,
 * the highlight, the message line and the list of requests the host records. The host only
 * records, so a view stays usable after it has asked to close. Reduced motion is set around each
 * test, which gives a new view its final geometry at once; the last test turns it off to watch the
 * animation.
 */
#include "RecordingOverlayHost.h"
#include "commands/CommandPaletteView.h"
#include "commands/OverlayRowButton.h"
#include "commands/QuickOpenView.h"
#include "settings/Preferences.h"
#include "settings/PreferencesStore.h"
#include "support/UiEnvironment.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiFuzzyHit;
using quillet::api::FfiFuzzyItem;
using quillet::api::FfiQuickOpenHit;
using quillet::api::FfiTagFilesPage;

namespace {

// A row with a detail reads "text | detail", as in "#idea | 7"; one without is its text alone.
QStringList rowTexts(const OverlayChrome& view) {
    QStringList texts;
    for (const OverlayRowButton* row : view.rows()) {
        texts << (row->row().detail.isEmpty()
                      ? row->row().text
                      : row->row().text + QStringLiteral(" | ") + row->row().detail);
    }
    return texts;
}

// A scroll bar shows only beside rows that do not fit.
int visibleScrollBars(const OverlayChrome& view) {
    // Searches the whole panel and takes in both directions, so a horizontal bar would be counted
    // too.
    const auto bars = view.panel()->findChildren<QScrollBar*>();
    return int(std::ranges::count_if(bars, [](const QScrollBar* bar) { return bar->isVisible(); }));
}

// Gives the index of the first highlighted row, or -1 when there is none.
int highlightedRow(const OverlayChrome& view) {
    for (std::size_t i = 0; i < view.rows().size(); ++i) {
        if (view.rows()[i]->isHighlighted()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A shown window content with a folder whose index answers quick open with
// the files containing the query.
struct Fixture {
    // Each test declares its view after the fixture, so the view is destroyed first and has left
    // its parent window before the window deletes its remaining children.
    QWidget window;
    RecordingOverlayHost host;
    QStringList files{"notes/alpha.md", "notes/beta.md", "readme.md"};

    Fixture() {
        window.resize(900, 700);
        window.show();
        // Reads files at each call, so a test can add entries after the fixture is built. The
        // other two arguments are ignored, and an empty query matches every file.
        host.core->onQuickOpen = [this](const std::string& query, const std::vector<std::string>&,
                                        std::uint32_t) {
            std::vector<FfiQuickOpenHit> hits;
            for (const QString& file : files) {
                if (file.contains(QString::fromStdString(query))) {
                    hits.push_back({.path = file.toStdString(), .score = 0, .matchRanges = {}});
                }
            }
            return hits;
        };
    }
};

// The fuzzy ranking of the palette's tests: the commands whose id starts
// with the query, in catalogue order.
std::vector<FfiFuzzyHit> idPrefixRanking(const std::vector<FfiFuzzyItem>& items,
                                         const std::string& query) {
    // Compares the id and not the title, so a query here has to be written like "close" for
    // closeTab. An empty query keeps all items.
    std::vector<FfiFuzzyHit> hits;
    for (const FfiFuzzyItem& item : items) {
        if (item.id.starts_with(query)) {
            hits.push_back({.id = item.id, .score = 0, .matchRanges = {}});
        }
    }
    return hits;
}

} // namespace

class OverlaysTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UiEnvironment::setReduceMotion(true); }
    // Runs after every test, failed ones included, so a changed motion setting never reaches the
    // next test.
    void cleanup() { UiEnvironment::setReduceMotion(std::nullopt); }

    void quickOpenListsAndFiltersAsTheUserTypes() {
        Fixture f;
        QuickOpenView view(f.host, &f.window);
        QCOMPARE(view.field()->placeholderText(), QStringLiteral("Go to file…"));
        QCOMPARE(rowTexts(view), f.files);
        // The first row is highlighted from the start, so Return works without an arrow key.
        QCOMPARE(highlightedRow(view), 0);
        QVERIFY(!view.messageLine()->isVisible());

        QTest::keyClicks(view.field(), "bet");
        QCOMPARE(view.quickOpen().query(), QStringLiteral("bet"));
        QCOMPARE(rowTexts(view), QStringList{"notes/beta.md"});

        // The field now holds "betz", which no file contains.
        QTest::keyClicks(view.field(), "z");
        QVERIFY(view.rows().empty());
        QVERIFY(view.messageLine()->isVisible());
        QCOMPARE(view.messageLine()->text(), QStringLiteral("No matches"));

        // The tag answer has to be queued before "#" enters the field, as that change is what asks
        // for the tags.
        f.host.core->tagsScript.then({{.tag = "idea", .count = 7}});
        view.field()->setText("#");
        QCOMPARE(view.field()->placeholderText(), QStringLiteral("Tag…"));
        QCOMPARE(rowTexts(view), QStringList{"#idea | 7"});
        QCOMPARE(visibleScrollBars(view), 0);
    }

    void arrowsMoveTheHighlightAndReturnOpensIt() {
        Fixture f;
        QuickOpenView view(f.host, &f.window);
        // Three rows and four presses: the highlight goes 0, 1, 2 and stays at 2. Wrapping round
        // would have ended at 1.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(view.field(), Qt::Key_Down);
        }
        QCOMPARE(highlightedRow(view), 2);
        QTest::keyClick(view.field(), Qt::Key_Up);
        QCOMPARE(highlightedRow(view), 1);
        // Moving the highlight must not open anything by itself.
        QVERIFY(f.host.requests.isEmpty());

        QTest::keyClick(view.field(), Qt::Key_Return);
        // The relative path is joined to the folder /w, and the file is opened before the overlay
        // asks to close.
        QCOMPARE(f.host.requests, (QStringList{"open /w/notes/beta.md", "close"}));
    }

    void clickingARowActsOnThatRow() {
        Fixture f;
        // Both answers are queued before the view needs them: the tags when "#" is typed, the
        // files when a tag is chosen.
        f.host.core->tagsScript.then({{.tag = "a", .count = 1}, {.tag = "b", .count = 2}});
        f.host.core->filesWithTagScript.then(
            FfiTagFilesPage{.paths = {"x.md", "y.md"}, .next = std::nullopt});
        QuickOpenView view(f.host, &f.window);
        QTest::keyClicks(view.field(), "#");

        // Row 0 is highlighted at this point, so getting tag "b" proves that the click acts on its
        // own row.
        QTest::mouseClick(view.rows().at(1), Qt::LeftButton);
        QCOMPARE(f.host.core->filesWithTagCalls.at(0).tag, std::string("b"));
        // Choosing a tag replaces the rows with its files and puts the highlight back at the top,
        // without closing.
        QCOMPARE(rowTexts(view), (QStringList{"x.md", "y.md"}));
        QCOMPARE(highlightedRow(view), 0);
        // The row is looked up again, since the list now shows files instead of tags.
        QTest::mouseClick(view.rows().at(1), Qt::LeftButton);
        QCOMPARE(f.host.requests, (QStringList{"open /w/y.md", "close"}));
    }

    void escapeAndABackdropClickClose() {
        Fixture f;
        QuickOpenView view(f.host, &f.window);
        QTest::keyClick(view.field(), Qt::Key_Escape);
        QCOMPARE(f.host.requests, QStringList{"close"});

        // The panel is centred in the window, so a point 5 pixels from the corner lies on the
        // backdrop.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(f.host.requests, (QStringList{"close", "close"}));

        // Inside the panel, on the field or beside it, nothing closes.
        QTest::mouseClick(view.panel(), Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseClick(view.field(), Qt::LeftButton);
        const QPoint belowRows = view.panel()->geometry().bottomLeft() + QPoint(240, -2);
        // The point lies 2 pixels above the panel's lower edge, below the three rows. The click is
        // sent to the view itself, which must tell from the position that it is not on the
        // backdrop.
        QTest::mouseClick(&view, Qt::LeftButton, {}, belowRows);
        QCOMPARE(f.host.requests.size(), 2);
    }

    void returnWithNoRowsDoesNothing() {
        Fixture f;
        f.host.closeFolder();
        QuickOpenView view(f.host, &f.window);
        // With no folder and no rows, the message line says what would be listed here.
        QCOMPARE(view.messageLine()->text(), QStringLiteral("Recent and indexed files"));
        // Neither key may touch a row that does not exist.
        QTest::keyClick(view.field(), Qt::Key_Down);
        QTest::keyClick(view.field(), Qt::Key_Return);
        QVERIFY(f.host.requests.isEmpty());
    }

    // The overlay's keys never reach the window's shortcuts.
    void theWindowsShortcutsDoNotTakeTheOverlaysKeys() {
        Fixture f;
        QList<QAction*> actions;
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down}) {
            auto* action = new QAction(&f.window);
            action->setShortcut(key);
            f.window.addAction(action);
            actions << action;
        }
        QSignalSpy escape(actions[0], &QAction::triggered);
        QSignalSpy up(actions[1], &QAction::triggered);
        QSignalSpy down(actions[2], &QAction::triggered);
        QuickOpenView view(f.host, &f.window);
        QTest::keyClick(view.field(), Qt::Key_Down);
        QTest::keyClick(view.field(), Qt::Key_Up);
        QTest::keyClick(view.field(), Qt::Key_Escape);
        // The sum is 0 only if none of the three window actions was triggered.
        QCOMPARE(escape.count() + up.count() + down.count(), 0);
        // Escape still did its work in the overlay, so the key was not simply lost.
        QCOMPARE(f.host.requests, QStringList{"close"});
    }

    void thePanelHangsAtAFixedHeightInTheDimmedWindow() {
        Fixture f;
        // Forty files on top of the fixture's three make 43 rows, more than the results area can
        // show.
        for (int i = 0; i < 40; ++i) {
            f.files << QStringLiteral("many/%1.md").arg(i);
        }
        QuickOpenView view(f.host, &f.window);
        QCOMPARE(view.geometry(), f.window.rect());
        QCOMPARE(view.panel()->width(), OverlayChrome::panelWidth);
        QCOMPARE(view.panel()->geometry().center().x(), f.window.rect().center().x());
        QCOMPARE(view.panel()->y(), OverlayChrome::panelTop);
        // The field stays where it is as the results shrink to none.
        const int fieldTop = view.field()->mapTo(&f.window, QPoint()).y();
        QTest::keyClicks(view.field(), QStringLiteral("zzzz"));
        QVERIFY(view.rows().empty());
        QCOMPARE(view.field()->mapTo(&f.window, QPoint()).y(), fieldTop);
        // Selecting all and deleting empties the field, which brings back the full list.
        QTest::keyClick(view.field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.field(), Qt::Key_Backspace);
        QCOMPARE(view.rows().size(), std::size_t(43));
        // The field with its padding, the divider, then the results.
        const int resultsHeight = view.panel()->height() - (view.field()->height() + 2 * 14) - 1;
        // The results area has its full height when the rows overflow; the sum above takes off 14
        // of padding above and below the field and 1 for the divider.
        QCOMPARE(resultsHeight, OverlayChrome::resultsMaxHeight);
        // Just the vertical bar; long lists must not bring up a horizontal one.
        QCOMPARE(visibleScrollBars(view), 1);

        f.window.resize(1200, 500);
        // The overlay follows its window and fills the new size without being told by the test.
        QCOMPARE(view.geometry(), f.window.rect());
        // Widgets the window content makes later stay under the overlay.
        auto* later = new QWidget(&f.window);
        later->setGeometry(f.window.rect());
        later->show();
        // Qt stacks a new child above its siblings, so the overlay has to raise itself again to be
        // the widget found at this point.
        QCOMPARE(f.window.childAt(5, 5), &view);
        QCOMPARE(view.panel()->geometry().center().x(), f.window.rect().center().x());
    }

    void paletteListsRanksAndRunsCommands() {
        Fixture f;
        Preferences preferences(std::make_shared<InMemoryPreferencesStore>());
        CommandPaletteView view(f.host, idPrefixRanking, preferences, &f.window);
        QCOMPARE(view.field()->placeholderText(), QStringLiteral("Run a command…"));
        QCOMPARE(view.rows().size(), allMenuCommands().size());
        // A command's key is shown as the row's detail; a command without one, like the next row,
        // has only its title.
        QCOMPARE(rowTexts(view).first(), QStringLiteral("Open… | Ctrl+O"));
        QCOMPARE(rowTexts(view).at(1), QStringLiteral("Open Folder…"));

        // The ids closeTab, closeWindow, closeOthers and closeTabsToRight start with this query.
        QTest::keyClicks(view.field(), "close");
        QCOMPARE(rowTexts(view), (QStringList{"Close Tab | Ctrl+W", "Close Window | Ctrl+Shift+W",
                                              "Close Others", "Close Tabs to the Right"}));
        // Down moves from row 0 to row 1, so Return performs closeWindow.
        QTest::keyClick(view.field(), Qt::Key_Down);
        QTest::keyClick(view.field(), Qt::Key_Return);
        QTest::mouseClick(view.rows().at(3), Qt::LeftButton);
        // The palette sends no "close" of its own after a command; whether it goes is left to the
        // host. That is why row 3 could still be clicked after Return.
        QCOMPARE(f.host.requests, (QStringList{"perform closeWindow", "perform closeTabsToRight"}));
        QCOMPARE(highlightedRow(view), 3);

        // The field now holds "closexyz", which matches nothing, so the Return below must add no
        // third request.
        QTest::keyClicks(view.field(), "xyz");
        QCOMPARE(view.messageLine()->text(), QStringLiteral("No matching commands"));
        QTest::keyClick(view.field(), Qt::Key_Return);
        QCOMPARE(f.host.requests.size(), 2);
    }

    void reducedMotionShowsThePanelAtOnce() {
        Fixture f;
        QuickOpenView view(f.host, &f.window);
        QCOMPARE(view.appearProgress(), 1.0);
        QCOMPARE(view.panel()->width(), OverlayChrome::panelWidth);
        // No opacity effect may remain on a panel that is fully shown.
        QCOMPARE(view.panel()->graphicsEffect(), nullptr);
    }

    void otherwiseThePanelGrowsAndFadesIn() {
        // Overrides what init() set. It must come before the view is built, as the view starts its
        // appearance on construction.
        UiEnvironment::setReduceMotion(false);
        Fixture f;
        QuickOpenView view(f.host, &f.window);
        // The event loop has not run since construction, so the animation still stands at its
        // first step: 97 percent of the width and fully transparent.
        QCOMPARE(view.appearProgress(), 0.0);
        QCOMPARE(view.panel()->width(), qRound(OverlayChrome::panelWidth * 0.97));
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view.panel()->graphicsEffect());
        QVERIFY(fade);
        QCOMPARE(fade->opacity(), 0.0);

        // Keeps the event loop running until the animation has finished.
        QTRY_COMPARE(view.appearProgress(), 1.0);
        QCOMPARE(view.panel()->width(), OverlayChrome::panelWidth);
        // The effect is removed at the end and not merely left at full opacity.
        QCOMPARE(view.panel()->graphicsEffect(), nullptr);
    }
};

QTEST_MAIN(OverlaysTest)
#include "overlays_test.moc"
