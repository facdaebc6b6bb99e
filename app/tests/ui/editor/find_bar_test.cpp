/*
 * Drives the find bar and its search over a real editor widget on a fake core document, and checks
 * selection, status text, highlights and focus. FindWindow builds the chain for a test: the tab
 * feeds a bridge, the search works on the bridge, and the bar sits on the search. Actions come in
 * through the window, as keys typed into the bar's fields, or as direct calls on the bar or the
 * search. Selections are compared at once, while highlights are waited for. Tests that depend on
 * focus first wait for the window to become active.
 */
#include "FakeBackgroundWork.h"
#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "ScriptedFilePanels.h"
#include "commands/WindowCommandActions.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"
#include "editor/EditorTextView.h"
#include "editor/FindBar.h"
#include "preview/DocumentPrinter.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace quillet::app;

namespace {

// A command handler that records the editor actions it is asked for.
struct RecordingHandler final : EditorCommandHandling {
    // Kept in order of arrival with repeats, so comparing the whole list also catches an action
    // delivered twice or to the wrong place.
    QList<EditorAction> performed;

    // This and the other overrides that return false record nothing, so the list holds only what
    // came through perform().
    bool handleTextCommand(TextCommand) override { return false; }
    void perform(EditorAction action) override { performed.append(action); }
    bool handlePaste(const QMimeData&, bool) override { return false; }
    bool pastePlainText() override { return false; }
    bool handleDrop(const QList<QUrl>&) override { return false; }
    bool followLink(qsizetype) override { return false; }
};

// A window with a search field (focused) beside an editor over a fake core
// document and its find bar.
struct FindWindow {
    // The scheduler and the background work are declared before the window, so they outlive the
    // widgets it deletes.
    FakeScheduler scheduler;
    FakeBackgroundWork background;
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QPlainTextEdit* other = new QPlainTextEdit(&window); // no find bar: never a target
    RecordingHandler handler;
    // Made without a parent; the window's layout adopts it in the constructor, and the window then
    // deletes it. The QPointer turns null if the editor goes earlier.
    QPointer<EditorTextView> editor = new EditorTextView;
    QSharedPointer<DocumentTab> tab;
    EditorTextBridge* bridge;
    TextSearch* search;
    FindBar* bar;

    // In the default text the first "alpha" is at 0-5, "beta" at 6-10, the second "alpha" at 11-16
    // and "gamma" at 17-22. The tests' expected selections are these offsets.
    explicit FindWindow(const QString& text = "alpha beta\nalpha gamma\n") {
        editor->setCommandHandler(&handler);
        tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"),
                                                  FakeTextDocument::make(text), false, scheduler);
        bridge = new EditorTextBridge(*editor->document(), tab, scheduler, editor);
        bridge->setCaret(editor);
        bridge->load();
        search = new TextSearch(*bridge, background, editor);
        bar = new FindBar(editor, *search, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        layout->addWidget(bar);
        // Adding the editor to the layout makes it a child of the window, which owns it from here
        // on.
        layout->addWidget(editor);
        window.resize(600, 400);
        window.show();
        // Activation is only a request to the window system, so tests that need focus wait for it
        // themselves.
        window.activateWindow();
    }
    // Members go in reverse order, so the handler is destroyed before the window deletes the
    // editor. Taking the handler off first keeps the editor from calling a dead object on its way
    // out. The check covers a test that has already deleted the editor.
    ~FindWindow() {
        if (editor) {
            editor->setCommandHandler(nullptr);
        }
    }
    std::pair<int, int> selection() const {
        // The start is the lower position whichever end the caret is on, so these pairs say
        // nothing of direction. A bare caret gives two equal numbers.
        return {editor->textCursor().selectionStart(), editor->textCursor().selectionEnd()};
    }
    // The editor's highlighted ranges, the selected match marked "*".
    QStringList highlights() const {
        QStringList out;
        for (const QTextEdit::ExtraSelection& selection : editor->extraSelections()) {
            // A format with no foreground set has a NoBrush foreground, so the star marks a range
            // whose text colour is set: "0-3*" against "8-11". The ranges keep the editor's order,
            // which the expected lists therefore check too.
            out << QString("%1-%2%3")
                       .arg(selection.cursor.selectionStart())
                       .arg(selection.cursor.selectionEnd())
                       .arg(selection.format.foreground().style() != Qt::NoBrush ? "*" : "");
        }
        return out;
    }
};

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT
private slots:
    void findActionsTargetTheEditorFromAnotherField() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.bar->search().setSearchText("alpha");
        // Setting the search text can itself select a match, so the caret goes back to the start
        // to give the first step a known origin: 0-5, then 11-16, then round to 0-5.
        w.editor->selectRange(0, 0);

