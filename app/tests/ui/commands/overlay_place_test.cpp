/*
 * Checks that the overlay on show follows the state kept in the workspace's prompts. Setting that
 * state makes the place create the matching view; a key or click in the view goes through the host
 * to the dispatcher, which either names another overlay or sets none. A replaced or closed view is
 * current no longer but is deleted only later, so the tests hold it in a QPointer and flush
 * deferred deletes before they expect null.
 */
#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "commands/CommandPaletteView.h"
#include "commands/OverlayPlace.h"
#include "commands/OverlayRowButton.h"
#include "commands/QuickOpenView.h"
#include "index/WorkspaceIndexing.h"
#include "support/UiEnvironment.h"
#include "workspace/WorkspaceOverlayHost.h"

#include <QLineEdit>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiFuzzyHit;
using quillet::api::FfiFuzzyItem;

namespace {

// The commands whose title starts with the query.
std::vector<FfiFuzzyHit> titlePrefixRanking(const std::vector<FfiFuzzyItem>& items,
                                            const std::string& query) {
    // Case matters, and the order of the items is kept. Every title starts with the empty string,
    // so an empty field lists all commands.
    std::vector<FfiFuzzyHit> hits;
    for (const FfiFuzzyItem& item : items) {
        if (item.haystack.starts_with(query)) {
            hits.push_back({.id = item.id, .score = 0, .matchRanges = {}});
        }
    }
    return hits;
}

// A view removed with deleteLater lives until its DeferredDelete event is handled. Sending these
// events here spares the test a return to the event loop.
void deleteRemovedViews() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window over a real workspace whose dispatcher follows the overlay rules:
// the two overlay commands show their overlay, any other runs and closes it.
struct PlaceFixture {
    // The host uses h, and the place uses h, the host and the window, so the place is declared
    // last and destroyed first.
    WorkspaceHarness h;
    QList<AppCommandID> ran;
    WorkspaceOverlayHost host{
        h.workspace, h.recents, [this](const MenuCommand& item) {
            // Gives null when the item holds something other than an AppCommandID. Such an item
            // closes the overlay and is not added to ran.
            const auto* command = std::get_if<AppCommandID>(&item);
            if (command && *command == AppCommandID::quickOpen) {
                h.workspace.prompts().setOverlay(OverlayPresentation::quickOpen);
            } else if (command && *command == AppCommandID::commandPalette) {
                h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
            } else {
                if (command) {
                    ran << *command;
                }
                h.workspace.prompts().setOverlay(OverlayPresentation::none);
            }
        }};
    QWidget window;
    OverlayPlace place{h.workspace, host, titlePrefixRanking, &window};

    PlaceFixture() {
        // With reduced motion an overlay appears at once, so the tests need not wait for an
        // animation.
        UiEnvironment::setReduceMotion(true);
        window.resize(800, 600);
        window.show();
    }
    // The override is global, so it is cleared here and does not carry over into the next test.
    ~PlaceFixture() { UiEnvironment::setReduceMotion(std::nullopt); }
};

} // namespace

class OverlayPlaceTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheWorkspacesOverlay() {
        PlaceFixture f;
        QVERIFY(!f.place.current());
        f.h.workspace.prompts().setOverlay(OverlayPresentation::quickOpen);
        QPointer<OverlayChrome> quickOpen = f.place.current();
        QVERIFY(qobject_cast<QuickOpenView*>(quickOpen));
        QCOMPARE(quickOpen->parentWidget(), &f.window);

        // Escape asks from inside the view's own handler; it goes afterwards.
        QTest::keyClick(quickOpen->field(), Qt::Key_Escape);
        // Closing is immediate in the state, in current() and on screen, while the view object
        // itself must outlast its own key handler.
        QCOMPARE(f.h.workspace.prompts().overlay(), OverlayPresentation::none);
        QVERIFY(!f.place.current());
        QVERIFY(!quickOpen->isVisible());
        deleteRemovedViews();
        QVERIFY(!quickOpen);
    }

    void choosingQuickOpenInThePaletteReplacesIt() {
        PlaceFixture f;
        f.h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
        QPointer<OverlayChrome> palette = f.place.current();
        QVERIFY(qobject_cast<CommandPaletteView*>(palette));

        // The palette's own command leaves it on show, query and all.
        QTest::keyClicks(palette->field(), "Command");
        QTest::keyClick(palette->field(), Qt::Key_Return);
        // Return chose Command Palette, which sets the overlay already on show. The same view must
        // stay, as a new one would lose the query.
        QCOMPARE(f.place.current(), palette.data());
        QCOMPARE(palette->field()->text(), QStringLiteral("Command"));

        palette->field()->setText("Quick");
        QTest::keyClick(palette->field(), Qt::Key_Return);
        auto* quickOpen = qobject_cast<QuickOpenView*>(f.place.current());
        QVERIFY(quickOpen);
        // The new view starts with an empty field; "Quick" is not carried over from the palette.
        QCOMPARE(quickOpen->field()->text(), QString());
        deleteRemovedViews();
        QVERIFY(!palette);
        // Both chosen commands took the overlay branches of the dispatcher, so neither was
        // recorded as run.
        QVERIFY(f.ran.isEmpty());
    }

    void anyOtherCommandRunsAndCloses() {
        PlaceFixture f;
        f.h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
        QPointer<OverlayChrome> palette = f.place.current();
        palette->field()->setText("Bold");
        // "Bold" leaves the Bold command as the first row, and a click runs it just as Return
        // would.
        QTest::mouseClick(palette->rows().at(0), Qt::LeftButton);
        QCOMPARE(f.ran, QList<AppCommandID>{AppCommandID::bold});
        QVERIFY(!f.place.current());
        deleteRemovedViews();
        QVERIFY(!palette);

        // The next showing starts afresh.
        f.h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
        QCOMPARE(f.place.current()->field()->text(), QString());
        // An empty query matches every title, so the row count equals the full catalogue.
        QCOMPARE(f.place.current()->rows().size(), allMenuCommands().size());
    }
};

QTEST_MAIN(OverlayPlaceTest)
#include "overlay_place_test.moc"
