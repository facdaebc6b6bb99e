// Jumps and scroll positions: where the editor shows its text when it is
// made, resized, restored or asked to jump.
#include "client/proxies.h"
#include "editor/EditorHighlighting.h"
#include "editor_view_test.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using quillet::api::FfiHighlight;
using quillet::api::FfiTokenKind;
using quillet::app::TocJump;

using namespace editor_view_fixture;

namespace {

// A shown window whose layout holds the editor, as the editor pane does:
// an editor made into it gets its size from the layout, on a later turn.
struct Pane {
    QWidget window;
    QVBoxLayout* stack = new QVBoxLayout(&window);

    explicit Pane(bool shownFirst) {
        window.resize(450, 600);
        if (shownFirst) {
            window.show();
        }
    }
    EditorView* add(const QSharedPointer<DocumentTab>& tab, FakeScheduler& scheduler) {
        auto* view = new EditorView(tab, EditorStyle{}, scheduler, nullptr, &window);
        stack->addWidget(view);
        view->show();
        window.show();
        QCoreApplication::processEvents();
        return view;
    }
    void remove(EditorView* view) { delete view; }
};

// "line 000" to "line 499", nine characters each with the break.
QString numberedLines() {
    QString text;
    for (int i = 0; i < 500; ++i) {
        text += u"line %1\n"_s.arg(i, 3, 10, QChar(u'0'));
    }
    return text;
}

// 120 numbered paragraphs of one line each, which wraps in a narrow view.
QString wrappingParagraphs() {
    QString text;
    for (int i = 0; i < 120; ++i) {
        text += u"%1 "_s.arg(i) +
                u"a paragraph long enough to wrap over several lines "_s.repeated(3) + u"\n"_s;
    }
    return text;
}

} // namespace

void EditorViewTest::aJumpMovesTheCaretOncePerId() {
    Fixture f(Fixture::Unpainted{}, u"line one\nline two\nline three"_s);
    f.tab->requestJump(9);
    QCOMPARE(f.text()->caretPosition(), 9);
    QCOMPARE(f.tab->cursorOffset(), std::uint64_t(9));
    QCOMPARE(f.view->focusWidget(), nullptr);
    f.nextTurn();
    QCOMPARE(f.view->focusWidget(), f.text());

    f.select(2, 2);
    f.view->applyJump(f.tab->pendingJump());
    QCOMPARE(f.text()->caretPosition(), 2);

    f.view->applyJump(TocJump{QUuid::createUuid(), 1000});
    QCOMPARE(f.text()->caretPosition(), 28);
}

// In view or not: the heading at the top, its section below it, as the
// preview shows it.
void EditorViewTest::aJumpShowsItsLineAtTheTop() {
    const QString text = numberedLines();
    Fixture f(text);
    const auto topLine = [&] { return f.text()->cursorForPosition(QPoint(4, 4)).blockNumber(); };
    f.tab->requestJump(300 * 9);
    QCOMPARE(topLine(), 300);
    f.view->applyJump(TocJump{QUuid::createUuid(), 302 * 9});
    QCOMPARE(topLine(), 302);
    f.view->applyJump(TocJump{QUuid::createUuid(), 40 * 9});
    QCOMPARE(topLine(), 40);
    // Near the end the text cannot scroll further; the line is shown.
    f.view->applyJump(TocJump{QUuid::createUuid(), 499 * 9});
    QVERIFY(f.text()->viewport()->rect().contains(f.text()->cursorRect()));
}

// Wherever a jump takes the view, from wherever it was, the text there
// is coloured: a jump up from the end, whose caret scrolls the view
// quietly, as well as any other.
void EditorViewTest::everyPlaceAJumpComesToIsColoured_data() {
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<int>("line");
    QTest::newRow("from the top, down") << false << 300;
    QTest::newRow("from the end, up") << true << 40;
    QTest::newRow("from the end, up a little") << true << 440;
    QTest::newRow("from the middle, up") << false << 10;
}

