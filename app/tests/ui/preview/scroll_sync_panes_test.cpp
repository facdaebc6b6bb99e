// The real editor and preview of one tab, side by side offscreen, scrolling
// each other through the tab.
#include "CoreDocument.h"
#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "document/DocumentTab.h"
#include "editor/EditorScrollSync.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <array>

using namespace std::chrono_literals;
using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::FakeScheduler;
using quillet::app::FakeTextDocument;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewPane;
using quillet::app::PreviewView;
using quillet::app::ScrollOrigin;

namespace {

// Headings and paragraphs of one to eight lines, separated by blank lines.
QString longDocument() {
    QStringList blocks;
    for (int i = 0; i < 60; ++i) {
        if (i % 6 == 0) {
            blocks << QStringLiteral("## Section %1").arg(i / 6);
            continue;
        }
        QStringList lines;
        for (int line = 0; line <= i % 8; ++line) {
            lines << QStringLiteral("Paragraph %1 line %2 with a few words to read.")
                         .arg(i)
                         .arg(line);
        }
        blocks << lines.join(u'\n');
    }
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

// Headings and paragraphs of one long line each, from a few to some twenty
// lines when wrapped in the editor, separated by blank lines.
QString wrappingDocument() {
    QStringList blocks;
    for (int i = 0; i < 80; ++i) {
        if (i % 5 == 0) {
            blocks << QStringLiteral("## Section %1").arg(i / 5);
            continue;
        }
        QStringList words;
        for (int word = 0; word < 12 + (i * 37) % 150; ++word) {
            words << QStringLiteral("word%1").arg(word);
        }
        blocks << words.join(u' ');
    }
    return blocks.join(QStringLiteral("\n\n")) + u'\n';
}

// The blocks of a text whose blocks are separated by blank lines.
std::vector<FfiBlock> blocksOf(const QString& text) {
    std::vector<FfiBlock> blocks;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QStringLiteral("\n\n"), start);
        end = end < 0 ? text.size() : end + 1;
        FfiBlockKind kind = text.mid(start, 3) == u"## " ? FfiBlockKind(FfiBlockKind::heading{2})
                                                         : FfiBlockKind(FfiBlockKind::paragraph{});
        blocks.push_back({std::uint64_t(blocks.size()), std::move(kind), std::uint64_t(start),
                          std::uint64_t(end)});
        start = end + 1;
    }
    return blocks;
}

// Where the anchor line of a pane lies inside its block, as the pane shows
// it: the block under the anchor and how far down it the anchor falls.
struct Anchor {
    std::uint64_t block = 0;
    double progress = 0;
};

struct PanesFixture {
    FakeScheduler scheduler;
    PreviewImageLoader images;
    std::shared_ptr<FakeTextDocument> core;
    QSharedPointer<DocumentTab> tab;
    std::unique_ptr<EditorView> editor;
    PreviewPane preview{scheduler, {}, nullptr, &images};

