// The editor view's tests, one Qt Test class in two files: the view's text,
// typing, layout and colours in editor_view_test.cpp, jumps and scroll
// positions in editor_view_scrolling.cpp. The editor under test is shown offscreen.
#pragma once

#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"

#include <QObject>
#include <QSharedPointer>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorTextView;
using quillet::app::EditorView;
using quillet::app::FakeScheduler;
using quillet::app::FakeTextDocument;

namespace editor_view_fixture {

// The path only names the tab: building a file URL reads nothing from disk, and the text comes
// from the fake core. The scheduler goes in by reference, so the caller keeps it alive for as long
// as the tab.
inline QSharedPointer<DocumentTab> makeTab(const std::shared_ptr<FakeTextDocument>& core,
                                           FakeScheduler& scheduler, bool readOnly = false) {
    return QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), core, readOnly,
                                               scheduler);
}

// Shows the editor and paints it, so it takes keys at once.
inline void showPainted(EditorView& view) {
    view.show();
    // QVERIFY returns from this helper alone, so if the window is not exposed in time the failure
    // is recorded, the repaint below is skipped and the calling test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Unlike update(), which queues a paint for the event loop, repaint() paints before it
    // returns, so the first paint is over when the caller sends its first key.
    view.textView()->viewport()->repaint();
}

// An editor on a fake core document, shown offscreen.
struct Fixture {
    // Declared first and so destroyed last: the tab and the view are both built on this scheduler.
    // Keep the order of these four members, since core must also exist before tab is made from it.
    FakeScheduler scheduler;
    std::shared_ptr<FakeTextDocument> core;
    QSharedPointer<DocumentTab> tab;
    std::unique_ptr<EditorView> view;

    // Shown and painted: the editor takes keys at once.
    explicit Fixture(const QString& text, bool readOnly = false,
                     const EditorStyle& style = EditorStyle{})
        : Fixture(Unpainted{}, text, readOnly, style) {
        // The delegated constructor has already sized and shown the view. Showing it again changes
        // nothing, so what this adds is the wait for exposure and the paint.
        paint();
    }
    // Shown, its first paint still to come.
    struct Unpainted {};
    // The tag argument only selects this overload. A test that takes it can act before the first
    // paint and then call paint() itself.
    Fixture(Unpainted, const QString& text, bool readOnly = false,
            const EditorStyle& style = EditorStyle{})
        : core(FakeTextDocument::make(text)), tab(makeTab(core, scheduler, readOnly)) {
        // The tab is held apart from the view, so a test can reset view and build another on the
        // same tab and core.
        view = std::make_unique<EditorView>(tab, style, scheduler);
        view->resize(800, 600);
        view->show();
    }
    void paint() { showPainted(*view); }
    EditorTextView* text() const { return view->textView(); }
    QString shown() const { return view->bridge().coreText(); }
    // The start becomes the anchor and the end the caret, so select(5, 2) selects backwards with
    // the caret at 2, and equal values just place the caret. textCursor() returns a copy, which is
    // why it is set back at the end.
    void select(int start, int end) {
        QTextCursor cursor = text()->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        text()->setTextCursor(cursor);
    }
    // Advances by no time at all, so a test can pass a turn without using up any delay.
    void nextTurn() { scheduler.advance(0ms); }
};

} // namespace editor_view_fixture

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here. Each needs its body in one of the two source files, or the test does not link.
class EditorViewTest : public QObject {
    Q_OBJECT
private slots:
    void keysPressedBeforeTheFirstPaintAreTypedOnceTheTextShows();
    void aNewEditorShowsTheCoreTextWithoutUndoHistory();
    void aKeyWhileALongTextLoadsActsOnTheWholeText();
    void keystrokesOfOneTurnReachTheCoreTogetherInOrder();
    void aFailedEditIsLoggedAndTheViewTakesTheCoreText();
    void anOutsideEditReplacesTheTextAndItsUndoHistory();
    void divergenceIsCheckedAfterAPauseOrBeforeASave();
    void aLargeDocumentIsComparedOnlyBeforeASave();
    void aJumpMovesTheCaretOncePerId();
    void aJumpShowsItsLineAtTheTop();
    // Qt Test calls a slot ending in _data before the slot of the same name, which then runs once
    // for each row added. The two names must stay in step.
    void everyPlaceAJumpComesToIsColoured_data();
    void everyPlaceAJumpComesToIsColoured();
    void aJumpSendsWhatIsPendingFirst();
    void aNewEditorRestoresTheTabsCaret();
    void theCaretLineAndColumnFollowEveryEdit();
    void aNewEditorShowsTheTopOfItsText_data();
    void aNewEditorShowsTheTopOfItsText();
    void aReturningTabShowsTheTextItLeftAtTheTop();
    void aNewEditorFollowsThePreviewOnceItHasItsSize();
    void aJumpBeforeTheViewHasItsSizeShowsItsLineAtTheTop();
    void aSessionOffsetShowsTheTextItWasTakenAt();
    void theKeyboardKeepsTheCaretInViewAndReachesTheEnd_data();
    void theKeyboardKeepsTheCaretInViewAndReachesTheEnd();
    void readOnlyTextTakesNoTypingAndIsNeverSpellChecked();
    void anEditorGoingAwayRightAfterTypingSendsTheEdits();
    void typingIntoACrlfFileAndSavingKeepsEverythingElse();
    void scrolledToTheEndTheLastLineShows();
    void selectAllKeepsTheView_data();
    void selectAllKeepsTheView();
    void theReadingColumnIsCentred_data();
    void theReadingColumnIsCentred();
    void lineHeightSpacesLinesAndKeepsHitTestingExact();
    void aWidthChangeRewrapsShownLinesAndLaysOutNoOthers();
    void pagingThroughALongNoteHoldsOnlyTheLayoutsNearTheView();
    void aLayoutGivenBackComesBackTheSame();
    void theLinesLaidOutAreFollowedAsLinesComeAndGo();
    void aRestyledLineRepaintsThatLineAlone();
    void tokenColoursAreLayoutFormatsThatFollowTypingAndLeaveWithTheirSpans();
    void aKeyIsPaintedOnceWithItsColours();
    void aKeyRepaintsItsParagraphFromTheFirstLineItChanged();
    void aRepaintDuringCompositionKeepsItsFormatsAndMovesTheColoursPastIt();
    void tokenColoursFollowALightDarkSwitch();
    void typingAfterFoldingTheCaretSectionGoesOnTheHeadingLine();
    void aPaintLaysOutNoFoldedLine();
    void theCaretBlinksFromPicturesTakenAgainAfterAnyChangeUnderIt();
    void theCaretBlinksOnlyWithTheFocusAndShowsAfterEveryMove();
};