void EditorViewTest::everyPlaceAJumpComesToIsColoured() {
    QFETCH(bool, fromEnd);
    QFETCH(int, line);
    const QString text = numberedLines();
    Fixture f(text);
    // Every line's number is a number.
    f.core->onHighlightPrepared = [](std::uint64_t start, std::uint64_t end, std::uint64_t) {
        FfiHighlight highlight{{}, 0, false, {}, false, {}};
        for (std::uint64_t at = (start + 8) / 9 * 9; at + 8 <= end; at += 9) {
            highlight.spans.push_back({at + 5, at + 8, FfiTokenKind::number});
        }
        return highlight;
    };
    if (fromEnd) {
        f.text()->setFocus();
        QTest::keyClick(f.text(), Qt::Key_End, Qt::ControlModifier);
    } else {
        f.tab->requestJump(200 * 9);
    }
    f.scheduler.runAll();
    f.tab->requestJump(std::uint64_t(line) * 9);
    f.scheduler.runAll();
    const std::optional<quillet::app::Utf16Range>& window = f.view->highlighting().appliedWindow();
    QVERIFY(window);
    QVERIFY2(window->start <= std::uint64_t(line) * 9 && std::uint64_t(line) * 9 < window->end,
             qPrintable(u"%1..%2"_s.arg(window->start).arg(window->end)));
}

void EditorViewTest::aJumpSendsWhatIsPendingFirst() {
    Fixture f(u"abc"_s);
    QTest::keyClicks(f.text(), u"x"_s);
    f.view->applyJump(TocJump{QUuid::createUuid(), 2});
    QCOMPARE(f.core->content, u"xabc"_s);
}

void EditorViewTest::aNewEditorRestoresTheTabsCaret() {
    FakeScheduler scheduler;
    QString text;
    for (int i = 0; i < 500; ++i) {
        text += u"line %1\n"_s.arg(i);
    }
    auto core = FakeTextDocument::make(text);
    auto tab = makeTab(core, scheduler);
    tab->setCursorOffset(std::uint64_t(text.size()) + 50);
    EditorView view(tab, EditorStyle{}, scheduler);
    view.resize(600, 300);
    view.show();
    QCOMPARE(view.textView()->caretPosition(), text.size());
    QVERIFY(view.textView()->verticalScrollBar()->value() > 0);

    // A scroll offset beyond the content shows its end.
    tab->setCursorOffset(0);
    tab->setScrollOffset(1e9);
    EditorView scrolled(tab, EditorStyle{}, scheduler);
    scrolled.resize(600, 300);
    scrolled.show();
    const QScrollBar* bar = scrolled.textView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(scrolled.textView()->caretPosition(), 0);
}

// The caret placed while the view had no size must not leave the text
// scrolled once it shows: a new editor starts at the top, whether made
// before its window shows (a restored session) or into a shown one.
void EditorViewTest::aNewEditorShowsTheTopOfItsText_data() {
    QTest::addColumn<bool>("windowShownFirst");
    QTest::newRow("window shown later") << false;
    QTest::newRow("window already shown") << true;
}

void EditorViewTest::aNewEditorShowsTheTopOfItsText() {
    QFETCH(bool, windowShownFirst);
    QString text = u"# Field notes\n\n"_s;
    for (int i = 0; i < 80; ++i) {
        text += u"## Section %1\n\nSome prose that wraps in a narrow column, twice.\n\n"_s.arg(i);
    }
    FakeScheduler scheduler;
    Pane pane(windowShownFirst);
    const auto tab = makeTab(FakeTextDocument::make(text), scheduler);
    EditorView* view = pane.add(tab, scheduler);
    EditorTextView* textView = view->textView();
    QCOMPARE(textView->verticalScrollBar()->value(), 0);
    QCOMPARE(textView->cursorForPosition(QPoint(4, 4)).blockNumber(), 0);
    QVERIFY(textView->cursorRect(QTextCursor(textView->document())).top() >= 0);
    QCOMPARE(tab->scrollOffset(), 0.0);
}