    // With a jump, the tab asks for it as a workspace does for a document it
    // opens: after the panes' views are made, before they are shown. Without
    // an editor the tab shows its preview alone.
    explicit PanesFixture(std::optional<std::uint64_t> jump = std::nullopt, bool withEditor = true,
                          const QString& text = longDocument())
        : core(FakeTextDocument::make(text)) {
        core->onBlocks = [core = core.get()](std::uint64_t start, std::uint64_t end) {
            std::vector<FfiBlock> overlapping;
            std::ranges::copy_if(
                blocksOf(core->content), std::back_inserter(overlapping),
                [&](const FfiBlock& b) { return b.utf16Start < end && start < b.utf16End; });
            return overlapping;
        };
        core->onMarkup = [](std::uint64_t, std::uint64_t) {
            return std::vector<quillet::api::FfiBlockMarkup>{};
        };
        tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), core, false,
                                                  scheduler);
        preview.resize(500, 400);
        if (jump) {
            // Its pane shows another tab, or none, when the tab opens.
            preview.show();
        }
        if (withEditor) {
            editor = std::make_unique<EditorView>(tab, EditorStyle{}, scheduler);
        } else {
            tab->setViewMode(quillet::app::ViewMode::preview);
        }
        preview.showTab(tab.get());
        if (jump) {
            tab->requestJump(*jump);
        }
        if (editor) {
            editor->resize(500, 400);
            editor->show();
        }
        preview.show();
        if (!jump) {
            previewView().settleGeometry();
        }
        // The editor's restored position opened its programmatic window.
        settle();
    }
    PreviewView& previewView() { return *preview.view(); }
    QScrollBar* editorBar() { return editor->textView()->verticalScrollBar(); }
    QScrollBar* previewBar() { return previewView().verticalScrollBar(); }
    // Lets each pane's programmatic window close.
    void settle() {
        QCoreApplication::processEvents();
        scheduler.advance(200ms);
    }

    // Where the block holding the offset lies in the preview's visible area.
    QRectF previewFrameOf(std::uint64_t offset) {
        const std::vector<FfiBlock> blocks = blocksOf(core->content);
        const auto block = std::ranges::find_if(blocks, [&](const FfiBlock& b) {
            return b.utf16Start <= offset && offset < b.utf16End;
        });
        const auto frame = previewView().blockFrame(block->id);
        return frame ? frame->translated(0, -previewBar()->value()) : QRectF();
    }
    // Lets typed text reach the core and the preview load and lay it out.
    void letThePreviewFollow() {
        for (int i = 0; i < 3; ++i) {
            scheduler.advance(0ms);
            QCoreApplication::processEvents();
            scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
            QCoreApplication::processEvents();
        }
    }

    // The preview's anchor from its laid-out blocks.
    Anchor previewAnchor() {
        const QScrollBar* bar = previewBar();
        const double content = previewView().document()->documentLayout()->documentSize().height();
        const double probe =
            bar->maximum() > 0 ? double(bar->value()) / bar->maximum() * content : 0;
        const auto frames = previewView().blockFrames();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const double top = i == 0 ? 0 : frames[i].second.top();
            const double bottom = i + 1 < frames.size() ? frames[i + 1].second.top() : content;
            if (probe < bottom || i + 1 == frames.size()) {
                return {frames[i].first, (probe - top) / (bottom - top)};
            }
        }
        return {};
    }
    // The editor's anchor from what it shows: the line at the scroll
    // fraction of the visible height, inside the lines of its source block,
    // which reaches down to the next source block.
    Anchor editorAnchor() {
        quillet::app::EditorTextView* text = editor->textView();
        const QScrollBar* bar = editorBar();
        const double fraction = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
        const double y = fraction * text->viewport()->height();
        QTextBlock first = text->cursorForPosition(QPoint(20, int(y))).block();
        while (first.previous().isValid() && !first.previous().text().isEmpty()) {
            first = first.previous();
        }
        QTextBlock next = first;
        while (next.isValid() && !next.text().isEmpty()) {
            next = next.next();
        }
        next = next.next();
        // A line's text sits at the bottom of its slot.
        const auto slotTop = [&](const QTextBlock& block) {
            QTextCursor cursor(block);
            const QRect caret = text->cursorRect(cursor);
            return caret.top() - (text->lineSlot() - caret.height());
        };
        const double top = slotTop(first);
        const double bottom = next.isValid() ? slotTop(next) : top;
        const std::vector<FfiBlock> blocks = blocksOf(core->content);
        const auto block = std::ranges::find_if(blocks, [&](const FfiBlock& b) {
            return b.utf16Start == std::uint64_t(first.position());
        });
        if (block == blocks.end() || !(bottom > top)) {
            return {};
        }
        return {block->id, (y - top) / (bottom - top)};
    }
};

// Prose, then a table of `rows` rows of one to some hundred words, each
// row's first cell its number, then prose again.
QString tableDocument(int rows) {
    QStringList lines{QStringLiteral("# A long table"),
                      QString(),
                      QStringLiteral("Some prose before the table, long enough to wrap in a "
                                     "narrow pane, and then a table of rows of every length."),
                      QString(),
                      QStringLiteral("| Row | Name | Notes |"),
                      QStringLiteral("| --- | --- | --- |")};
    for (int row = 1; row <= rows; ++row) {
        const int words = std::array{1, 3, 2, 40, 1, 9, 120, 2, 1, 25}[std::size_t(row % 10)];
        lines << QStringLiteral("| %1 | item %1 | %2 |")
                     .arg(row)
                     .arg(QStringList(words, QStringLiteral("notes")).join(u' '));
    }
    lines << QString() << QStringLiteral("After the table.") << QString();
    return lines.join(u'\n');
}

