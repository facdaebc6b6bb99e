#include "editor_view_test.h"

#include "LogCapture.h"
#include "RepaintCheck.h"
#include "client/proxies.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorTheme.h"
#include "editor/LineHeightLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <malloc.h>
#include <span>

using namespace Qt::StringLiterals;
using quillet::api::FfiDocument;
using quillet::api::FfiError;
using quillet::api::FfiHighlight;
using quillet::api::FfiTokenKind;
using quillet::app::EditorTextBridge;
using quillet::app::LineHeightLayout;
using quillet::app::LogCapture;
using quillet::app::Repaint;
using quillet::app::repaintOf;
using Batch = std::vector<quillet::api::FfiReplacement>;

using namespace editor_view_fixture;

namespace {

// A tab on the real core's document of a file in `folder`.
QSharedPointer<DocumentTab> coreTab(const QTemporaryDir& folder, const QString& path,
                                    FakeScheduler& scheduler) {
    return QSharedPointer<DocumentTab>::create(
        QUrl::fromLocalFile(path),
        FfiDocument::open(path.toStdString(), {folder.path().toStdString()}), false, scheduler);
}

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget* widget, int& paints) : m_paints(paints) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++m_paints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int& m_paints;
};

} // namespace

// Keys that arrive before the editor was first painted (pressed while
// the program was busy opening the note) wait until the text shows, then
// are typed in order, ahead of any key that arrives meanwhile.
void EditorViewTest::keysPressedBeforeTheFirstPaintAreTypedOnceTheTextShows() {
    Fixture f(Fixture::Unpainted{}, u"text"_s);
    QTest::keyClicks(f.text(), u"ab"_s);
    QTest::keyClick(f.text(), Qt::Key_Return);
    QCOMPARE(f.text()->document()->toRawText(), u"text"_s);
    f.paint();
    QTest::keyClicks(f.text(), u"c"_s);
    QCOMPARE(f.text()->document()->toRawText(), u"text"_s);
    QTRY_COMPARE(f.text()->document()->toRawText(), u"ab\u2029ctext"_s);
    f.nextTurn();
    QCOMPARE(f.core->content, u"ab\nctext"_s);
    QTest::keyClicks(f.text(), u"d"_s);
    QCOMPARE(f.text()->document()->toRawText(), u"ab\u2029cdtext"_s);
}

void EditorViewTest::aNewEditorShowsTheCoreTextWithoutUndoHistory() {
    Fixture f(u"# Title\r\n\r\nbody\u00A0text\u2028more"_s);
    QCOMPARE(f.shown(), u"# Title\r\n\r\nbody\u00A0text\u2028more"_s);
    QCOMPARE(f.text()->caretPosition(), 0);
    QVERIFY(!f.text()->document()->isUndoAvailable());
    QVERIFY(f.core->applyEditsCalls.empty());
}