        w.field->setFocus();
        // Without the focus really in the field, finding it in the editor after the action would
        // prove nothing.
        QTRY_VERIFY(w.field->hasFocus());
        sendTextFinderAction(w.window, TextFinderAction::nextMatch);
        QVERIFY(w.editor->hasFocus());
        QCOMPARE(w.selection(), std::pair(0, 5));
        sendTextFinderAction(w.window, TextFinderAction::nextMatch);
        QCOMPARE(w.selection(), std::pair(11, 16));
        sendTextFinderAction(w.window, TextFinderAction::nextMatch); // wraps
        QCOMPARE(w.selection(), std::pair(0, 5));
        w.field->setFocus();
        sendTextFinderAction(w.window, TextFinderAction::previousMatch); // wraps back
        QCOMPARE(w.selection(), std::pair(11, 16));

        // Use selection for find, with the focus elsewhere.
        QTextCursor cursor = w.editor->textCursor();
        // Positions 6 to 10 hold "beta", a word other than the current search text, so the change
        // can be seen.
        cursor.setPosition(6);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(cursor);
        // This is a text widget too, with nothing selected, so "beta" can only have come from the
        // editor's selection.
        w.other->setFocus();
        sendTextFinderAction(w.window, TextFinderAction::setSearchString);
        QCOMPARE(w.bar->search().searchText(), "beta");
        QCOMPARE(w.bar->field()->text(), "beta");
        QVERIFY(w.editor->hasFocus());
    }

    void showFindInterfaceAndEscape() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(!w.bar->isVisible());
        sendTextFinderAction(w.window, TextFinderAction::showFindInterface);
        QVERIFY(w.bar->isVisible());
        QVERIFY(w.bar->field()->hasFocus());

        QTest::keyClicks(w.bar->field(), "gam");
        QCOMPARE(w.bar->search().searchText(), "gam");
        QTest::keyClick(w.bar->field(), Qt::Key_Return);
        // "gam" occurs once, at the start of "gamma", so the step to the next match ends on 17-20
        // even if typing had already selected it.
        QCOMPARE(w.selection(), std::pair(17, 20));
        QTest::keyClick(w.bar->field(), Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
        QVERIFY(w.editor->hasFocus());
    }

    // In an editor as narrow as the window's layout makes it, the buttons go
    // under the fields: nothing overlaps or is cut off, the fields keep room
    // to type in, and the bar takes no more height than its rows. A wide
    // editor keeps each row on one line.
    void aNarrowEditorsBarPutsItsButtonsUnderTheFields() {
        for (const bool replaceShown : {false, true}) {
            FindWindow w;
            // By default a layout holds its window to the layout's minimum size, which could stop
            // the narrow widths below from being reached.
            w.window.layout()->setSizeConstraint(QLayout::SetNoConstraint);
            w.bar->perform(TextFinderAction::showFindInterface);
            w.bar->setReplaceShown(replaceShown);
            QTest::keyClicks(w.bar->field(), "alpha");
            QWidget* replaceRow = w.bar->replaceField()->parentWidget();
            // The bar's controls, in the bar's coordinates.
            const auto controls = [&] {
                QList<QRect> rects;
                // The replace row is a child of the bar and contains its own controls, so its
                // children are gathered and the row itself is left out; otherwise it would overlap
                // each of them.
                for (QWidget* parent : {static_cast<QWidget*>(w.bar), replaceRow}) {
                    for (QWidget* child :
                         parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                        // isVisibleTo() is false for a child of a hidden row, so the replace
                        // controls drop out when replacing is not shown.
                        if (child != replaceRow && child->isVisibleTo(w.bar)) {
                            rects << QRect(child->mapTo(w.bar, QPoint()), child->size());
                        }
                    }
                }
                return rects;
            };
            const auto layOut = [&](int barWidth) {
                // The window is wider than the bar by the layout's margins, and that difference is
                // added back: with 22 pixels of margins, a bar of 280 needs a window of 302.
                w.window.resize(barWidth + w.window.width() - w.bar->width(), 400);
                QTRY_COMPARE(w.bar->width(), barWidth);
                QCoreApplication::processEvents();
            };
            layOut(560);
            // The height at the wide width, taken afresh for each pass: with replacing shown it
            // includes the replace row.
            const int oneRowHeight = w.bar->height();
            for (const int width : {280, 320}) {
                layOut(width);
                QTRY_VERIFY(w.bar->height() > oneRowHeight);
                QCOMPARE(w.bar->height(), w.bar->sizeHint().height());
                // Leaves room for each row to take a second line but no more: a wide height of 40
                // allows anything under 88.
                QVERIFY(w.bar->height() < 2 * oneRowHeight + 8);
                const QList<QRect> rects = controls();
                // The loops below would pass on an empty list, so this first makes sure the
                // controls were found.
                QVERIFY(rects.size() >= (replaceShown ? 10 : 7));
                for (qsizetype i = 0; i < rects.size(); ++i) {
                    QVERIFY2(w.bar->rect().contains(rects[i]), qPrintable(QString::number(i)));
                    // Starting at i + 1 compares each pair once and no control with itself.
                    // Rectangles that merely touch do not intersect.
                    for (qsizetype j = i + 1; j < rects.size(); ++j) {
                        QVERIFY2(!rects[i].intersects(rects[j]),
                                 qPrintable(QString("%1 %2 at %3").arg(i).arg(j).arg(width)));
                    }
                }
                QVERIFY(w.bar->field()->width() >= w.bar->field()->minimumWidth());
            }
            // Widening again must undo the wrapping, so the height has to return to exactly what
            // it was.
            layOut(560);
            QTRY_COMPARE(w.bar->height(), oneRowHeight);
        }
    }

    void countsHighlightsAndReplacesFromTheKeyboard() {
        // "one" stands at 0-3, 8-11 and 18-21. Typing "ONE" below finds all three, so case is
        // ignored.
        FindWindow w("one two one\nthree one\n");
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        sendTextFinderAction(w.window, TextFinderAction::showFindInterface);
        QTest::keyClicks(w.bar->field(), "ONE");
        QCOMPARE(w.selection(), std::pair(0, 3));
        QCOMPARE(w.bar->status()->text(), "1 of 3");
        QTRY_COMPARE(w.highlights(), (QStringList{"0-3*", "8-11", "18-21"}));
        QTest::keyClick(w.bar->field(), Qt::Key_Return);
        QCOMPARE(w.selection(), std::pair(8, 11));
        QTest::keyClick(w.bar->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.selection(), std::pair(0, 3));
        // Going back from the first match wraps to the last, which sets up the replacement at the
        // end of the text.
        QTest::keyClick(w.bar->field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.selection(), std::pair(18, 21));
        QCOMPARE(w.bar->status()->text(), "3 of 3");
        QTRY_COMPARE(w.highlights(), (QStringList{"0-3", "8-11", "18-21*"}));

        // Replace & Find from the replace field's Return, then All.
        w.bar->setReplaceShown(true);
        QVERIFY(w.bar->replaceField()->isVisible());
        w.bar->replaceField()->setFocus();
        QTest::keyClicks(w.bar->replaceField(), "1");
        QTest::keyClick(w.bar->replaceField(), Qt::Key_Return);
        // Return replaced the selected match at 18-21 and moved on. Nothing follows it, so the
        // search wrapped to 0-3, now the first of the two that remain.
        QCOMPARE(w.editor->toPlainText(), "one two one\nthree 1\n");
        QCOMPARE(w.selection(), std::pair(0, 3));
        QCOMPARE(w.bar->status()->text(), "1 of 2");
        w.search->replaceAll();
        QCOMPARE(w.editor->toPlainText(), "1 two 1\nthree 1\n");
        QCOMPARE(w.bar->status()->text(), "Not found");
        QTRY_COMPARE(w.highlights(), QStringList{});

        // Read-only text offers no replacing.
        w.bar->setEditable(false);
        // The replace field was shown a moment ago, so this checks that losing editability hides
        // it without a call to setReplaceShown(false).
        QVERIFY(!w.bar->replaceField()->isVisible());
        QTest::keyClick(w.bar->field(), Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
    }

    // The lines either side of a folded body in view are highlighted, the
    // body's are not: a fold can hold most of a note's matches.
    void aFoldedBodyInViewHoldsNoHighlights() {
        FindWindow w("needle zero\n# A\nneedle one\nneedle two\n# B\nneedle three\n");
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Folded as the editor folds: the body's blocks hidden and laid out again.
        QTextDocument* document = w.editor->document();
        // Blocks count from 0, so 2 and 3 are "needle one" and "needle two", the lines under "#
        // A".
        for (const int number : {2, 3}) {
            document->findBlockByNumber(number).setVisible(false);
        }
        // Hiding a block only sets a flag; the layout takes it up once the text is marked as
        // changed. The body starts at 16 and its two lines of 11 characters, newlines included,
        // make 22.
        document->markContentsDirty(16, 22);
        w.editor->selectRange(0, 0);
        sendTextFinderAction(w.window, TextFinderAction::showFindInterface);
        w.search->setSearchText("needle");
        QTRY_COMPARE(w.highlights(), (QStringList{"0-6*", "42-48"}));
        // The visible range still runs over the whole text, 0 to 55, with the folded body inside
        // it. The matches at 16 and 27 are therefore left out because they are hidden, not because
        // they lie outside the range.
        QCOMPARE(w.editor->visibleText(), (std::pair<qsizetype, qsizetype>(0, 55)));
    }

    // A match out of sight comes into the middle third of the view; one in
    // sight leaves the view where it is.
    void aFoundMatchComesIntoTheMiddleThird() {
        QString text;
        for (int i = 0; i < 300; ++i) {
            // The matches are five lines apart and far from the top, so the first needs a scroll
            // and the second can already be in view.
            text += (i == 200 || i == 205 ? QStringLiteral("a needle here\n")
                                          : QStringLiteral("line %1\n").arg(i));
        }
        FindWindow w(text);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor->selectRange(0, 0);
        QScrollBar* bar = w.editor->verticalScrollBar();
        const int visible = int(w.editor->viewport()->height() / w.editor->lineSlot());
        QVERIFY(visible > 6);
        w.search->setSearchText("needle");
        QTRY_COMPARE(w.search->statusText(), QStringLiteral("1 of 2"));
        const int shownAt = w.editor->lineNumberOf(w.selection().first) - bar->value();
        // With 15 lines visible the match may stand from 4 to 10: the lower bound gives one line
        // of slack, the upper none.
        QVERIFY2(shownAt >= visible / 3 - 1 && shownAt <= 2 * visible / 3,
                 qPrintable(QString("line %1 of %2").arg(shownAt).arg(visible)));

        const int top = bar->value();
        w.search->findNext();
        QCOMPARE(w.search->statusText(), QStringLiteral("2 of 2"));
        QCOMPARE(bar->value(), top);
    }

    void noEditorNoAction() {
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        field->setFocus();
        sendTextFinderAction(window, TextFinderAction::showFindInterface);
        // With no editor in the window the action must pass without effect, and in particular must
        // not create a bar.
        QVERIFY(!window.findChild<FindBar*>());
    }

    // An editor view deletes its text view before the find bar beside it;
    // the text view's viewport still gets events as it goes.
    void anEditorDeletedBeforeItsBar() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto* view = new QWidget(&w.window);
        // Qt deletes children in the order they were added, so with this order the editor goes
        // first, while the bridge, the search and the bar still exist.
        w.editor->setParent(view);
        w.bridge->setParent(view);
        w.search->setParent(view);
        w.bar->setParent(view);
        w.window.layout()->addWidget(view);
        // Giving a widget a new parent hides it, so the editor and the bar have to be shown again.
        w.editor->show();
        w.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        delete view;
        // The QPointer has turned null, and the destructor relies on that. The plain pointers to
        // the bridge, the search and the bar now point to deleted objects and must not be used.
        QVERIFY(!w.editor);
    }

    void aHiddenEditorIsNoTarget() {
        // The window shows the preview alone: its editor is hidden. Finding
        // must not open a bar no one sees, nor leave the keys to an editor
        // that types into the text unseen.
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Set while the editor is still visible, so that the next-match action below has something
        // it could find.
        w.bar->search().setSearchText("alpha");
        w.editor->hide();
        w.editor->selectRange(0, 0);
        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());
        for (const TextFinderAction action :
             {TextFinderAction::showFindInterface, TextFinderAction::nextMatch,
              TextFinderAction::setSearchString}) {
            sendTextFinderAction(w.window, action);
        }
        QVERIFY(!w.search->isShown());
        QCOMPARE(w.selection(), std::pair(0, 0));
        QVERIFY(w.field->hasFocus());
        // The key goes to whichever widget holds the focus. Had that passed to the hidden editor,
        // the x would show up in its text.
        QTest::keyClicks(w.window.focusWidget(), "x");
        QCOMPARE(w.editor->toPlainText(), "alpha beta\nalpha gamma\n");
    }

    void editorActionsGoToTheFocusedEditorOnly() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ScriptedFilePanels panels;
        QtPrintPanel printPanel;
        WindowCommandActions actions(
            w.window, [] { return nullptr; }, panels, printPanel);
        w.field->setFocus();
        actions.editorAction(EditorAction::toggleStrong);
        w.other->setFocus(); // a plain text field is no editor
        actions.editorAction(EditorAction::toggleStrong);
        // Both actions so far were sent with the focus outside the editor, so neither may have
        // reached its handler.
        QVERIFY(w.handler.performed.isEmpty());
        w.editor->setFocus();
        actions.editorAction(EditorAction::toggleStrong);
        actions.editorAction(EditorAction::pastePlain);
        QCOMPARE(w.handler.performed,
                 (QList<EditorAction>{EditorAction::toggleStrong, EditorAction::pastePlain}));
        // The same object also passes on find actions, here with the focus still in the editor.
        actions.textFinderAction(TextFinderAction::showFindInterface);
        QVERIFY(w.bar->isVisible());
    }
};

// Supplies a main() that creates the application and runs the slots. The class is declared in a
// source file, so its generated meta-object code has to be included below it.
QTEST_MAIN(FindBarTest)
#include "find_bar_test.moc"