// Narrow panes over the real core's reading of a note with a long table.
struct TablePanesFixture {
    FakeScheduler scheduler;
    PreviewImageLoader images;
    quillet::app::testing::CoreDocument core;
    QSharedPointer<DocumentTab> tab;
    std::unique_ptr<EditorView> editor;
    PreviewPane preview{scheduler, {}, nullptr, &images};

    explicit TablePanesFixture(int rows) : core(tableDocument(rows)) {
        tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile(core.path), core.document,
                                                  false, scheduler);
        editor = std::make_unique<EditorView>(tab, EditorStyle{}, scheduler);
        preview.resize(360, 500);
        preview.showTab(tab.get());
        editor->resize(360, 500);
        editor->show();
        preview.show();
        previewView().settleGeometry();
        settle();
    }
    PreviewView& previewView() { return *preview.view(); }
    QScrollBar* editorBar() { return editor->textView()->verticalScrollBar(); }
    QScrollBar* previewBar() { return previewView().verticalScrollBar(); }
    void settle() {
        QCoreApplication::processEvents();
        scheduler.advance(200ms);
        QCoreApplication::processEvents();
    }

    // The row number at the editor's anchor line: 0 for the header, -1 off
    // the table's body.
    int editorRow() {
        quillet::app::EditorTextView* text = editor->textView();
        const QScrollBar* bar = editorBar();
        const double fraction = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
        const double y = fraction * text->viewport()->height();
        return rowOf(text->cursorForPosition(QPoint(20, int(y))).block().text());
    }
    // The row number at the preview's anchor line, read from the row's first
    // cell where the layout has it.
    int previewRow() {
        QTextDocument* document = previewView().document();
        QAbstractTextDocumentLayout* layout = document->documentLayout();
        const QScrollBar* bar = previewBar();
        const double content = layout->documentSize().height();
        const double probe =
            bar->maximum() > 0 ? double(bar->value()) / bar->maximum() * content : 0;
        const auto frames = previewView().blockFrames();
        const auto table = std::ranges::find_if(frames, [&](const auto& frame) {
            return previewView().builder().table(*previewView().builder().indexOf(frame.first));
        });
        if (table == frames.end()) {
            return -1;
        }
        const QTextTable* first =
            previewView().builder().table(*previewView().builder().indexOf(table->first));
        const double left = layout->frameBoundingRect(const_cast<QTextTable*>(first)).left();
        const int position = layout->hitTest(QPointF(left + 4, probe), Qt::FuzzyHit);
        const auto* grid = qobject_cast<const QTextTable*>(document->frameAt(position));
        if (!grid) {
            return -1;
        }
        const QTextTableCell cell = grid->cellAt(grid->cellAt(position).row(), 0);
        return rowOf(QStringLiteral("| %1 |").arg(cell.firstCursorPosition().block().text()));
    }
    static int rowOf(const QString& line) {
        static const QRegularExpression number(QStringLiteral("^\\|\\s*(\\d+)\\s*\\|"));
        const QRegularExpressionMatch match = number.match(line);
        return match.hasMatch() ? match.captured(1).toInt() : line.startsWith(u"| Row") ? 0 : -1;
    }
};

} // namespace