void EditorViewTest::aKeyWhileALongTextLoadsActsOnTheWholeText() {
    const QString text = u"line\n"_s.repeated(EditorTextBridge::loadChunkUnits / 2);
    Fixture f(text);
    QVERIFY(f.view->bridge().isLoading());
    QTest::keyClick(f.text(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(f.text(), u"z"_s);
    f.nextTurn();
    QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
    QVERIFY(f.core->applyEditsCalls[0].replacements ==
            (Batch{{std::uint64_t(text.size()), std::uint64_t(text.size()), "z"}}));
    QCOMPARE(f.shown(), text + u"z"_s);
    QVERIFY(f.text()->document()->isUndoAvailable());
}

void EditorViewTest::keystrokesOfOneTurnReachTheCoreTogetherInOrder() {
    Fixture f(u"0123456789abcdefghij"_s);
    f.select(3, 3);
    QTest::keyClicks(f.text(), u"xyz"_s);
    QVERIFY(f.core->applyEditsCalls.empty());
    f.nextTurn();
    QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
    QVERIFY(f.core->applyEditsCalls[0].replacements == (Batch{{3, 3, "xyz"}}));
    QCOMPARE(f.core->content, u"012xyz3456789abcdefghij"_s);
    QCOMPARE(f.tab->cursorOffset(), std::uint64_t(6));

    // Typing over a selection replaces its range.
    f.core->applyEditsCalls.clear();
    f.select(10, 15);
    QTest::keyClicks(f.text(), u"Q"_s);
    f.nextTurn();
    QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
    QVERIFY(f.core->applyEditsCalls[0].replacements == (Batch{{10, 15, "Q"}}));
    QCOMPARE(f.core->content, f.shown());
}

void EditorViewTest::aFailedEditIsLoggedAndTheViewTakesTheCoreText() {
    Fixture f(u"abcd"_s);
    f.core->onApplyEdits = [&](const Batch&) -> std::uint64_t {
        throw FfiError{FfiError::ReadOnly{}};
    };
    f.core->content = u"abcdx"_s; // the core moved on behind the editor's back
    f.select(3, 3);
    QTest::keyClicks(f.text(), u"xyz"_s);
    LogCapture log;
    f.nextTurn();
    QCOMPARE(f.core->applyEditsCalls.size(), std::size_t(1));
    QCOMPARE(f.core->content, u"abcdx"_s);
    QCOMPARE(f.shown(), u"abcdx"_s);
    QCOMPARE(f.text()->caretPosition(), 5);
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(log.lines()[0].category, u"com.quillet.Quillet.editor"_s);
    QCOMPARE(log.lines()[0].type, QtCriticalMsg);
    QVERIFY(log.lines()[0].message.startsWith(u"apply failed: "_s));
}

void EditorViewTest::anOutsideEditReplacesTheTextAndItsUndoHistory() {
    Fixture f(u"- [ ] task\n"_s);
    f.select(11, 11);
    QTest::keyClicks(f.text(), u"x"_s);
    f.nextTurn();
    QVERIFY(f.text()->document()->isUndoAvailable());

    // A raised counter over a text the view already shows changes nothing.
    f.tab->raiseExternalEditID();
    QVERIFY(f.text()->document()->isUndoAvailable());

    f.core->replaceRange(3, 4, "x");
    f.tab->raiseExternalEditID();
    QCOMPARE(f.shown(), u"- [x] task\nx"_s);
    QVERIFY(!f.text()->document()->isUndoAvailable());
    QCOMPARE(f.text()->caretPosition(), 12);
    QVERIFY(f.core->applyEditsCalls.size() == 1);
}

void EditorViewTest::divergenceIsCheckedAfterAPauseOrBeforeASave() {
    Fixture f(u"short"_s);
    QTest::keyClicks(f.text(), u"a"_s);
    f.nextTurn();
    QVERIFY(f.view->bridge().isDivergenceCheckPending());
    f.core->content = u"something else"_s;
    LogCapture log;
    f.scheduler.advance(1999ms);
    QCOMPARE(f.shown(), u"ashort"_s);
    f.scheduler.advance(1ms);
    QCOMPARE(f.shown(), u"something else"_s);
    QCOMPARE(log.lines(),
             (QList<LogCapture::Line>{{u"com.quillet.Quillet.divergence"_s, QtCriticalMsg,
                                       u"editor and core diverged; re-syncing from core"_s}}));
}

void EditorViewTest::aLargeDocumentIsComparedOnlyBeforeASave() {
    const QString line = QString(79, u'a') + u'\n';
    const QString large = line.repeated(EditorTextBridge::maxDebouncedCheckBytes / 80 + 1);
    Fixture f(large);
    QTest::keyClicks(f.text(), u"b"_s);
    f.nextTurn();
    QVERIFY(!f.view->bridge().isDivergenceCheckPending());

    QTest::keyClicks(f.text(), u"c"_s);
    f.core->content = u"replaced"_s; // the core moves on behind the editor's back
    f.core->onApplyEdits = [](const Batch&) { return std::uint64_t(9); };
    LogCapture log;
    f.tab->flushBeforeSave();
    QVERIFY(f.core->applyEditsCalls.back().replacements == (Batch{{1, 1, "c"}}));
    // Compared on a worker: the view takes the core's text once it answers.
    QTRY_COMPARE(f.shown(), u"replaced"_s);
    QCOMPARE(log.lines(u"com.quillet.Quillet.divergence").size(), 1);
}

// The line and column come from the core, so they are read once the
// edits that moved the caret have reached it, typed or planned alike.
void EditorViewTest::theCaretLineAndColumnFollowEveryEdit() {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"notes.md"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("- one\r\n\xF0\x9F\x98\x80 two");
    file.close();
    FakeScheduler scheduler;
    const auto tab = coreTab(folder, path, scheduler);
    EditorView view(tab, EditorStyle{}, scheduler);
    showPainted(view);
    const auto position = [&] { return std::pair(tab->cursorLine(), tab->cursorColumn()); };
    using Position = std::pair<std::uint64_t, std::uint64_t>;

    view.textView()->placeCaret(5);
    QCOMPARE(position(), Position(1, 6));
    // A new list item, planned by the core and applied through the view.
    QTest::keyClick(view.textView(), Qt::Key_Return);
    scheduler.advance(0ms);
    QCOMPARE(position(), Position(2, 3));
    QTest::keyClicks(view.textView(), u"ab"_s);
    scheduler.advance(0ms);
    QCOMPARE(position(), Position(2, 5));
    QTest::keyClick(view.textView(), Qt::Key_Return);
    QTest::keyClick(view.textView(), Qt::Key_Return);
    scheduler.advance(0ms);
    // The list has ended with a blank line under it.
    QCOMPARE(position(), Position(4, 1));
    // The emoji is one column.
    QTest::keyClick(view.textView(), Qt::Key_Down);
    QTest::keyClick(view.textView(), Qt::Key_End);
    QCOMPARE(position(), Position(5, 6));
    QTest::keyClick(view.textView(), Qt::Key_Backspace);
    scheduler.advance(0ms);
    QCOMPARE(position(), Position(5, 5));
}

void EditorViewTest::readOnlyTextTakesNoTypingAndIsNeverSpellChecked() {
    EditorStyle style;
    style.spellChecking = true;
    Fixture f(u"fixed"_s, true, style);
    QTest::keyClicks(f.text(), u"abc"_s);
    QTest::keyClick(f.text(), Qt::Key_Backspace);
    f.nextTurn();
    QCOMPARE(f.shown(), u"fixed"_s);
    QVERIFY(f.core->applyEditsCalls.empty());
    QVERIFY(!f.view->spellCheckingActive());
    f.tab->setReadOnly(false);
    QTest::keyClicks(f.text(), u"a"_s);
    QCOMPARE(f.shown(), u"afixed"_s);
    QVERIFY(f.view->spellCheckingActive());
}

void EditorViewTest::anEditorGoingAwayRightAfterTypingSendsTheEdits() {
    FakeScheduler scheduler;
    auto first = FakeTextDocument::make(u"one"_s);
    auto second = FakeTextDocument::make(u"two"_s);
    const auto firstTab = makeTab(first, scheduler);
    // As the editor pane replaces the editor when another tab shows;
    // the key still held (the editor was never painted) is typed too.
    auto editor = std::make_unique<EditorView>(firstTab, EditorStyle{}, scheduler);
    QTest::keyClicks(editor->textView(), u"x"_s);
    editor = std::make_unique<EditorView>(makeTab(second, scheduler), EditorStyle{}, scheduler);
    QCOMPARE(first->content, u"xone"_s);
    showPainted(*editor);
    QCOMPARE(editor->bridge().coreText(), u"two"_s);

    // The workspace's flush before a switch or close does the same.
    QTest::keyClicks(editor->textView(), u"y"_s);
    editor->tab()->flushPendingEdits();
    QCOMPARE(second->content, u"ytwo"_s);
    // An editor that is gone leaves nothing on its tab.
    editor.reset();
    QVERIFY(!firstTab->pendingEdits());
    firstTab->flushBeforeSave();
    firstTab->flushPendingEdits();
}

void EditorViewTest::typingIntoACrlfFileAndSavingKeepsEverythingElse() {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"notes.md"_s);
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("# Title\r\n\r\nfirst\xC2\xA0line\r\nsecond\xE2\x80\xA8line\r\n");
    FakeScheduler scheduler;
    const auto tab = coreTab(folder, path, scheduler);
    EditorView view(tab, EditorStyle{}, scheduler);
    showPainted(view);
    view.textView()->placeCaret(19); // the end of "first line"
    QTest::keyClicks(view.textView(), u" more"_s);
    QTest::keyClick(view.textView(), Qt::Key_Return);
    QTest::keyClicks(view.textView(), u"new"_s);
    tab->flushBeforeSave();
    tab->document()->save();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("# Title\r\n\r\nfirst\xC2\xA0line more\r\nnew\r\n"
                                        "second\xE2\x80\xA8line\r\n"));
}