// Lines wrap at the view's width, so the tab's scroll offset means the
// same text only once the view has its size.
void EditorViewTest::aReturningTabShowsTheTextItLeftAtTheTop() {
    const QString text = wrappingParagraphs();
    FakeScheduler scheduler;
    Pane pane(true);
    const auto tab = makeTab(FakeTextDocument::make(text), scheduler);
    const auto topBlock = [](EditorView* view) {
        return view->textView()->cursorForPosition(QPoint(4, 4)).blockNumber();
    };
    EditorView* first = pane.add(tab, scheduler);
    QScrollBar* bar = first->textView()->verticalScrollBar();
    bar->setValue(first->textView()->document()->findBlockByNumber(60).firstLineNumber());
    QCOMPARE(topBlock(first), 60);
    QVERIFY(tab->scrollOffset() > 0);
    pane.remove(first);

    tab->setViewMode(quillet::app::ViewMode::split);
    EditorView* second = pane.add(tab, scheduler);
    QCOMPARE(topBlock(second), 60);
    // The preview has no place of its own yet: the editor tells it its
    // restored one, once.
    const std::optional<quillet::app::ScrollSyncRequest> told = tab->scrollSyncRequest();
    QVERIFY(told && told->origin == quillet::app::ScrollOrigin::editor);

    // Until the user scrolls, a new size keeps the restored text on top,
    // and restoring it again is no scroll of the user's to publish.
    pane.window.resize(500, 500);
    QCoreApplication::processEvents();
    QCOMPARE(topBlock(second), 60);
    QCOMPARE(tab->scrollSyncRequest(), told);
    QTest::mouseClick(second->textView()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    pane.window.resize(700, 500);
    QCoreApplication::processEvents();
    QCOMPARE(second->textView()->verticalScrollBar()->value(),
             second->textView()->document()->findBlockByNumber(60).firstLineNumber());
}

// The preview's latest position is applied once the view has its size,
// in place of the restored one.
void EditorViewTest::aNewEditorFollowsThePreviewOnceItHasItsSize() {
    FakeScheduler scheduler;
    Pane pane(true);
    const QString text = u"line\n"_s.repeated(400);
    const auto tab = makeTab(FakeTextDocument::make(text), scheduler);
    tab->setScrollOffset(16);
    quillet::app::ScrollSyncRequest request;
    request.id = QUuid::createUuid();
    request.origin = quillet::app::ScrollOrigin::preview;
    request.utf16Offset = std::uint64_t(text.size() / 2);
    request.scrollFraction = 0.5;
    tab->setScrollSyncRequest(request);
    EditorView* view = pane.add(tab, scheduler);
    const QScrollBar* bar = view->textView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY2(std::abs(bar->value() - bar->maximum() / 2) <= 1,
             qPrintable(u"%1 of %2"_s.arg(bar->value()).arg(bar->maximum())));
}

// Where a line lies depends on the width: a jump asked for before the
// view has its size is shown once it has it.
void EditorViewTest::aJumpBeforeTheViewHasItsSizeShowsItsLineAtTheTop() {
    const QString text = wrappingParagraphs();
    FakeScheduler scheduler;
    Pane pane(true);
    const auto tab = makeTab(FakeTextDocument::make(text), scheduler);
    const qsizetype target = text.indexOf(u"\n70 "_s) + 1;
    tab->setScrollOffset(500);
    tab->requestJump(std::uint64_t(target));
    EditorView* view = pane.add(tab, scheduler);
    QCOMPARE(view->textView()->cursorForPosition(QPoint(4, 4)).blockNumber(), 70);
    QCOMPARE(view->textView()->caretPosition(), target);
    QVERIFY(view->textView()->viewport()->rect().contains(view->textView()->cursorRect()));
}

// A restored session has only the offset in points, taken in a view
// that laid its lines out as they scrolled by.
void EditorViewTest::aSessionOffsetShowsTheTextItWasTakenAt() {
    const QString text = wrappingParagraphs();
    FakeScheduler scheduler;
    Pane pane(true);
    EditorView* first = pane.add(makeTab(FakeTextDocument::make(text), scheduler), scheduler);
    QTextDocument* document = first->textView()->document();
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        document->documentLayout()->blockBoundingRect(block);
    }
    first->textView()->verticalScrollBar()->setValue(
        document->findBlockByNumber(60).firstLineNumber());
    const double offset = first->tab()->scrollOffset();
    pane.remove(first);

    const auto tab = makeTab(FakeTextDocument::make(text), scheduler);
    tab->setScrollOffset(offset);
    EditorView* restored = pane.add(tab, scheduler);
    QCOMPARE(restored->textView()->cursorForPosition(QPoint(4, 4)).blockNumber(), 60);
    // The preview has no place of its own yet: it is told the editor's.
    const std::optional<quillet::app::ScrollSyncRequest> told = tab->scrollSyncRequest();
    QVERIFY(told);
    QCOMPARE(told->origin, quillet::app::ScrollOrigin::editor);
    QVERIFY(told->scrollFraction > 0);
}