class ScrollSyncPanesTest : public QObject {
    Q_OBJECT
private slots:
    void topAndBottomMeetTopAndBottom() {
        PanesFixture f;
        QVERIFY(f.editorBar()->maximum() > 0);
        QVERIFY(f.previewBar()->maximum() > 0);

        f.editorBar()->setValue(f.editorBar()->maximum());
        QCOMPARE(f.tab->scrollSyncRequest()->origin, ScrollOrigin::editor);
        QCOMPARE(f.previewBar()->value(), f.previewBar()->maximum());
        f.settle();
        // The caret scrolls the editor with its scroll bar's signals blocked.
        QTest::keyClick(f.editor->textView(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(f.editorBar()->value(), 0);
        QCOMPARE(f.previewBar()->value(), 0);
        f.settle();

        f.previewBar()->setValue(f.previewBar()->maximum());
        QCOMPARE(f.tab->scrollSyncRequest()->origin, ScrollOrigin::preview);
        QCOMPARE(f.editorBar()->value(), f.editorBar()->maximum());
        f.settle();
        f.previewBar()->setValue(0);
        QCOMPARE(f.editorBar()->value(), 0);
        // The editor's scroll back was its own and published nothing.
        QCOMPARE(f.tab->scrollSyncRequest()->origin, ScrollOrigin::preview);
    }

    void aPreviewMadeAgainStartsWhereTheEditorIs() {
        PanesFixture f;
        f.editorBar()->setValue(f.editorBar()->maximum() / 2);
        const Anchor editor = f.editorAnchor();
        // Another tab shown and this one again: a fresh view.
        f.preview.showTab(nullptr);
        f.preview.showTab(f.tab.get());
        QCoreApplication::processEvents();
        // It started at its top and published nothing.
        QCOMPARE(f.previewBar()->value(), 0);
        QCOMPARE(f.tab->scrollSyncRequest()->origin, ScrollOrigin::editor);
        f.scheduler.advance(0ms);
        const Anchor preview = f.previewAnchor();
        QCOMPARE(preview.block, editor.block);
        QVERIFY(std::abs(preview.progress - editor.progress) < 0.05);
    }

    // A backlink, a search hit or a link opens a document at a place: the
    // preview shows it as the editor does, not the document's top, also once
    // its column is laid out again at the width the window gives it.
    void aJumpIntoADocumentThatOpensShowsThePlaceInBothPanes() {
        const QString text = longDocument();
        const auto offset = std::uint64_t(text.indexOf(QStringLiteral("## Section 7")));
        PanesFixture f(offset);
        f.settle();
        QCOMPARE(f.tab->cursorOffset(), offset);
        QCOMPARE(f.editor->textView()->cursorForPosition(QPoint(20, 5)).block().text(),
                 QStringLiteral("## Section 7"));
        const auto showsThePlace = [&] {
            const QRectF frame = f.previewFrameOf(offset);
            return frame.bottom() > 0 && frame.top() < f.previewView().viewport()->height() / 2.0;
        };
        QVERIFY(showsThePlace());
        for (const int width : {340, 620}) {
            f.preview.resize(width, 400);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(showsThePlace(), qPrintable(QStringLiteral("at the width %1").arg(width)));
        }
    }

    // With the preview alone (the editor hidden) nothing else moves it there.
    void aJumpIntoADocumentThatOpensInThePreviewAlone() {
        const QString text = longDocument();
        const auto offset = std::uint64_t(text.indexOf(QStringLiteral("## Section 7")));
        PanesFixture f(offset, false);
        f.settle();
        QVERIFY2(std::abs(f.previewFrameOf(offset).top()) < 1,
                 qPrintable(QString::number(f.previewFrameOf(offset).top())));
    }

    // Typing at the end of a long note: the preview keeps the end in view as
    // the text grows, also where the editor has no cause to scroll.
    void typingAtTheEndKeepsThePreviewAtItsEnd() {
        PanesFixture f;
        quillet::app::EditorTextView* editorText = f.editor->textView();
        editorText->setFocus();
        QTest::keyClick(editorText, Qt::Key_End, Qt::ControlModifier);
        f.letThePreviewFollow();
        QCOMPARE(f.previewBar()->value(), f.previewBar()->maximum());
        const int before = f.previewBar()->maximum();
        for (int line = 0; line < 6; ++line) {
            QTest::keyClicks(editorText, QStringLiteral("A line typed at the end, long enough "
                                                        "to wrap in the preview's column once."));
            f.letThePreviewFollow();
            QCOMPARE(f.previewBar()->value(), f.previewBar()->maximum());
            QTest::keyClick(editorText, Qt::Key_Return);
            QTest::keyClick(editorText, Qt::Key_Return);
            f.letThePreviewFollow();
        }
        QVERIFY(f.previewBar()->maximum() > before);
        QCOMPARE(f.previewBar()->value(), f.previewBar()->maximum());
    }

    // A page down moves the editor to text it lays out only as it paints
    // it. What it publishes is the place it then shows, not one further on.
    void pagingDownPublishesThePlaceShown() {
        PanesFixture f(std::nullopt, true, wrappingDocument());
        quillet::app::EditorTextView* text = f.editor->textView();
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        f.settle();
        for (int page = 1; page <= 16; ++page) {
            QTest::keyClick(text, Qt::Key_PageDown);
            QCoreApplication::processEvents();
            const std::optional<quillet::app::ScrollSyncRequest>& request =
                f.tab->scrollSyncRequest();
            QVERIFY(request && request->origin == ScrollOrigin::editor);
            const Anchor shown = f.editorAnchor();
            QVERIFY2(request->blockID == shown.block,
                     qPrintable(QStringLiteral("page %1: published block %2, shown %3")
                                    .arg(page)
                                    .arg(request->blockID.value_or(0))
                                    .arg(shown.block)));
            QVERIFY2(std::abs(request->blockProgress - shown.progress) < 0.05,
                     qPrintable(QStringLiteral("page %1: published %2, shown %3")
                                    .arg(page)
                                    .arg(request->blockProgress)
                                    .arg(shown.progress)));
            QCOMPARE(f.previewAnchor().block, shown.block);
            f.settle();
        }
    }

    // A table's rows wrap in the narrow editor, one line or many, and in the
    // preview each is as tall as its tallest cell: the panes still show the
    // same row at their anchors, whichever pane is scrolled. The note is
    // long enough that the preview holds only a part of it.
    void insideALongTableBothPanesShowTheSameRow() {
        TablePanesFixture f(900);
        QVERIFY(f.core.length() > quillet::app::PreviewModel::wholeDocumentLimit);
        QVERIFY(f.editorBar()->maximum() > 0);
        for (const double fraction : {0.2, 0.45, 0.7, 0.9}) {
            f.editorBar()->setValue(int(fraction * f.editorBar()->maximum()));
            QCoreApplication::processEvents();
            const int editor = f.editorRow();
            QVERIFY(editor > 0);
            QVERIFY2(f.previewRow() == editor,
                     qPrintable(QStringLiteral("editor at %1: editor row %2, preview row %3")
                                    .arg(fraction)
                                    .arg(editor)
                                    .arg(f.previewRow())));
            f.settle();
        }
        for (const double fraction : {0.8, 0.55, 0.3}) {
            f.previewBar()->setValue(int(fraction * f.previewBar()->maximum()));
            QCoreApplication::processEvents();
            const int preview = f.previewRow();
            QVERIFY(preview > 0);
            // The editor scrolls by whole lines: its anchor may reach the
            // row next to it.
            QVERIFY2(std::abs(f.editorRow() - preview) <= 1,
                     qPrintable(QStringLiteral("preview at %1: preview row %2, editor row %3")
                                    .arg(fraction)
                                    .arg(preview)
                                    .arg(f.editorRow())));
            f.settle();
        }
    }

    void fortyPercentIntoABlockIsFortyPercentIntoTheSameBlock() {
        PanesFixture f;
        // The editor line nearest 40 % down a block of several lines.
        int best = -1;
        double bestDistance = 1;
        for (int value = 1; value < f.editorBar()->maximum(); ++value) {
            f.editorBar()->setValue(value);
            const Anchor anchor = f.editorAnchor();
            if (std::abs(anchor.progress - 0.4) < bestDistance) {
                bestDistance = std::abs(anchor.progress - 0.4);
                best = value;
            }
        }
        QVERIFY(bestDistance < 0.08);
        f.editorBar()->setValue(0);
        f.settle();
        f.editorBar()->setValue(best);
        QCoreApplication::processEvents();

        const Anchor editor = f.editorAnchor();
        QCOMPARE(f.tab->scrollSyncRequest()->blockID, std::optional(editor.block));
        QVERIFY2(std::abs(f.tab->scrollSyncRequest()->blockProgress - editor.progress) < 0.05,
                 qPrintable(QString::number(f.tab->scrollSyncRequest()->blockProgress)));
        const Anchor preview = f.previewAnchor();
        QCOMPARE(preview.block, editor.block);
        QVERIFY2(std::abs(preview.progress - editor.progress) < 0.05,
                 qPrintable(QStringLiteral("editor %1, preview %2")
                                .arg(editor.progress)
                                .arg(preview.progress)));
    }
};

QTEST_MAIN(ScrollSyncPanesTest)
#include "scroll_sync_panes_test.moc"