void EditorViewTest::theReadingColumnIsCentred_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("measure");
    QTest::addColumn<double>("inset");
    QTest::newRow("wide view") << 1000 << 700.0 << 150.0;
    QTest::newRow("barely wider") << 720 << 700.0 << 12.0;
    QTest::newRow("narrower") << 500 << 700.0 << 12.0;
    QTest::newRow("no reading width") << 1000 << 0.0 << 12.0;
}

void EditorViewTest::theReadingColumnIsCentred() {
    QFETCH(int, width);
    QFETCH(double, measure);
    QFETCH(double, inset);
    EditorStyle style;
    style.measure = measure;
    Fixture f(u"text"_s, false, style);
    f.view->resize(width, 400);
    QCOMPARE(f.text()->horizontalInset(), inset);
    // The text starts at the inset from the view's left edge.
    const QRect caret = f.text()->cursorRect(f.text()->textCursor());
    QCOMPARE(f.text()->viewport()->mapTo(f.text(), caret.topLeft()).x(), int(inset));
}

// The line height spaces every line, wrapped or not, and clicking a
// line gives back the position under the click.
void EditorViewTest::lineHeightSpacesLinesAndKeepsHitTestingExact() {
    EditorStyle style;
    style.measure = 0;
    style.lineHeight = 1.0;
    const QString text = u"first\n"_s + QString(400, u'w') + u"\nlast"_s;
    Fixture f(text, false, style);
    QTextDocument* document = f.text()->document();
    const auto* layout = qobject_cast<LineHeightLayout*>(document->documentLayout());
    const QTextBlock first = document->firstBlock();
    const QTextBlock wrapped = first.next();
    const double single = layout->blockBoundingRect(first).height();
    const double wrappedHeight = layout->blockBoundingRect(wrapped).height();
    QVERIFY(wrapped.layout()->lineCount() > 1);

    style.lineHeight = 1.5;
    f.view->applyStyle(style);
    QCOMPARE(layout->blockBoundingRect(first).height(), single * 1.5);
    QCOMPARE(layout->blockBoundingRect(wrapped).height(), wrappedHeight * 1.5);
    for (const int position : {0, 3, 6, 100, 300, 407, 409}) {
        f.select(position, position);
        const QRect caret = f.text()->cursorRect();
        QCOMPARE(f.text()->cursorForPosition(caret.center()).position(), position);
    }
    // Back to single spacing, the lines close up again.
    style.lineHeight = 1.0;
    f.view->applyStyle(style);
    QCOMPARE(layout->blockBoundingRect(wrapped).height(), wrappedHeight);
}