// The plain-text view reveals a line by its text, which sits at the
// bottom of its taller slot, and forgets the bottom margin.
void EditorViewTest::theKeyboardKeepsTheCaretInViewAndReachesTheEnd_data() {
    QTest::addColumn<double>("lineHeight");
    QTest::addColumn<int>("height");
    QTest::newRow("single, short") << 1.0 << 300;
    QTest::newRow("single, tall") << 1.0 << 600;
    QTest::newRow("1.5") << 1.5 << 685;
    QTest::newRow("2.2, short") << 2.2 << 300;
    QTest::newRow("2.2, tall") << 2.2 << 685;
}

void EditorViewTest::theKeyboardKeepsTheCaretInViewAndReachesTheEnd() {
    QFETCH(double, lineHeight);
    QFETCH(int, height);
    EditorStyle style;
    style.lineHeight = lineHeight;
    QString text = u"# Title\n"_s;
    for (int i = 0; i < 100; ++i) {
        text +=
            u"## Part %1\n\nA line of prose that wraps once at this width, or so it seems.\n\n"_s
                .arg(i);
    }
    Fixture f(text, false, style);
    f.view->resize(465, height);
    const auto caretShown = [&] {
        const QRect caret = f.text()->cursorRect();
        return caret.top() >= 0 && caret.bottom() < f.text()->viewport()->height();
    };
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(f.text(), Qt::Key_Down);
        QVERIFY2(caretShown(), qPrintable(u"after %1 lines down"_s.arg(i + 1)));
    }
    QTest::keyClick(f.text(), Qt::Key_End, Qt::ControlModifier);
    const QScrollBar* bar = f.text()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(caretShown());
    QTest::keyClick(f.text(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(f.text(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(bar->value(), bar->maximum());
}

// Select All leaves the view where it is, as the menu's does: the caret
// at the end of the text is not brought into view line by line, each line
// scrolling the preview along.
void EditorViewTest::selectAllKeepsTheView_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("a little past the view") << 40;
    QTest::newRow("many views") << 5000;
}

void EditorViewTest::selectAllKeepsTheView() {
    QFETCH(int, lines);
    Fixture f(u"line\n"_s.repeated(lines) + u"end"_s);
    const QScrollBar* bar = f.text()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    int scrolls = 0;
    connect(bar, &QScrollBar::valueChanged, [&scrolls] { ++scrolls; });
    QTest::keyClick(f.text(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.text()->textCursor().selectionStart(), 0);
    QCOMPARE(f.text()->textCursor().selectionEnd(), f.text()->document()->characterCount() - 1);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(scrolls, 0);
}

void EditorViewTest::scrolledToTheEndTheLastLineShows() {
    EditorStyle style;
    style.lineHeight = 2.2;
    Fixture f(u"line\n"_s.repeated(300) + u"end"_s, false, style);
    QScrollBar* bar = f.text()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTextCursor end(f.text()->document());
    end.movePosition(QTextCursor::End);
    const QRect caret = f.text()->cursorRect(end);
    QVERIFY(caret.top() >= 0);
    QVERIFY(caret.bottom() <= f.text()->viewport()->height());
    QCOMPARE(f.text()->cursorForPosition(caret.center()).position(), end.position());
}