// A change of width wraps the shown lines again, and gives no text
// layout to the blocks never shown: in a 500,000-line note those came to
// over 140 MiB after one resize.
void EditorViewTest::aWidthChangeRewrapsShownLinesAndLaysOutNoOthers() {
    EditorStyle style;
    style.measure = 0;
    const QString head = QString(400, u'w') + u"\n"_s;
    const auto resizes = [](Fixture& f) {
        f.view->resize(400, 600);
        QCoreApplication::processEvents();
        f.view->resize(800, 600);
        QCoreApplication::processEvents();
    };
    {
        // The fonts and glyph caches a resize fills, taken first.
        Fixture warm(head + u"a short line\n"_s.repeated(100), false, style);
        resizes(warm);
    }
    Fixture f(head + u"a short line\n"_s.repeated(50'000), false, style);
    f.view->bridge().finishLoading();
    QCoreApplication::processEvents();
    QTextDocument* document = f.text()->document();
    const auto* layout = document->documentLayout();
    const QTextBlock wrapped = document->firstBlock();
    const auto lines = [&] {
        layout->blockBoundingRect(wrapped);
        return wrapped.layout()->lineCount();
    };
    const int wideLines = lines();

    const std::size_t before = mallinfo2().uordblks;
    f.view->resize(400, 600);
    QCoreApplication::processEvents();
    const int narrowLines = lines();
    f.view->resize(800, 600);
    QCoreApplication::processEvents();
    const std::size_t after = mallinfo2().uordblks;

    QVERIFY(narrowLines > wideLines);
    QCOMPARE(lines(), wideLines);
    const double textWidth = f.text()->viewport()->width() - 2 * document->documentMargin();
    QVERIFY(wrapped.layout()->lineAt(0).naturalTextWidth() <= textWidth);
    // A text layout costs about 200 bytes: 50,000 of them would show.
    const std::size_t grown = after > before ? after - before : 0;
    QVERIFY2(grown < 1'000'000, QByteArray::number(qulonglong(grown)));
}

// Paging through a long note lays out every line the caret passes and
// shapes its glyphs; the lines left far behind give that back, so what the
// view holds stays near what it shows (it grew by over a kilobyte per
// line, hundreds of megabytes over a long note).
void EditorViewTest::pagingThroughALongNoteHoldsOnlyTheLayoutsNearTheView() {
    EditorStyle style;
    style.measure = 0;
    const QString line = u"The lantern swung in the wind and the road ran on past the mill, where "
                         u"the miller's daughter sat reading a letter she had read before.\n"_s;
    Fixture f(line.repeated(30'000), false, style);
    f.view->bridge().finishLoading();
    const auto pageDown = [&](int pages) {
        for (int i = 0; i < pages; ++i) {
            QTest::keyClick(f.text(), Qt::Key_PageDown);
            f.text()->viewport()->repaint();
        }
    };
    // The fonts and glyph caches paging fills, taken first.
    pageDown(20);
    const int startBlock = f.text()->textCursor().blockNumber();
    const std::size_t before = mallinfo2().uordblks;
    pageDown(1'000);
    const std::size_t after = mallinfo2().uordblks;

    QTextDocument* document = f.text()->document();
    const int caretBlock = f.text()->textCursor().blockNumber();
    QVERIFY2(caretBlock > 10'000, QByteArray::number(caretBlock));
    // Each line passed keeps an empty layout (about 300 bytes, which only
    // Qt itself can free) and the lines near the view keep theirs; the
    // lines and glyphs of the others (5 KB a line here) go.
    const std::size_t grown = after > before ? after - before : 0;
    const auto passed = std::size_t(caretBlock - startBlock);
    QVERIFY2(grown < passed * 2'000, QByteArray::number(qulonglong(grown / passed)));
    const auto* layout = qobject_cast<LineHeightLayout*>(document->documentLayout());
    QVERIFY(layout->heldLayouts() <= LineHeightLayout::heldLayoutLimit + 1);
    QCOMPARE(document->findBlockByNumber(caretBlock - 8'000).layout()->lineCount(), 0);
    QVERIFY(f.text()->textCursor().block().layout()->lineCount() > 0);

    // Long paragraphs are held by their characters, not their count: a
    // thousand of them would hold some 40 MB of glyphs.
    Fixture paragraphs(QString(300, u'w').append(u' ').repeated(3).append(u'\n').repeated(2'000),
                       false, style);
    paragraphs.view->bridge().finishLoading();
    const auto* paragraphLayout =
        qobject_cast<LineHeightLayout*>(paragraphs.text()->document()->documentLayout());
    for (int i = 0; i < 400; ++i) {
        QTest::keyClick(paragraphs.text(), Qt::Key_PageDown);
        paragraphs.text()->viewport()->repaint();
        QVERIFY2(paragraphLayout->heldCharacters() <= 2 * LineHeightLayout::heldCharacterLimit,
                 QByteArray::number(paragraphLayout->heldCharacters()));
    }
    QVERIFY2(paragraphs.text()->textCursor().blockNumber() > 700,
             QByteArray::number(paragraphs.text()->textCursor().blockNumber()));
}

// A block that gave its layout back is laid out again when it comes back
// into view, to the same lines: it measures and draws the same, and no
// scroll position moves.
void EditorViewTest::aLayoutGivenBackComesBackTheSame() {
    EditorStyle style;
    style.measure = 0;
    QString text;
    for (int i = 0; i < 3'000; ++i) {
        text += i % 3 == 0 ? QString(300, u'w') + u" end\n"_s : u"line %1\n"_s.arg(i);
    }
    Fixture f(text, false, style);
    f.view->bridge().finishLoading();
    EditorTextView* view = f.text();
    QTextDocument* document = view->document();
    auto* layout = qobject_cast<LineHeightLayout*>(document->documentLayout());
    // The caret far from the place looked at, so no blink shows there.
    f.select(int(document->characterCount()) - 1, int(document->characterCount()) - 1);
    view->scrollToY(200 * view->lineSlot());
    view->viewport()->repaint();
    const double y = view->scrollY();
    const QTextBlock shown = document->findBlock(int(view->topPosition()));
    const QRectF rect = layout->blockBoundingRect(shown);
    const QImage drawn = view->viewport()->grab().toImage();

    view->scrollToY(2'000 * view->lineSlot());
    view->viewport()->repaint();
    const int lines = document->lineCount();
    const int range = view->verticalScrollBar()->maximum();
    QVERIFY(layout->releaseLayoutsOutside(1'500, 3'000) > 0);
    QCOMPARE(shown.layout()->lineCount(), 0);
    QCOMPARE(document->lineCount(), lines);
    QCOMPARE(view->verticalScrollBar()->maximum(), range);

    view->scrollToY(y);
    view->viewport()->repaint();
    QCOMPARE(view->scrollY(), y);
    QCOMPARE(document->findBlock(int(view->topPosition())), shown);
    QCOMPARE(layout->blockBoundingRect(shown), rect);
    QVERIFY(shown.layout()->lineCount() > 0);
    QCOMPARE(view->viewport()->grab().toImage(), drawn);
}

// The blocks laid out are known by number: lines typed or deleted above
// one move its number, and a release around it still keeps it.
void EditorViewTest::theLinesLaidOutAreFollowedAsLinesComeAndGo() {
    Fixture f(u"line\n"_s.repeated(2'000));
    f.view->bridge().finishLoading();
    QTextDocument* document = f.text()->document();
    auto* layout = qobject_cast<LineHeightLayout*>(document->documentLayout());
    QTextCursor kept(document->findBlockByNumber(1'000));
    layout->blockBoundingRect(kept.block());
    const auto laidOut = [&] { return kept.block().layout()->lineCount() > 0; };

    QTextCursor(document).insertText(u"new\n"_s.repeated(10));
    QCOMPARE(kept.blockNumber(), 1'010);
    layout->releaseLayoutsOutside(1'010, 1'010);
    QVERIFY(laidOut());
    QTextCursor above(document);
    above.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 30);
    above.removeSelectedText();
    QCOMPARE(kept.blockNumber(), 980);
    layout->releaseLayoutsOutside(980, 980);
    QVERIFY(laidOut());
    layout->releaseLayoutsOutside(0, 979);
    QVERIFY(!laidOut());
}

// A line whose colours change (its formats marked dirty, as the
// highlighter does) or that is typed into repaints that line, not the view;
// one that grows a line repaints what is below it too.
void EditorViewTest::aRestyledLineRepaintsThatLineAlone() {
    EditorStyle style;
    style.measure = 0;
    Fixture f(u"first\nsecond line\nthird"_s, false, style);
    QTextDocument* document = f.text()->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    layout->blockBoundingRect(document->lastBlock());
    std::vector<int> blocks;
    int areas = 0;
    QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, layout,
                     [&](const QTextBlock& block) { blocks.push_back(block.blockNumber()); });
    QObject::connect(layout, &QAbstractTextDocumentLayout::update, layout, [&] { ++areas; });
    const QTextBlock second = document->findBlockByNumber(1);
    document->markContentsDirty(second.position(), second.length());
    QTextCursor(second).insertText(u"x"_s);
    QTextCursor end(second);
    end.movePosition(QTextCursor::EndOfBlock);
    end.deletePreviousChar();
    QCOMPARE(areas, 0);
    QCOMPARE(blocks, (std::vector<int>{1, 1, 1}));
    QTextCursor(second).insertText(QString(400, u'w'));
    QCOMPARE(areas, 1);

    // New formats drop the line's layout: it is compared with its height
    // before them all the same. New colours keep the height, a larger face
    // changes it.
    const auto restyle = [&](const QTextCharFormat& format) {
        layout->blockBoundingRect(second);
        second.layout()->setFormats({{0, 5, format}});
        document->markContentsDirty(second.position(), second.length());
    };
    blocks.clear();
    QTextCharFormat coloured;
    coloured.setForeground(Qt::red);
    restyle(coloured);
    QCOMPARE(areas, 1);
    QCOMPARE(blocks, std::vector<int>{1});
    QTextCharFormat large;
    QFont largeFont = document->defaultFont();
    largeFont.setPixelSize(3 * QFontInfo(largeFont).pixelSize());
    large.setFont(largeFont);
    restyle(large);
    QCOMPARE(areas, 2);
    restyle(coloured);
    QCOMPARE(areas, 3);
}

// Colours are formats of the blocks' layouts: painted by a pass, moved
// with typing in the block, and taken off when a pass no longer has them.
void EditorViewTest::tokenColoursAreLayoutFormatsThatFollowTypingAndLeaveWithTheirSpans() {
    using quillet::api::FfiHighlight;
    using quillet::api::FfiTokenKind;
    Fixture f(u"# Title\nsome *em* text\n"_s);
    f.core->highlightPreparedScript.fallback = FfiHighlight{
        {{0, 2, FfiTokenKind::markup}, {13, 17, FfiTokenKind::emphasis}}, 0, false, {}, false, {}};
    // The highlighter follows typing once its first whole pass has run.
    QCoreApplication::processEvents();
    f.view->highlighting().applyHighlighting();
    const auto formats = [&](int blockNumber) {
        QStringList out;
        const QTextBlock block = f.text()->document()->findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            out << u"%1+%2:%3"_s.arg(range.start)
                       .arg(range.length)
                       .arg(range.format.foreground().color().name());
        }
        return out;
    };
    const QString markup = quillet::app::tokenColor(FfiTokenKind::markup, false).name();
    const QString emphasis = quillet::app::tokenColor(FfiTokenKind::emphasis, false).name();
    QCOMPARE(formats(0), QStringList{u"0+2:"_s + markup});
    QCOMPARE(formats(1), QStringList{u"5+4:"_s + emphasis});

    f.text()->placeCaret(8);
    QTest::keyClicks(f.text(), u"xx"_s);
    QCOMPARE(formats(1), QStringList{u"7+4:"_s + emphasis});
    QCOMPARE(f.shown(), u"# Title\nxxsome *em* text\n"_s);

    f.nextTurn();
    f.core->highlightPreparedScript.fallback =
        FfiHighlight{{{0, 2, FfiTokenKind::markup}}, 0, false, {}, false, {}};
    f.view->highlighting().applyHighlighting();
    QCOMPARE(formats(0), QStringList{u"0+2:"_s + markup});
    QVERIFY(formats(1).isEmpty());
}

// A key's text, its colours and the caret's place reach the screen in one
// paint: its edit goes to the core and the colouring pass runs before the
// window paints, not on turns after a paint of the uncoloured text.
void EditorViewTest::aKeyIsPaintedOnceWithItsColours() {
    Fixture f(u"```cpp\nint a;"_s);
    f.core->highlightPreparedScript.fallback =
        FfiHighlight{{{7, 10, FfiTokenKind::keyword}}, 0, false, {}, false, {}};
    QCoreApplication::processEvents();
    f.view->highlighting().applyHighlighting();
    f.text()->placeCaret(13);
    QCoreApplication::processEvents();
    int paints = 0;
    PaintCounter counter(f.text()->viewport(), paints);

    f.core->highlightPreparedScript.fallback = FfiHighlight{
        {{7, 10, FfiTokenKind::keyword}, {13, 14, FfiTokenKind::string}}, 0, false, {}, false, {}};
    QTest::keyClicks(f.text(), u"x"_s);
    QCoreApplication::processEvents();
    QCOMPARE(paints, 1);
    QCOMPARE(f.core->content, u"```cpp\nint a;x"_s);
    const QTextBlock line = f.text()->document()->lastBlock();
    const QList<QTextLayout::FormatRange> formats = line.layout()->formats();
    QCOMPARE(formats.size(), 2);
    QCOMPARE(formats[1].start, 6);
    QCOMPARE(formats[1].format.foreground().color(),
             quillet::app::tokenColor(FfiTokenKind::string, false));
    QCOMPARE(f.tab->cursorOffset(), std::uint64_t(14));
}

// A key repaints its paragraph from the first line it changed on: the lines
// above stay as painted. No pixel the key changed is left out: not a line
// above whose end moved (a word pulled up to it), not the text below a
// paragraph that gained a line, not a selection or text being composed,
// nor a paragraph whose direction a right-to-left mark turned.
void EditorViewTest::aKeyRepaintsItsParagraphFromTheFirstLineItChanged() {
    EditorStyle style;
    style.measure = 0;
    // Filler lines, then a word too long for the room left on the line
    // before it (the room made at least a few letters), short words, and a
    // long word that does not fit after them: pulled up, the word takes no
    // line from the paragraph. A short paragraph below.
    const QString below = u"\n\nA short paragraph below."_s;
    // A text of the same lines measures the width they wrap at.
    std::unique_ptr<Fixture> f =
        std::make_unique<Fixture>(u" aaaa"_s.repeated(140) + below, false, style);
    const QTextBlock probe = f->text()->document()->firstBlock();
    f->text()->document()->documentLayout()->blockBoundingRect(probe);
    const double lineWidth = probe.layout()->lineAt(0).width();
    const QFont font = f->text()->font();
    const QFontMetricsF metrics(font);
    // Letters `c` as wide as that share of a line.
    const auto share = [&](QChar c, double part) {
        return QString(int(part * lineWidth / metrics.horizontalAdvance(c)), c);
    };
    const QString word = share(u'w', 0.15);
    const QTextOption option = f->text()->document()->defaultTextOption();
    f.reset();
    const auto paragraph = [&](int lead) {
        return QString(lead, u'a') + u" aaaa"_s.repeated(80) + u' ' + word + u' ' +
               share(u'c', 0.3) + u' ' + share(u't', 0.8) + u" dd"_s.repeated(20);
    };
    // The lines the paragraph breaks into, laid out as the view does.
    const auto wrapped = [&](const QString& text) {
        auto layout = std::make_unique<QTextLayout>(text, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
        }
        layout->endLayout();
        return layout;
    };
    const auto wordStartsALine = [&](const QTextLayout& layout, int wordStart) {
        const QTextLine line = layout.lineForTextPosition(wordStart);
        if (line.textStart() != wordStart || line.lineNumber() < 2) {
            return false;
        }
        const QTextLine above = layout.lineAt(line.lineNumber() - 1);
        return above.width() - above.naturalTextWidth() > 3 * metrics.horizontalAdvance(u'w');
    };
    int lead = 0;
    while (lead < 200 &&
           !wordStartsALine(*wrapped(paragraph(lead)), int(paragraph(lead).indexOf(word)))) {
        ++lead;
    }
    const QString text = paragraph(lead) + below;
    f = std::make_unique<Fixture>(text, false, style);
    f->text()->document()->documentLayout()->blockBoundingRect(f->text()->document()->firstBlock());
    QVERIFY(
        wordStartsALine(*f->text()->document()->firstBlock().layout(), int(text.indexOf(word))));
    EditorTextView* view = f->text();
    const QTextBlock block = view->document()->firstBlock();
    const int paragraphEnd = block.position() + block.length() - 1;
    // The line's text across the view, inside its edges.
    const auto lineArea = [&](int line) {
        QTextCursor inLine(block);
        inLine.setPosition(block.position() + block.layout()->lineAt(line).textStart() + 1);
        const QRect caret = view->cursorRect(inLine);
        return QRect(0, caret.top() + 1, view->viewport()->width(), caret.height() - 2);
    };
    const auto lines = [&] {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            out.emplace_back(block.layout()->lineAt(i).textStart(),
                             block.layout()->lineAt(i).textLength());
        }
        return out;
    };
    const auto type = [&](const QString& typed) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(view, &press);
    };
    const auto moveCaret = [&](int position) {
        view->placeCaret(position);
        QCoreApplication::processEvents();
    };

    // A key at the end, or in the middle: the lines above it stay.
    moveCaret(paragraphEnd);
    Repaint repaint = repaintOf(view->viewport(), [&] { type(u"x"_s); });
    QCOMPARE(repaint.stale.boundingRect(), QRect());
    const int last = block.layout()->lineCount() - 1;
    QVERIFY(repaint.painted.contains(lineArea(last)));
    QVERIFY(!repaint.painted.intersects(lineArea(0)));
    QVERIFY(!repaint.painted.intersects(lineArea(last - 2)));
    moveCaret(block.layout()->lineAt(3).textStart() + 10);
    repaint = repaintOf(view->viewport(), [&] { type(u"x"_s); });
    QCOMPARE(repaint.stale.boundingRect(), QRect());
    QVERIFY(!repaint.painted.intersects(lineArea(1)));
    // Undone, the paragraph is as it was.
    repaint = repaintOf(view->viewport(), [&] { view->undo(); });
    QCOMPARE(repaint.stale.boundingRect(), QRect());
    // Text composed at the end, then committed.
    moveCaret(paragraphEnd + 1);
    repaint = repaintOf(view->viewport(), [&] {
        QInputMethodEvent composing(u"ab"_s, {});
        QApplication::sendEvent(view, &composing);
    });
    QCOMPARE(repaint.stale.boundingRect(), QRect());
    repaint = repaintOf(view->viewport(), [&] {
        QInputMethodEvent committing;
        committing.setCommitString(u"ab"_s);
        QApplication::sendEvent(view, &committing);
    });
    QCOMPARE(repaint.stale.boundingRect(), QRect());

    // Backspace at the end of the long word until it fits the line above.
    const int wordLine = block.layout()->lineForTextPosition(int(text.indexOf(word))).lineNumber();
    moveCaret(int(text.indexOf(word) + word.size()));
    bool pulledUp = false;
    for (int i = 0; i < word.size() - 1 && !pulledUp; ++i) {
        const std::vector<std::pair<int, int>> before = lines();
        repaint = repaintOf(view->viewport(), [&] { QTest::keyClick(view, Qt::Key_Backspace); });
        QCOMPARE(repaint.stale.boundingRect(), QRect());
        QCOMPARE(lines().size(), before.size());
        QVERIFY(!repaint.painted.intersects(lineArea(0)));
        pulledUp = lines()[wordLine - 1] != before[wordLine - 1];
    }
    QVERIFY(pulledUp);

    // Keys at the end until the paragraph gains a line: the text below moves.
    moveCaret(block.position() + block.length() - 1);
    for (const int count = block.layout()->lineCount(); block.layout()->lineCount() == count;) {
        QVERIFY(block.length() < int(text.size()) * 2);
        repaint = repaintOf(view->viewport(), [&] { type(u"y"_s); });
        QCOMPARE(repaint.stale.boundingRect(), QRect());
    }

    // A selection across lines, replaced by a key.
    const QTextLayout* layout = block.layout();
    f->select(block.position() + layout->lineAt(2).textStart() + 4,
              block.position() + layout->lineAt(4).textStart() + 4);
    QCoreApplication::processEvents();
    repaint = repaintOf(view->viewport(), [&] { type(u"z"_s); });
    QCOMPARE(repaint.stale.boundingRect(), QRect());

    // Digits alone have no direction of their own: a right-to-left mark
    // after them turns the paragraph, and the order of every line.
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    all.insertText(u"12 345 "_s.repeated(60) + u"12"_s);
    moveCaret(view->document()->characterCount() - 1);
    repaint = repaintOf(view->viewport(), [&] { type(u"\u200F"_s); });
    QCOMPARE(repaint.stale.boundingRect(), QRect());
    QVERIFY(view->document()->firstBlock().text().isRightToLeft());
}

// A block repainted while text is composed in it keeps the composition's
// own formats; colours after it move past it, one reaching it spans it.
void EditorViewTest::aRepaintDuringCompositionKeepsItsFormatsAndMovesTheColoursPastIt() {
    using quillet::api::FfiHighlight;
    using quillet::api::FfiTokenKind;
    Fixture f(u"# Title\nsome *em* text\n"_s);
    QCoreApplication::processEvents();
    f.text()->placeCaret(9);
    QTextCharFormat composing;
    composing.setFontUnderline(true);
    QInputMethodEvent event(u"ab"_s, {{QInputMethodEvent::TextFormat, 0, 2, composing}});
    QCoreApplication::sendEvent(f.text(), &event);

    f.core->highlightPreparedScript.fallback = FfiHighlight{
        {{8, 9, FfiTokenKind::markup}, {13, 17, FfiTokenKind::emphasis}}, 0, false, {}, false, {}};
    f.view->highlighting().applyHighlighting();
    QStringList formats;
    const QTextBlock block = f.text()->document()->findBlockByNumber(1);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        formats << u"%1+%2:%3"_s.arg(range.start)
                       .arg(range.length)
                       .arg(range.format.fontUnderline()
                                ? u"composing"_s
                                : range.format.foreground().color().name());
    }
    const QString markup = quillet::app::tokenColor(FfiTokenKind::markup, false).name();
    const QString emphasis = quillet::app::tokenColor(FfiTokenKind::emphasis, false).name();
    QCOMPARE(formats, (QStringList{u"1+2:composing"_s, u"0+3:"_s + markup, u"7+4:"_s + emphasis}));
}

// A switch between light and dark repaints with the new appearance's
// colours (the text view may hear of the new palette after its parent).
void EditorViewTest::tokenColoursFollowALightDarkSwitch() {
    using quillet::api::FfiHighlight;
    using quillet::api::FfiTokenKind;
    Fixture f(u"# Title\n"_s);
    f.core->highlightPreparedScript.fallback =
        FfiHighlight{{{0, 2, FfiTokenKind::markup}}, 0, false, {}, false, {}};
    QCoreApplication::processEvents();
    f.view->highlighting().applyHighlighting();
    const auto markupColour = [&] {
        const QTextBlock block = f.text()->document()->firstBlock();
        return block.layout()->formats().value(0).format.foreground().color();
    };
    QCOMPARE(markupColour(), quillet::app::tokenColor(FfiTokenKind::markup, false));

    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    f.view->highlighting().applyHighlighting();
    const QColor inDark = markupColour();
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    QCOMPARE(inDark, quillet::app::tokenColor(FfiTokenKind::markup, true));
    f.view->highlighting().applyHighlighting();
    QCOMPARE(markupColour(), quillet::app::tokenColor(FfiTokenKind::markup, false));
}

void EditorViewTest::typingAfterFoldingTheCaretSectionGoesOnTheHeadingLine() {
    Fixture f(u"# A\none\ntwo\n# B\nend"_s);
    f.core->tocScript.fallback = {{.level = 1,
                                   .text = "A",
                                   .utf16Offset = 0,
                                   .sectionStart = 0,
                                   .sectionEnd = 12,
                                   .blockId = 1,
                                   .children = {}},
                                  {.level = 1,
                                   .text = "B",
                                   .utf16Offset = 12,
                                   .sectionStart = 12,
                                   .sectionEnd = 19,
                                   .blockId = 2,
                                   .children = {}}};
    f.tab->refreshToc();
    f.text()->placeCaret(6);
    f.tab->toggleFold(1);
    QTest::keyClicks(f.text(), u"!"_s);
    QCOMPARE(f.shown(), u"# A!\none\ntwo\n# B\nend"_s);
    QVERIFY(!f.text()->document()->findBlockByNumber(1).isVisible());
}

// Painting passes a folded body without laying its lines out: a fold can
// hold most of a long note.
void EditorViewTest::aPaintLaysOutNoFoldedLine() {
    QString text = u"# A\n"_s;
    for (int line = 0; line < 200; ++line) {
        text += u"line %1 of the folded body\n"_s.arg(line);
    }
    const auto end = std::uint64_t(text.size());
    text += u"# B\nend"_s;
    Fixture f(text);
    f.core->tocScript.fallback = {{.level = 1,
                                   .text = "A",
                                   .utf16Offset = 0,
                                   .sectionStart = 0,
                                   .sectionEnd = end,
                                   .blockId = 1,
                                   .children = {}},
                                  {.level = 1,
                                   .text = "B",
                                   .utf16Offset = end,
                                   .sectionStart = end,
                                   .sectionEnd = std::uint64_t(text.size()),
                                   .blockId = 2,
                                   .children = {}}};
    f.tab->refreshToc();
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    f.tab->toggleFold(1);
    f.text()->viewport()->repaint();
    const QTextDocument* document = f.text()->document();
    QCOMPARE(f.text()->visibleText().second, document->characterCount() - 1);
    for (QTextBlock block = document->firstBlock().next(); block.blockNumber() <= 200;
         block = block.next()) {
        QVERIFY(!block.isVisible());
        QCOMPARE(block.layout()->lineCount(), 0);
    }
}

QTEST_MAIN(EditorViewTest)
namespace {

// The editor shown in an active window with the focus; the base's own
// caret held shown, as the application holds it for the editor.
void focusWithOwnBlink(Fixture& f) {
    QApplication::setCursorFlashTime(0);
    f.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    f.text()->setFocus();
    QVERIFY(f.text()->hasFocus());
    f.text()->setCaretFlashTime(1000);
}

} // namespace

// A blink repaints the caret's area from pictures; they are taken again
// after a change there, so a blink never shows what was there before.
void EditorViewTest::theCaretBlinksFromPicturesTakenAgainAfterAnyChangeUnderIt() {
    Fixture f(u"# Title\nsome text"_s);
    focusWithOwnBlink(f);
    QTextDocument* document = f.text()->document();
    f.text()->placeCaret(document->characterCount() - 1);
    QTextCursor(document).insertText(QString());
    QCoreApplication::processEvents();
    const QRect area = f.text()->caretArea();
    QVERIFY(!area.isEmpty());
    QWidget* viewport = f.text()->viewport();
    // A paint of the caret's area alone is a blink's, the whole viewport's
    // draws the text.
    const auto blink = [&] { return viewport->grab(area).toImage(); };
    const auto whole = [&] { return viewport->grab().toImage().copy(area); };
    const QImage shown = whole();

    f.text()->flashCaret();
    QVERIFY(!f.text()->isCaretShown());
    const QImage hidden = blink();
    QVERIFY(hidden != shown);
    QCOMPARE(hidden, whole());
    f.text()->flashCaret();
    QCOMPARE(blink(), shown);

    // The caret's line turns red, the caret stays.
    const QTextBlock line = document->lastBlock();
    QTextCharFormat red;
    red.setForeground(Qt::red);
    line.layout()->setFormats({{0, line.length() - 1, red}});
    document->markContentsDirty(line.position(), line.length());
    for (const bool caretShown : {false, true}) {
        f.text()->flashCaret();
        QCOMPARE(f.text()->isCaretShown(), caretShown);
        const QImage blinked = blink();
        QVERIFY(blinked != (caretShown ? shown : hidden));
        QCOMPARE(blinked, whole());
    }
}

void EditorViewTest::theCaretBlinksOnlyWithTheFocusAndShowsAfterEveryMove() {
    Fixture f(u"one two"_s);
    EditorTextView* text = f.text();
    text->clearFocus();
    text->setCaretFlashTime(1000);
    QVERIFY(!text->isCaretBlinking());
    focusWithOwnBlink(f);
    QVERIFY(text->isCaretBlinking());

    text->flashCaret();
    QVERIFY(!text->isCaretShown());
    text->placeCaret(3);
    QVERIFY(text->isCaretShown());
    text->flashCaret();
    QTest::keyClick(text, Qt::Key_Shift);
    QVERIFY(text->isCaretShown());

    // Held still, and shown.
    text->flashCaret();
    text->setCaretFlashTime(0);
    QVERIFY(!text->isCaretBlinking());
    QVERIFY(text->isCaretShown());
    text->setCaretFlashTime(1000);
    text->setTextReadOnly(true);
    QVERIFY(!text->isCaretBlinking());
    text->setTextReadOnly(false);
    QVERIFY(text->isCaretBlinking());
    text->clearFocus();
    QVERIFY(!text->isCaretBlinking());
    QVERIFY(text->isCaretShown());
}

#include "moc_editor_view_test.cpp"
