/*
 * Drives a preview pane over a fake document and checks what it shows, paints, selects, copies,
 * scrolls and reports to accessibility tools. A Fixture ties document, scheduler, image loader,
 * tab and pane together and settles the layout before a test measures it. An edit follows a fixed
 * order: rewrite the fake's content, raise the revision, call syncAfterEdit, advance the fake
 * scheduler by the reload delay, then process events so that queued reports and paints arrive.
 * Frames are in document coordinates, so tests take off the vertical scroll value before they
 * click or compare with painted regions.
 */
#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "editor/EditorCommands.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <QWheelEvent>
#include <cmath>
#include <optional>
#include <random>

using namespace std::chrono_literals;
using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::api::FfiBlockMarkup;
using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiInlineRun;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewLinkActions;
using quillet::app::PreviewPane;
using quillet::app::PreviewView;
using quillet::app::testing::block;
using quillet::app::testing::FakeDocument;
using quillet::app::testing::paragraphs;
using Kind = FfiBlockKind;

namespace {

// A pane showing one tab over a fake document, in a window of 600 by 400.
struct Fixture {
    // The order of these members matters: the pane is destroyed first, then the tab, and last the
    // loader, scheduler and document they were built with.
    FakeDocument document;
    FakeScheduler scheduler;
    PreviewImageLoader images;
    std::unique_ptr<DocumentTab> tab;
    PreviewPane pane;

    // The links are moved into the pane here, so a test that needs callbacks has to build them
    // before the fixture.
    explicit Fixture(FakeDocument doc, QUrl url = QUrl::fromLocalFile("/w/a.md"),
                     PreviewLinkActions links = {})
        : document(std::move(doc)), pane(scheduler, std::move(links), nullptr, &images) {
        tab = std::make_unique<DocumentTab>(url, document.core, false, scheduler);
        pane.resize(600, 400);
        pane.showTab(tab.get());
        pane.show();
        // Without this, block frames and scroll ranges might be read before the layout has been
        // worked out.
        view().settleGeometry();
    }
    // The pane has no view once its tab is gone, so this must not be called then; tests that close
    // the tab ask the pane itself.
    PreviewView& view() { return *pane.view(); }
    // Walks the text document's blocks in order, table cells included, and leaves out hidden and
    // empty ones, so spacing blocks don't count as content.
    QStringList shownTexts() {
        QStringList texts;
        for (QTextBlock b = view().document()->begin(); b.isValid(); b = b.next()) {
            if (b.isVisible() && !b.text().isEmpty()) {
                texts << b.text();
            }
        }
        return texts;
    }
};

// The region of the viewport painted since `painted` was last cleared.
struct PaintSpy : QObject {
    QRegion painted;
    explicit PaintSpy(QWidget* viewport) { viewport->installEventFilter(this); }
    // Adds up the regions of the paint events and returns false, so that the viewport still paints
    // as usual. A test clears the region just before the action it wants to measure.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// Makes a fake that answers from its content. The content stays open to change, which is how tests
// describe an edit later or add markup before the tab is made.
FakeDocument documentOf(const QString& text, std::vector<quillet::api::FfiBlock> blocks) {
    FakeDocument document;
    document.content->text = text;
    document.content->blocks = std::move(blocks);
    document.answerFromContent();
    return document;
}

// A run with its four flags off and no link or image.
FfiInlineRun plain(std::string text) {
    return FfiInlineRun{std::move(text), false, false, false, false, {}, {}, {}};
}

// Blocks 0 and 2 are tables far wider than the column, block 1 a narrow one,
// each 100 units of source.
FakeDocument tablesDocument() {
    // The source is filler: what the view shows of a table comes from its markup, added below.
    FakeDocument document = documentOf(QString(300, u'x'), {});
    for (std::uint64_t id = 0; id < 3; ++id) {
        document.content->blocks.push_back(block(id, id * 100, id * 100 + 100, Kind::table{{}}));
        quillet::api::FfiTableMarkup table{};
        // Nine columns overflow the column of text in a 600-pixel pane, and two fit in it.
        const int columns = id == 1 ? 2 : 9;
        for (int c = 0; c < columns; ++c) {
            table.header.push_back({plain("head " + std::to_string(c))});
        }
        table.rows.push_back({});
        for (int c = 0; c < columns; ++c) {
            // Cell texts carry the table's id and the column, such as "cell 2.6 of the table", so
            // each cell can be told from the others.
            table.rows.back().push_back(
                {plain("cell " + std::to_string(id) + "." + std::to_string(c) + " of the table")});
        }
        document.content->markup.push_back(
            FfiBlockMarkup{id, id * 100, id * 100 + 100, {}, table, {}, {}, {}, id * 100});
    }
    return document;
}

// A column of blocks 100 units of source apart: "#" a heading, "|" a table
// (its cells after the bar, rows split by ';', cells by ','), "`" a code
// block (its lines after the mark, split by ';'), anything else a paragraph. Each block's id is the
// text it was made from, so a block whose text changes is a new block, as the core hands it out.
void describeColumn(FakeDocument& document, const QStringList& column) {
    // Filler of 100 units for each entry keeps the ranges valid: entry 3 covers 300 to 400 however
    // long its shown text is.
    document.content->text = QString(int(column.size()) * 100, u'x');
    document.content->blocks.clear();
    document.content->markup.clear();
    for (qsizetype i = 0; i < column.size(); ++i) {
        const QString& text = column[i];
        // Tests find a block again by hashing the same text, so the entries of one column have to
        // differ; two equal ones would share an id.
        const auto id = std::uint64_t(qHash(text));
        const auto start = std::uint64_t(i) * 100;
        if (text.startsWith('#')) {
            document.content->blocks.push_back(block(id, start, start + 100, Kind::heading{1}));
            document.content->markup.push_back(FfiBlockMarkup{
                id, start, start + 100, {plain(text.toStdString())}, {}, {}, {}, {}, start});
        } else if (text.startsWith('|')) {
            document.content->blocks.push_back(block(id, start, start + 100, Kind::table{{}}));
            quillet::api::FfiTableMarkup table{};
            // For "|a,b;1,2" the bar is dropped and the rows are "a,b" and "1,2". The first
            // becomes the header and the second a body row.
            for (const QString& row : text.mid(1).split(';')) {
                std::vector<std::vector<FfiInlineRun>> cells;
                for (const QString& cell : row.split(',')) {
                    cells.push_back({plain(cell.toStdString())});
                }
                // Splitting gives at least one cell for a row, so the header is empty for the
                // first row alone.
                if (table.header.empty()) {
                    table.header = std::move(cells);
                } else {
                    table.rows.push_back(std::move(cells));
                }
            }
            document.content->markup.push_back(
                FfiBlockMarkup{id, start, start + 100, {}, table, {}, {}, {}, start});
        } else if (text.startsWith('`')) {
            document.content->blocks.push_back(
                block(id, start, start + 100, Kind::codeFence{"`", std::nullopt}));
            document.content->markup.push_back(
                FfiBlockMarkup{id,
                               start,
                               start + 100,
                               {},
                               {},
                               {},
                               {},
                               text.mid(1).replace(';', '\n').toStdString(),
                               start});
        } else {
            document.content->blocks.push_back(block(id, start, start + 100));
            document.content->markup.push_back(FfiBlockMarkup{
                id, start, start + 100, {plain(text.toStdString())}, {}, {}, {}, {}, start});
        }
    }
}

// describeColumn for typing: each block keeps its id through an edit, as the
// core's do, and its source is the block's text.
void describeTyping(FakeDocument& document, const QStringList& column) {
    // This runs first because it builds the blocks and markup whose ids are replaced below.
    describeColumn(document, column);
    document.content->text.clear();
    for (qsizetype i = 0; i < column.size(); ++i) {
        // A block and its markup are matched by id, so both have to change together. The ids count
        // from 1 by position, so the tests that use this keep the same number of blocks through an
        // edit.
        document.content->blocks[i].id = document.content->markup[i].id = i + 1;
        // Padding or cutting to exactly 100 units keeps the ranges from describeColumn right. An
        // edit past a block's first 100 characters therefore doesn't show in the source, which
        // decides where some tests place their typing.
        document.content->text += column[i].leftJustified(100, u' ', true);
    }
}

// A device that keeps the text drawn on it and draws nothing.
class TextRecorder final : public QPaintDevice {
public:
    // Collects the strings in the order they were drawn. A test renders the viewport onto this
    // device to learn which text was drawn and how often, which the painted region can't tell.
    QStringList texts() const { return m_engine.texts; }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        // The size is that of the fixture's window, at 96 dots to the inch.
        case PdmWidth:
            return 600;
        case PdmHeight:
            return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as the pixel ratio times a fixed scale, so a ratio of 1 is the
            // scale itself.
            return int(devicePixelRatioFScale());
        default:
            return 100;
        }
    }

private:
    struct Engine final : QPaintEngine {
        QStringList texts;
        // With all features declared, QPainter has none to emulate, so text reaches drawTextItem
        // as text.
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
    };
    // Mutable because paintEngine is const but has to hand out an engine that can be written to.
    mutable Engine m_engine;
};

// Builds a wheel turn with an angle but no pixel delta. A notch is 120, and a negative angle turns
// down, or to the right when it is in x. The same point serves as the local and the global
// position.
QWheelEvent wheel(QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    return QWheelEvent(at, at, QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
}

} // namespace

class PreviewViewTest : public QObject {
    Q_OBJECT
private slots:
    void wideTablesScrollSidewaysOneByOne() {
        Fixture f(tablesDocument());
        PreviewView& view = f.view();
        auto& scroll = view.model().tableScroll();
        // Gives a table's centre in the viewport, since block frames don't move with the vertical
        // scroll.
        const auto centreOf = [&](std::uint64_t id) {
            return view.blockFrame(id)->center() - QPointF(0, view.verticalScrollBar()->value());
        };
        const auto send = [&](QWheelEvent event) {
            QCoreApplication::sendEvent(view.viewport(), &event);
        };
        // The lookup takes a y in the document, not in the viewport, so no scroll value is taken
        // off here.
        const std::optional<PreviewView::WideTable> first =
            view.wideTableAt(view.blockFrame(0)->center().y());
        QVERIFY(first);
        QVERIFY(first->overflow > 100);
        // A table that fits has no overflow to scroll, so the lookup gives nothing for it.
        QVERIFY(!view.wideTableAt(view.blockFrame(1)->center().y()));

        // Shift+wheel over the third table moves it alone; the column stays.
        const int top = view.verticalScrollBar()->value();
        send(wheel(centreOf(2), QPoint(0, -120), Qt::ShiftModifier));
        QVERIFY(scroll.offset(2) > 0);
        QCOMPARE(scroll.offset(0), 0.0);
        QCOMPARE(view.verticalScrollBar()->value(), top);
        // Turned far past its end, it stops at its overflow.
        for (int i = 0; i < 100; ++i) {
            // A hundred more notches are far more than the overflow needs, so the offset can't
            // stay below its limit by chance.
            send(wheel(centreOf(2), QPoint(0, -120), Qt::ShiftModifier));
        }
        QCOMPARE(scroll.offset(2), view.wideTableAt(view.blockFrame(2)->center().y())->overflow);
        // A sideways wheel needs no Shift; the table takes it from the x angle.
        send(wheel(centreOf(0), QPoint(-120, 0), Qt::NoModifier));
        QVERIFY(scroll.offset(0) > 0);
        // Over the narrow table nothing moves sideways.
        send(wheel(centreOf(1), QPoint(0, -120), Qt::ShiftModifier));
        QCOMPARE(scroll.offset(1), 0.0);

        // A click lands on the text drawn under the pointer: the cell scrolled
        // into the column's left edge, not the one laid out there.
        QTextTable* table = view.builder().table(2);
        // Row 0 is the header, so this is the seventh cell of the first body row, far enough right
        // to be out of the column until the table is scrolled.
        const QTextTableCell cell = table->cellAt(1, 6);
        QTextCursor inCell = cell.firstCursorPosition();
        // The cursor's rectangle is where the cell is laid out, without the table's own offset, so
        // the offset is taken off to find where the cell is drawn.
        const QRect laidOut = view.cursorRect(inCell);
        const double offset = scroll.offset(2);
        // The drawn cell has to lie inside the column, or the click would miss it and the test
        // would say nothing about the mapping.
        QVERIFY(laidOut.left() - offset > 24 && laidOut.left() - offset < 600 - 24);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(int(laidOut.left() - offset + 3), laidOut.center().y()));
        QCOMPARE(view.textCursor().block(), inCell.block());
        // Placing the cursor must not scroll the table sideways.
        QCOMPARE(scroll.offset(2), offset);
    }

    void editingATableKeepsTheViewWhole_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Twelve repeated cells and a last one make 13 columns in both header and row. Adding "x"
        // to the end changes the last cell from "two" to "twox".
        const QString wide = "|" + QString("a long heading cell,").repeated(12) + "end;" +
                             QString("one,").repeated(12) + "two";
        QTest::newRow("a cell typed into") << QStringList{"# T", "|a,b;1,2", "After."}
                                           << QStringList{"# T", "|a,b;1x,2", "After."};
        QTest::newRow("a row added at the end")
            << QStringList{"# T", "|a,b;1,2"} << QStringList{"# T", "|a,b;1,2;x,"};
        // A text counts as a table only when it starts with the bar, so "a|b" is a paragraph here
        // and "|a,b" is a table.
        QTest::newRow("a paragraph becomes a table")
            << QStringList{"# T", "a|b", "After."} << QStringList{"# T", "|a,b", "After."};
        QTest::newRow("a table becomes a paragraph")
            << QStringList{"# T", "|a,b;1,2", "After."} << QStringList{"# T", "a|b|", "After."};
        // The first table is the same before and after, so it keeps its id while the one below it
        // is replaced.
        QTest::newRow("a column added to one of two tables")
            << QStringList{"|a,b;1,2", "Between.", "|c,d;3,4"}
            << QStringList{"|a,b;1,2", "Between.", "|c,d,e;3,4,5"};
        QTest::newRow("a wide table typed into")
            << QStringList{"# T", wide, "After."} << QStringList{"# T", wide + "x", "After."};
    }
    void editingATableKeepsTheViewWhole() {
        // The preview rewrites the table between the edit and the geometry
        // report queued for it: what the report, the paint and the clicks
        // measure is the table there now.
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        // The counter is shared with the callback, so raising it here is how the fake tells the
        // tab that its text has changed.
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        describeColumn(document, before);
        Fixture f(document);
        PreviewView& view = f.view();
        // Painting once before the edit means the view holds frames of the old tables, which the
        // edit then makes stale.
        view.viewport()->repaint();
        const auto edit = [&](const QStringList& column) {
            describeColumn(f.document, column);
            ++*revision;
            f.tab->syncAfterEdit();
            // The reload waits on the fake scheduler, so the test moves its clock instead of
            // sleeping.
            f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
            // The queued geometry report, then a paint and a click.
            QCoreApplication::processEvents();
            view.viewport()->repaint();
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 60));
        };
        // Going there, back and there again takes each case in both directions: a table is made,
        // removed and made again in the same view.
        edit(after);
        edit(before);
        edit(after);
        for (qsizetype i = 0; i < after.size(); ++i) {
            // A block is looked up by the hash of its text and has a table exactly when the text
            // starts with a bar. A table left over from before the edit would fail this.
            const std::optional<std::size_t> index = view.builder().indexOf(qHash(after[i]));
            QVERIFY(index);
            QCOMPARE(view.builder().table(*index) != nullptr, after[i].startsWith('|'));
        }
        // One frame for each block: none lost in the rewrite and none left behind.
        QCOMPARE(view.blockFrames().size(), std::size_t(after.size()));
        QVERIFY(f.shownTexts().contains("After.") == after.contains("After."));
    }

    void anEditRepaintsWhatItChanged() {
        // Typing into one paragraph redraws that paragraph, and the blocks
        // below it only when they moved.
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        QStringList column;
        for (int i = 0; i < 12; ++i) {
            column << QString("Paragraph %1 of a few words.").arg(i);
        }
        describeColumn(document, column);
        Fixture f(document);
        PreviewView& view = f.view();
        PaintSpy spy(view.viewport());
        QCoreApplication::processEvents();
        const auto onScreen = [&](int i) {
            // The id is the hash of the current text. The edit below changes the entry first, so
            // this finds the new block and its new place.
            const QRectF frame = *view.blockFrame(qHash(column[i]));
            return frame.translated(0, -view.verticalScrollBar()->value()).toAlignedRect();
        };
        const auto edit = [&](int i, const QString& text) {
            column[i] = text;
            describeColumn(f.document, column);
            ++*revision;
            // Cleared before the sync, so the region holds this edit's paints and not those of the
            // first showing.
            spy.painted = QRegion();
            f.tab->syncAfterEdit();
            f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
            QCoreApplication::processEvents();
            // The second pass delivers what the first one posted, such as paints asked for by a
            // queued report.
            QCoreApplication::processEvents();
        };

        // One letter changes and the line count stays the same, so the block keeps its height and
        // those below have no reason to move.
        edit(2, "Paragraph 2 of a few wordz.");
        QVERIFY(spy.painted.contains(onScreen(2).center()));
        QVERIFY(!spy.painted.intersects(onScreen(5)));

        // A paragraph that takes another line moves the blocks below.
        edit(2, QString("Paragraph 2 of many more words. ").repeated(12));
        QVERIFY(spy.painted.contains(onScreen(2).center()));
        QVERIFY(spy.painted.contains(onScreen(5).center()));
        // Blocks above the edit stay where they are, so even an edit that moves others must not
        // repaint them.
        QVERIFY(!spy.painted.contains(onScreen(0).center()));
    }

    // A key in a table's cell or a code block's line repaints that line,
    // not the rest of the view; in a cell, not the row's other cells.
    void aKeyRepaintsTheLineItChanged_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("untouched");
        QStringList rows;
        QStringList lines;
        for (int i = 0; i < 12; ++i) {
            // Both marks take the same number, so row 3 is "1803,mill 1803".
            rows << QString("%1,mill %1").arg(1800 + i);
            lines << QString("road.push_back(mill(%1))").arg(i);
        }
        // The list is passed by value, so the rows for the "before" column stay as they were.
        const auto typed = [](QStringList list, qsizetype at) {
            list[at] += " and on";
            return list;
        };
        // The words go on the end of row 3, into its second cell. The year "1803" is the first
        // cell of that row and has to stay unpainted.
        QTest::newRow("table cell")
            << QStringList{"Intro.", "|" + rows.join(';'), "After."}
            << QStringList{"Intro.", "|" + typed(rows, 3).join(';'), "After."} << "1803";
        // A code line has no neighbouring cells, so the last column is empty and that check is
        // skipped.
        QTest::newRow("code line")
            << QStringList{"Intro.", "`" + lines.join(';'), "After."}
            << QStringList{"Intro.", "`" + typed(lines, 3).join(';'), "After."} << QString();
    }
    void aKeyRepaintsTheLineItChanged() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, untouched);
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        describeTyping(document, before);
        Fixture f(document);
        PreviewView& view = f.view();
        PaintSpy spy(view.viewport());
        QRegion& painted = spy.painted;
        QCoreApplication::processEvents();
        // The paints of the first showing are dropped here, so what follows belongs to the key
        // alone.
        painted = QRegion();
        describeTyping(f.document, after);
        ++*revision;
        f.tab->syncAfterEdit();
        f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // Where the typed words are drawn.
        QTextCursor found = view.document()->find("and on");
        QVERIFY(!found.isNull());
        const QTextBlock block = found.block();
        // A block's layout counts from the block's start, while the cursor counts from the
        // document's start, hence the subtraction.
        const QTextLine line =
            block.layout()->lineForTextPosition(found.position() - block.position());
        const QRectF bounds = view.document()->documentLayout()->blockBoundingRect(block);
        // Adds up three steps: the block's place in the document, the cursor's place in its line,
        // then the scroll. Half the line's height puts the point in the middle of the text.
        const QPointF typed =
            QPointF(bounds.left() + line.cursorToX(found.position() - block.position()),
                    bounds.top() + line.y() + line.height() / 2) -
            QPointF(0, view.verticalScrollBar()->value());
        QVERIFY(painted.contains(typed.toPoint()));
        // Three line heights leave room for padding around the line, yet are far less than the
        // twelve lines of the table or code block.
        QVERIFY2(painted.boundingRect().height() < 3 * line.height(),
                 qPrintable(QString::number(painted.boundingRect().height())));
        if (!untouched.isEmpty()) {
            // Search starts at the top, so "1803" finds the year's cell and not "mill 1803" after
            // it.
            const QTextCursor other = view.document()->find(untouched);
            QVERIFY(!other.isNull());
            const QRectF cell = view.document()->documentLayout()->blockBoundingRect(other.block());
            QVERIFY(!painted.intersects(
                cell.translated(0, -view.verticalScrollBar()->value()).toAlignedRect()));
        }
    }

    // In a wide table scrolled sideways, a key repaints its cell where the
    // table shows it: at the table's offset, inside the column.
    void aKeyInAScrolledWideTableRepaintsItsCell() {
        // (The fake's source of a block is its first 100 characters: the
        // typed row comes first, the rows that widen the table after it.)
        QStringList rows{"year,a,b,the place of the mill", "1800,u,v,mill 0"};
        for (int i = 1; i < 6; ++i) {
            // Two cells of 110 characters each push the last column out past the edge of the view.
            rows << QString("%1,").arg(1800 + i) + QString("long words ").repeated(10) + "," +
                        QString("long words ").repeated(10) + QString(",mill %1").arg(i);
        }
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        describeTyping(document, {"Intro.", "|" + rows.join(';'), "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        PaintSpy spy(view.viewport());
        QCoreApplication::processEvents();
        QAbstractTextDocumentLayout& layout = *view.document()->documentLayout();
        // Takes the offset as an argument, so that the same cell can be placed both as laid out
        // and as shown after scrolling.
        const auto cellOnScreen = [&](const QString& text, double offset) {
            const QTextCursor cell = view.document()->find(text);
            return layout.blockBoundingRect(cell.block())
                .translated(-offset, -view.verticalScrollBar()->value())
                .center()
                .toPoint();
        };
        const std::optional<PreviewView::WideTable> table = view.wideTableAt(
            layout.blockBoundingRect(view.document()->find("mill 0").block()).center().y());
        QVERIFY(table);
        // Passing the overflow as the offset scrolls the table to its very end, where the last
        // column is in sight.
        view.model().tableScroll().scrollTo(table->id, table->overflow, table->overflow);
        // At offset 0 the cell lies outside the viewport, so a repaint that forgot the offset
        // could not hit the point checked below.
        QVERIFY(!view.viewport()->rect().contains(cellOnScreen("mill 0", 0)));
        // The scroll's own paints are let through before the region is cleared, or they would
        // count as the key's.
        QCoreApplication::processEvents();

        spy.painted = QRegion();
        rows[1] += "x";
        describeTyping(f.document, {"Intro.", "|" + rows.join(';'), "After."});
        ++*revision;
        f.tab->syncAfterEdit();
        f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QPoint typed = cellOnScreen("mill 0x", table->overflow);
        QVERIFY(view.viewport()->rect().contains(typed));
        QVERIFY(spy.painted.contains(typed));
        // The cell has to be painted by itself: less than half the view's width rules out a
        // repaint of the whole row.
        QVERIFY2(spy.painted.boundingRect().width() < view.viewport()->width() / 2,
                 qPrintable(QString::number(spy.painted.boundingRect().width())));
    }

    // What a key in a code block repaints (its line, over the box behind
    // it) leaves the view as painting it whole does: at the block's first,
    // a middle and its last line.
    void aKeyInACodeBlockLeavesTheViewAsAWholePaint_data() {
        // The first and last lines lie next to the rounded ends of the box and the middle one does
        // not, so a repaint of a line there has different edges to restore.
        QTest::addColumn<int>("line");
        QTest::newRow("first line") << 0;
        QTest::newRow("middle line") << 5;
        QTest::newRow("last line") << 11;
    }
    void aKeyInACodeBlockLeavesTheViewAsAWholePaint() {
        QFETCH(int, line);
        QStringList lines;
        for (int i = 0; i < 12; ++i) {
            lines << QString("road.push_back(mill(%1))").arg(i);
        }
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        describeTyping(document, {"Intro.", "`" + lines.join(';'), "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        // The pane's window as last painted, from its backing store.
        const auto shown = [&] {
            QCoreApplication::processEvents();
            QWidget* window = view.window();
            return window->screen()->grabWindow(window->winId()).toImage();
        };
        // The first showing is painted in full before the edit; the next paint then covers what
        // the key changed.
        shown();
        lines[line] += " and on";
        describeTyping(f.document, {"Intro.", "`" + lines.join(';'), "After."});
        ++*revision;
        f.tab->syncAfterEdit();
        f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
        const QImage typed = shown();
        // Two null images would compare equal, so a failed grab has to be caught here.
        QVERIFY(!typed.isNull());
        QVERIFY(!view.document()->find("and on").isNull());
        // Asks for the whole viewport again, so the second grab is a full paint to hold the
        // partial one against.
        view.viewport()->update();
        QCOMPARE(typed, shown());
    }

    // A selection dragged from a paragraph into a table's rows shows on the
    // rows it reaches as it grows, not only after the next full repaint.
    void aSelectionGrowingIntoATableRepaintsItsRows() {
        QStringList rows;
        for (int i = 0; i < 12; ++i) {
            rows << QString("%1,mill %1").arg(1800 + i);
        }
        FakeDocument document;
        describeTyping(document, {"Intro paragraph.", "|" + rows.join(';'), "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        PaintSpy spy(view.viewport());
        QRegion& painted = spy.painted;
        QCoreApplication::processEvents();

        // The search leaves the found word selected, so its selection start is the place before
        // the word.
        const QTextCursor intro = view.document()->find("paragraph");
        const QTextCursor row = view.document()->find("mill 1806");
        QVERIFY(!intro.isNull() && !row.isNull());
        QTextCursor selection(view.document());
        selection.setPosition(intro.selectionStart());
        // The anchor stays in the paragraph while the position moves into row 7 of the table, as a
        // drag downwards would leave it.
        selection.setPosition(row.selectionStart(), QTextCursor::KeepAnchor);
        // Cleared before the cursor is set, so what is painted after this is due to the selection.
        painted = QRegion();
        view.setTextCursor(selection);
        QCoreApplication::processEvents();

        const QTextBlock block = row.block();
        const QRectF bounds = view.document()->documentLayout()->blockBoundingRect(block);
        const QPoint rowShown =
            (bounds.center() - QPointF(0, view.verticalScrollBar()->value())).toPoint();
        QVERIFY2(painted.contains(rowShown), qPrintable(QString("painted %1,%2 %3x%4, row at %5,%6")
                                                            .arg(painted.boundingRect().x())
                                                            .arg(painted.boundingRect().y())
                                                            .arg(painted.boundingRect().width())
                                                            .arg(painted.boundingRect().height())
                                                            .arg(rowShown.x())
                                                            .arg(rowShown.y())));
    }

    // A selection dragged from a paragraph into a long table's rows (drawn
    // as grids in groups, which a text cursor would take whole) ends at the
    // row under the pointer, both painted and copied: down from above, up
    // from below, and by Shift+click. A press on a row past it starts a
    // new selection there.
    void aSelectionIntoALongTableEndsAtTheRowUnderThePointer() {
        // With its header the table has 61 rows, enough to be split into several grids.
        QStringList rows{"year,place"};
        for (int i = 0; i < 60; ++i) {
            rows << QString("%1,mill %2").arg(1800 + i).arg(i);
        }
        FakeDocument document;
        describeTyping(document, {"Intro paragraph.", "|" + rows.join(';'), "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        QWidget* viewport = view.viewport();
        QCoreApplication::processEvents();
        // The left button is named as the cause in each event, while the buttons argument says
        // what is held: left during press and move, none at release.
        const auto send = [&](QEvent::Type type, QPoint point, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers = {}) {
            QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton, buttons,
                              modifiers);
            QCoreApplication::sendEvent(viewport, &event);
        };
        // Where a text is shown, in the viewport.
        const auto shownAt = [&](const QString& text) {
            const QTextCursor found = view.document()->find(text);
            const QRectF bounds =
                view.document()->documentLayout()->blockBoundingRect(found.block());
            return bounds.translated(0, -view.verticalScrollBar()->value()).toAlignedRect();
        };
        // Just after where a text starts.
        const auto pointAt = [&](const QString& text) {
            QTextCursor at(view.document());
            at.setPosition(view.document()->find(text).selectionStart());
            // One pixel to the right of the cursor line puts the pointer on the first letter and
            // not on the cell's edge.
            return view.cursorRect(at).center() + QPoint(1, 0);
        };
        const auto drag = [&](const QString& from, const QString& to) {
            // Both points are worked out before the press, while the view is at rest.
            const QPoint start = pointAt(from);
            const QPoint end = pointAt(to);
            send(QEvent::MouseButtonPress, start, Qt::LeftButton);
            for (int step = 1; step <= 4; ++step) {
                // The move is cut into four steps, as a hand would make it, and the last of them
                // ends exactly on the target.
                send(QEvent::MouseMove, start + (end - start) * step / 4, Qt::LeftButton);
            }
            send(QEvent::MouseButtonRelease, end, Qt::NoButton);
        };
        // The view is drawn with one highlight or the other depending on whether its window is
        // active, so either counts.
        const QList<QColor> highlights{
            view.palette().color(QPalette::Active, QPalette::Highlight),
            view.palette().color(QPalette::Inactive, QPalette::Highlight)};
        // Grabs the viewport and looks for one pixel of exactly a highlight colour in the text's
        // area. A single hit is enough, since letters cover part of the shading.
        const auto shaded = [&](const QString& text) {
            const QImage shot = viewport->grab().toImage();
            const QRect area = shownAt(text);
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (highlights.contains(shot.pixelColor(x, y))) {
                        return true;
                    }
                }
            }
            return false;
        };
        // Copies to the clipboard and reads it back as a rich paste would, so the test sees what
        // another document would receive. "none" stands for an empty or unusable clipboard.
        const auto copied = [&] {
            view.copy();
            const QMimeData* data = QApplication::clipboard()->mimeData();
            return data ? quillet::app::EditorCommands::richPasteMarkdown(*data).value_or("none")
                        : QString("none");
        };

        // The drag starts before "paragraph", so "Intro " is left out of the copy, and it ends in
        // the row of "mill 10", which is copied whole with its year.
        drag("paragraph", "mill 10");
        QVERIFY(shaded("mill 0") && shaded("mill 10"));
        QVERIFY(!shaded("mill 11") && !shaded("mill 12"));
        QString markdown = copied();
        QVERIFY2(markdown.startsWith("paragraph.\n\n| year | place |\n| --- | --- |\n"),
                 qPrintable(markdown));
        QVERIFY2(markdown.endsWith("| 1810 | mill 10 |\n"), qPrintable(markdown));

        // A press on a row the selection does not reach starts a new one.
        send(QEvent::MouseButtonPress, pointAt("mill 12"), Qt::LeftButton);
        // The press alone has to drop the old selection, before the button is released.
        QVERIFY(!view.textCursor().hasSelection());
        send(QEvent::MouseButtonRelease, pointAt("mill 12"), Qt::NoButton);

        // A plain click sets the anchor in the paragraph; the press with Shift then extends from
        // there to the row.
        send(QEvent::MouseButtonPress, pointAt("paragraph"), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pointAt("paragraph"), Qt::NoButton);
        send(QEvent::MouseButtonPress, pointAt("mill 9"), Qt::LeftButton, Qt::ShiftModifier);
        send(QEvent::MouseButtonRelease, pointAt("mill 9"), Qt::NoButton, Qt::ShiftModifier);
        QVERIFY(shaded("mill 9") && !shaded("mill 10"));
        QVERIFY2(copied().endsWith("| 1809 | mill 9 |\n"), qPrintable(copied()));

        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        // "ter." begins two letters into "After.", so a drag upwards from it keeps "Af" as the
        // tail of the copy.
        drag("ter.", "mill 50");
        QVERIFY(shaded("mill 50") && shaded("mill 59"));
        QVERIFY(!shaded("mill 49") && !shaded("mill 48"));
        markdown = copied();
        // A Markdown table needs a header, so when the real one is not selected the first selected
        // row takes its place above the dashes.
        QVERIFY2(markdown.startsWith("| 1850 | mill 50 |\n| --- | --- |\n| 1851 | mill 51 |"),
                 qPrintable(markdown));
        QVERIFY2(markdown.endsWith("| 1859 | mill 59 |\n\nAf\n"), qPrintable(markdown));
    }

    // Typing on in a wide table's last column, which runs out of sight past
    // the column's edge, widens it: the grids in sight below the key's keep
    // their widths (nothing they show would change) and are not laid out
    // again, until the table is scrolled to where the change shows.
    void aKeyWideningAColumnOutOfSightLeavesTheOtherGrids() {
        auto revision = std::make_shared<std::uint64_t>(1);
        // Four repeats of 30 characters make the second column 120 characters wide, more than the
        // pane can show.
        const QString road = QString("the road ran on past the mill ").repeated(4);
        QStringList rows{"year,place"};
        for (int row = 0; row < 30; ++row) {
            rows << QString("%1,%2").arg(1800 + row).arg(road);
        }
        FakeDocument document;
        document.core->onRevision = [revision] { return *revision; };
        describeTyping(document, {"|" + rows.join(';'), "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        QCoreApplication::processEvents();
        // One source table may be drawn as several text tables, and these are their addresses.
        // Comparing them later shows whether any was built anew.
        const std::vector<QTextTable*> grids = view.builder().grids(0);
        QVERIFY(view.builder().tableOverflow(0) > 0);
        const QList<QTextLength> before = grids[0]->format().columnWidthConstraints();

        // (The fake's source of a block is its first 100 characters.)
        rows[1] = QString("1800,and on and on %1").arg(road);
        describeTyping(f.document, {"|" + rows.join(';'), "After."});
        ++*revision;
        f.tab->syncAfterEdit();
        f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The same addresses mean the grids were kept and changed in place.
        QCOMPARE(view.builder().grids(0), grids);
        QVERIFY(grids[0]->format().columnWidthConstraints() != before);
        // The grids had equal widths before the key, so the second can be compared with the first
        // one's old widths.
        QCOMPARE(grids[1]->format().columnWidthConstraints(), before);

        // Scrolled to its end, the table shows the new widths in every grid.
        const std::optional<PreviewView::WideTable> table = view.wideTableAt(
            view.document()->documentLayout()->frameBoundingRect(grids[0]).center().y());
        QVERIFY(table);
        // The table was looked up again after the key, so this overflow takes in the wider column.
        view.model().tableScroll().scrollTo(table->id, table->overflow, table->overflow);
        // A repaint is immediate, so the widths can be read straight after it.
        view.viewport()->repaint();
        QCOMPARE(grids[1]->format().columnWidthConstraints(),
                 grids[0]->format().columnWidthConstraints());
    }

    void aWideTableDrawsOnlyItsRowsInSight() {
        // A long table wider than the column, from the top of the view down:
        // a repaint of the view's top draws its first rows, not all of them,
        // and each of them once.
        QString table = "|" + QString("a long heading cell,").repeated(12) + "end";
        for (int row = 0; row < 80; ++row) {
            table +=
                QString(";row %1 cell,").arg(row) + QString("more words,").repeated(11) + "end";
        }
        FakeDocument document;
        describeColumn(document, {"# T", table, "After."});
        Fixture f(document);
        PreviewView& view = f.view();
        // If the table fitted the column it would be drawn another way, and the test would pass
        // without touching what it is for.
        QVERIFY(view.wideTableAt(view.blockFrame(qHash(table))->center().y()));
        TextRecorder recorder;
        // Draws just the top 150 of the viewport's 400 pixels onto the recorder, as a repaint of
        // that strip would.
        view.viewport()->render(&recorder, QPoint(), QRegion(0, 0, 600, 150));
        const QStringList drawn = recorder.texts();
        // Drawn once, shifted into the column: the text view leaves its band.
        QCOMPARE(drawn.count("row 0 cell"), 1);
        QVERIFY(!drawn.contains("row 79 cell"));
    }

    // A box is rounded at its ends, square where it goes on into the next
    // piece; painted in part (clipped to a band, as a repaint is), it draws
    // in the band what painting it whole does, on whole and half pixels.
    void boxesAreRoundedAtTheirEndsAndPaintedInPartAsWhole_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("roundTop");
        QTest::addColumn<bool>("roundBottom");
        QTest::addColumn<QRect>("band");
        // The whole-pixel box runs from 10 to 110 across and from 10 to 50 down. Bands of 6 pixels
        // starting at 8 and at 47 therefore cross its top and bottom edges.
        const QRectF box(10, 10, 100, 40);
        // This box runs from 10.5 to 110 across and from 10.5 to 49.75 down, so its top, left and
        // bottom edges cut through pixels.
        const QRectF half(10.5, 10.5, 99.5, 39.25);
        QTest::newRow("inside") << box << true << true << QRect(0, 25, 120, 6);
        QTest::newRow("top end") << box << true << true << QRect(0, 8, 120, 6);
        QTest::newRow("bottom end") << box << true << true << QRect(0, 47, 120, 6);
        QTest::newRow("open above") << box << false << true << QRect(0, 8, 120, 6);
        QTest::newRow("open below") << box << true << false << QRect(0, 47, 120, 6);
        QTest::newRow("half pixels inside") << half << true << true << QRect(0, 25, 120, 6);
        QTest::newRow("half pixels, top end") << half << true << true << QRect(0, 9, 120, 6);
        QTest::newRow("half pixels, open below") << half << true << false << QRect(0, 46, 120, 6);
    }
    void boxesAreRoundedAtTheirEndsAndPaintedInPartAsWhole() {
        QFETCH(QRectF, box);
        QFETCH(bool, roundTop);
        QFETCH(bool, roundBottom);
        QFETCH(QRect, band);
        // The fill is translucent, so a pixel painted twice would come out darker and show up in
        // the comparison.
        const QColor fill(20, 40, 60, 200);
        const auto paint = [&](const std::optional<QRect>& clip) {
            QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (clip) {
                painter.setClipRect(*clip);
            }
            // The band goes in as an argument as well as the painter's clip, so the function may
            // leave out work outside it. The whole image is passed when there is no clip.
            quillet::app::paintPreviewBox(painter, box, roundTop, roundBottom,
                                          clip ? QRectF(*clip) : QRectF(image.rect()), fill);
            return image;
        };
        const QImage whole = paint(std::nullopt);
        const QImage part = paint(band);
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                // Inside the band the part has to match the whole picture; outside it the white
                // background has to be untouched.
                const QRgb wanted = band.contains(x, y) ? whole.pixel(x, y) : qRgb(255, 255, 255);
                QVERIFY2(part.pixel(x, y) == wanted, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        }
        // A corner's outermost pixel is left out at a rounded end, filled at a square one.
        const QPoint topLeft = box.topLeft().toPoint();
        const QPoint bottomRight = (box.bottomRight() - QPointF(1, 1)).toPoint();
        // The centre is fully covered, so its colour is what a filled pixel looks like over white.
        const QRgb inside = whole.pixel(box.center().toPoint());
        QCOMPARE(whole.pixel(topLeft) == qRgb(255, 255, 255), roundTop);
        QCOMPARE(whole.pixel(bottomRight) == qRgb(255, 255, 255), roundBottom);
        // Edges on half pixels are half covered.
        const int left = int(std::floor(box.left()));
        const int top = int(std::floor(box.top()));
        // A box top at 10 fills pixel row 10 fully, so it matches the centre; at 10.5 it covers
        // half of it and must differ. Going 20 pixels along the edge keeps clear of the rounded
        // corner.
        QCOMPARE(whole.pixel(left + 20, top) == inside, box.top() == top);
        QCOMPARE(whole.pixel(left, top + 20) == inside, box.left() == left);
    }

    void showsTheBlocksAndWhatIsOnScreen() {
        Fixture f(paragraphs(40));
        QCOMPARE(f.shownTexts().size(), 40);
        QVERIFY(f.shownTexts().first().startsWith("p0 "));
        const QSet<std::uint64_t> visible = f.view().model().viewport().visibleIDs();
        QVERIFY(visible.contains(0));
        // Forty paragraphs are more than a view 400 pixels high can show, so the last one is out
        // of sight.
        QVERIFY(!visible.contains(39));
        // The column is centred: 720 at most, 28 at least on each side.
        const QRectF frame = *f.view().blockFrame(0);
        // In a pane 600 wide the column gets 600 - 2 x 28 = 544, which is under 720, so the margin
        // is at its least.
        QCOMPARE(frame.left(), 28.0);
        QCOMPARE(frame.top(), 28.0);
    }

    void emptyDocumentAndLoadErrors() {
        Fixture empty(FakeDocument{});
        QCOMPARE(empty.shownTexts(), QStringList{"Nothing to preview yet."});

        FakeDocument failing = paragraphs(2);
        // The ready answer is taken away so that the scripted one is used, and that one throws.
        failing.core->onBlocks = nullptr;
        failing.core->blocksScript.thenThrow(FfiError{FfiError::Io{"disk"}});
        Fixture f(std::move(failing));
        QCOMPARE(f.shownTexts().size(), 1);
        // A failed load has to say something other than the text for an empty document, so the two
        // can be told apart.
        QVERIFY(f.shownTexts().first() != "Nothing to preview yet.");
    }

    void jumpsPutTheBlockAtTheTop_data() {
        QTest::addColumn<std::uint64_t>("offset");
        QTest::addColumn<std::uint64_t>("block");
        // The paragraphs are 100 units each, so offset 1250 falls in the middle of block 12, which
        // covers 1200 to 1300.
        QTest::newRow("into a block") << std::uint64_t(1250) << std::uint64_t(12);
        QTest::newRow("the first block") << std::uint64_t(0) << std::uint64_t(0);
    }
    void jumpsPutTheBlockAtTheTop() {
        QFETCH(std::uint64_t, offset);
        QFETCH(std::uint64_t, block);
        Fixture f(paragraphs(80));
        // The view is moved off the top first, or a jump to the first block would have nothing to
        // do.
        f.view().verticalScrollBar()->setValue(300);
        f.tab->requestJump(offset);
        // The scroll bar holds whole pixels, so the block's top is rounded before it is compared.
        QCOMPARE(f.view().scrollY(), std::round(f.view().blockFrame(block)->top()));
        f.view().settleGeometry();
        QVERIFY(f.view().model().viewport().visibleIDs().contains(block));
    }

    // A long note's column holds what is loaded around the view: its bar
    // spans the whole note, and the bar, End and Home reach every part.
    void aLongNoteScrollsOverTheWholeOfIt() {
        Fixture f(paragraphs(3000));
        // A move of the bar may have to load other blocks, so the clock is advanced and the layout
        // settled before asking what is in sight.
        const auto inSight = [&](std::uint64_t id) {
            f.scheduler.advance(100ms);
            f.view().settleGeometry();
            return f.view().model().viewport().visibleIDs().contains(id);
        };
        QVERIFY(inSight(0));
        QScrollBar* bar = f.view().documentBar();
        QVERIFY(bar->isVisible());
        QVERIFY(!f.view().verticalScrollBar()->isVisible());
        QCOMPARE(bar->value(), 0);
        // The bar counts units of source, not pixels: 3000 paragraphs of 100 units make 300000,
        // less the part that one page shows.
        QVERIFY(bar->maximum() > 290000);

        QTest::keyClick(&f.view(), Qt::Key_End);
        QVERIFY(inSight(2999));
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(&f.view(), Qt::Key_Home);
        QVERIFY(inSight(0));
        QCOMPARE(bar->value(), 0);
        bar->setValue(150000);
        // At 100 units a block, 150000 is the start of block 1500.
        QVERIFY(inSight(1500));
        // The bar may settle a little off once the blocks are loaded and measured; two blocks'
        // worth is allowed.
        QVERIFY(std::abs(bar->value() - 150000) < 200);
        bar->setValue(bar->maximum());
        QVERIFY(inSight(2999));

        // A short note keeps the column's own bar.
        Fixture shortNote(paragraphs(30));
        QVERIFY(!shortNote.view().documentBar()->isVisible());
    }

    // Typing in a long note moves the bar's page by a unit of hundreds of
    // thousands: its thumb stays where it was drawn, and so does the bar.
    void typingLeavesTheDocumentBarUnpainted() {
        FakeDocument document = paragraphs(3000);
        auto revision = std::make_shared<std::uint64_t>(1);
        document.core->onRevision = [revision] { return *revision; };
        Fixture f(document);
        f.scheduler.advance(100ms);
        f.view().settleGeometry();
        QCoreApplication::processEvents();
        QScrollBar* bar = f.view().documentBar();
        QVERIFY(bar->isVisible());
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } count;
        // Installed after the first showing, so the count starts from a bar that is already drawn.
        bar->installEventFilter(&count);
        const int page = bar->pageStep();

        for (int key = 0; key < 3; ++key) {
            f.document.content->text.insert(150, u'x');
            for (FfiBlock& b : f.document.content->blocks) {
                // A unit typed at 150 lies in block 1, from 100 to 200: its end moves to 201 and
                // its start stays. Later blocks move by one at both ends, so the ranges still
                // meet.
                b.utf16End += b.utf16End > 150 ? 1 : 0;
                b.utf16Start += b.utf16Start > 150 ? 1 : 0;
            }
            ++*revision;
            f.tab->syncAfterEdit();
            f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        // The page step must have changed, or the bar staying unpainted would only mean that
        // nothing had reached it.
        QVERIFY(bar->pageStep() != page);
        QCOMPARE(count.paints, 0);

        // The column scrolled to the end moves the thumb there, painted.
        QTest::keyClick(&f.view(), Qt::Key_End);
        f.scheduler.advance(100ms);
        f.view().settleGeometry();
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(count.paints > 0);
        count.paints = 0;

        // A move of the thumb paints it.
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        QVERIFY(count.paints > 0);
    }

    void clickingATaskBoxTogglesItsItem() {
        const QString text = "- [ ] task\n";
        // The fourth value of the list item is its task state: false for an open box, true for a
        // ticked one, and nothing for a plain item.
        Fixture f(
            documentOf(text, {block(7, 0, 11, Kind::listItem{false, "-", 0, false, 1, false})}));
        // A click asks the core for an edit plan, so the script needs an answer ready before it.
        f.document.core->planCommandScript.then(FfiEditPlan{});
        const QRectF box = *f.view().taskBoxRect(7);
        QTest::mouseClick(f.view().viewport(), Qt::LeftButton, {},
                          box.center().toPoint() -
                              QPoint(0, f.view().verticalScrollBar()->value()));
        QCOMPARE(f.document.core->planCommandCalls.size(), std::size_t(1));
        // The command names the item by the start of its block, here the start of the text.
        QCOMPARE(f.document.core->planCommandCalls[0].offset, std::uint64_t(0));
    }

    void headingsTaskBoxesAndImagesAreAccessible() {
        QTemporaryDir dir;
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(dir.filePath("box.png"), "PNG");
        const QString text = "## Title\n- [ ] open\n- [x] done\n\n![a *green* box](box.png)\n";
        // The ranges follow the text: the heading's line is 9 units, each task line is 11, and the
        // blank line at 31 is left out, so the picture's block starts at 32.
        FakeDocument document =
            documentOf(text, {block(1, 0, 9, Kind::heading{2}),
                              block(2, 9, 20, Kind::listItem{false, "-", 0, false, 1, false}),
                              block(3, 20, 31, Kind::listItem{false, "-", 0, true, 1, false}),
                              block(4, 32, std::uint64_t(text.size()))});
        // The core hands over a heading's text without its marks.
        document.content->markup.push_back(quillet::app::testing::markupOf(1, "Title"));
        // And an image's alt text as runs inside the image, its marks resolved.
        FfiBlockMarkup altText = quillet::app::testing::markupOf(4, "![a *green* box](box.png)");
        const quillet::api::FfiImageTarget box{"box.png", {}, "box.png", false};
        // All three runs carry the same image target, so they are one picture whose alt text is "a
        // green box" when joined.
        altText.runs = {FfiInlineRun{"a ", false, false, false, false, {}, box, {}},
                        FfiInlineRun{"green", true, false, false, false, {}, box, {}},
                        FfiInlineRun{" box", false, false, false, false, {}, box, {}}};
        document.content->markup.push_back(std::move(altText));
        Fixture f(std::move(document), QUrl::fromLocalFile(dir.filePath("doc.md")));
        // Decoding ends at its own time, so this is polled. The events after it deliver the
        // result, and the layout is settled again because the picture has changed its block's
        // height.
        QTRY_VERIFY_WITH_TIMEOUT(f.images.waitForDone(0), 5000);
        QCoreApplication::processEvents();
        f.view().settleGeometry();

        // The browser keeps its text; the elements are its viewport's.
        QAccessibleInterface* browser = QAccessible::queryAccessibleInterface(&f.view());
        QVERIFY(browser && browser->textInterface());
        QAccessibleInterface* viewport = QAccessible::queryAccessibleInterface(f.view().viewport());
        QVERIFY(browser->indexOfChild(viewport) >= 0);
        QCOMPARE(viewport->childCount(), 4);
        // Accessibility rectangles are in screen coordinates, so a document area is first moved by
        // the scroll and then mapped from the viewport.
        const auto global = [&](QRectF area) {
            area.translate(0, -f.view().verticalScrollBar()->value());
            return QRect(f.view().viewport()->mapToGlobal(area.toAlignedRect().topLeft()),
                         area.toAlignedRect().size());
        };

        QAccessibleInterface* heading = viewport->child(0);
        QCOMPARE(heading->role(), QAccessible::Heading);
        QCOMPARE(heading->text(QAccessible::Name), QString("Title"));
        QCOMPARE(heading->text(QAccessible::Description), QString("Heading level 2"));
        QCOMPARE(heading->text(QAccessible::Value), QString("2"));
        QVERIFY(!heading->rect().isEmpty());
        QVERIFY(global(*f.view().blockFrame(1)).contains(heading->rect()));
        QCOMPARE(heading->parent(), viewport);

        // Each row gives the child's index, its label, its state and its block id. The label names
        // what pressing the box would do, so an open task reads "Mark task complete".
        const std::vector<std::tuple<int, QString, bool, std::uint64_t>> tasks{
            {1, "Mark task complete", false, 2}, {2, "Mark task incomplete", true, 3}};
        for (const auto& [index, label, checked, id] : tasks) {
            QAccessibleInterface* box = viewport->child(index);
            QCOMPARE(box->role(), QAccessible::CheckBox);
            QCOMPARE(box->text(QAccessible::Name), label);
            QVERIFY(box->state().checkable);
            QCOMPARE(bool(box->state().checked), checked);
            QCOMPARE(box->rect(), global(*f.view().taskBoxRect(id)));
            // Looking up the box's centre has to give the same interface as asking by index, so
            // pointing and stepping through agree.
            QCOMPARE(viewport->childAt(box->rect().center().x(), box->rect().center().y()), box);
            QCOMPARE(viewport->indexOfChild(box), index);
        }
        QAccessibleActionInterface* actions = viewport->child(1)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        f.document.core->planCommandScript.then(FfiEditPlan{});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(f.document.core->planCommandCalls.size(), std::size_t(1));
        // The open task is block 2, which starts at 9, just after the heading's line.
        QCOMPARE(f.document.core->planCommandCalls[0].offset, std::uint64_t(9));

        QAccessibleInterface* picture = viewport->child(3);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QCOMPARE(picture->text(QAccessible::Name), QString("box.png"));
        QCOMPARE(picture->text(QAccessible::Description), QString("a green box"));
        // The picture is 40 pixels high and is not shrunk, as it fits the column.
        QVERIFY(picture->rect().height() >= 40);
        QVERIFY(global(*f.view().blockFrame(4)).contains(picture->rect()));
        QVERIFY(!picture->actionInterface());
    }

    // A heading over two lines is named on one line. When a block goes, the
    // interfaces of its elements are unregistered; the others stay.
    void accessibleElementsFollowTheBlocks() {
        const QString text = "Line one\nLine two\n===\n\n- [ ] task\n\n## Kept\n";
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document =
            documentOf(text, {block(1, 0, 22, Kind::heading{1}),
                              block(2, 23, 34, Kind::listItem{false, "-", 0, true, 1, false}),
                              block(3, 35, std::uint64_t(text.size()), Kind::heading{2})});
        document.core->onRevision = [revision] { return *revision; };
        document.content->markup.push_back(
            quillet::app::testing::markupOf(1, "Line one\nLine two"));
        document.content->markup.push_back(quillet::app::testing::markupOf(3, "Kept"));
        Fixture f(std::move(document));
        QAccessibleInterface* viewport = QAccessible::queryAccessibleInterface(f.view().viewport());
        QCOMPARE(viewport->childCount(), 3);
        QCOMPARE(viewport->child(0)->text(QAccessible::Name), QString("Line one Line two"));
        // The ids are taken while all three elements exist; they are what an assistive tool would
        // go on holding after the edit.
        const QAccessible::Id task = QAccessible::uniqueId(viewport->child(1));
        const QAccessible::Id kept = QAccessible::uniqueId(viewport->child(2));

        // Removes the task's block and leaves the others with their ids and ranges, so the heading
        // after it is the same element at a new index.
        f.document.content->blocks.erase(f.document.content->blocks.begin() + 1);
        ++*revision;
        f.tab->syncAfterEdit();
        f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
        QCoreApplication::processEvents();
        QCOMPARE(viewport->childCount(), 2);
        QVERIFY(!QAccessible::accessibleInterface(task));
        // The kept heading has moved from index 2 to 1, yet its id still leads to the same
        // interface object.
        QCOMPARE(QAccessible::accessibleInterface(kept), viewport->child(1));
        QCOMPARE(viewport->indexOfChild(viewport->child(1)), 1);
    }

    void imagesShowOrTellWhyNot_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        // An empty second value means the picture itself is expected and no text in its place.
        QTest::newRow("a real png") << "good.png"
                                    << "";
        QTest::newRow("a missing file") << "none.png"
                                        << "Missing image";
        QTest::newRow("garbage bytes") << "bad.png"
                                       << "Image can’t be displayed";
        QTest::newRow("a remote image") << "https://host/x.png"
                                        << "Remote image not loaded";
    }
    void imagesShowOrTellWhyNot() {
        QFETCH(QString, file);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(dir.filePath("good.png"), "PNG");
        QFile bad(dir.filePath("bad.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The bytes begin like an image header but hold no image, so the decoder is tried and has
        // to fail.
        bad.write("GIF89a? no");
        bad.close();

        const QString text = "![pic](" + file + ")\n";
        FakeDocument document = documentOf(text, {block(1, 0, std::uint64_t(text.size()))});
        // The core hands over the image's destination and the file it names.
        FfiBlockMarkup picture = quillet::app::testing::markupOf(1, "pic");
        // The third value is the local file the destination names; a remote address has none.
        picture.runs[0].image = quillet::api::FfiImageTarget{
            file.toStdString(),
            {},
            file.startsWith("https") ? std::nullopt : std::optional(file.toStdString()),
            false};
        document.content->markup.push_back(std::move(picture));
        Fixture f(std::move(document), QUrl::fromLocalFile(dir.filePath("doc.md")));
        QTRY_VERIFY_WITH_TIMEOUT(f.images.waitForDone(0), 5000);
        QCoreApplication::processEvents();
        // A picture in a text document is a fragment with an image format, so all fragments are
        // searched for one.
        const bool hasImage = [&] {
            for (QTextBlock b = f.view().document()->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().isImageFormat()) {
                        return true;
                    }
                }
            }
            return false;
        }();
        QCOMPARE(hasImage, shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(f.shownTexts(), QStringList{shown});
        }
        // Files that exist are decoded once, the broken one included. A missing file and a remote
        // address never reach the decoder.
        QCOMPARE(f.images.decodeCount(), file.startsWith("https") || file == "none.png" ? 0 : 1);
        // Nothing outside the document is ever loaded by the view itself.
        QVERIFY(!f.view()
                     .document()
                     ->resource(QTextDocument::ImageResource, QUrl("https://host/x.png"))
                     .isValid());
        // Even a file that can be read is refused when asked for through the text document;
        // pictures come in through the loader alone.
        QVERIFY(!f.view()
                     .document()
                     ->resource(QTextDocument::ImageResource,
                                QUrl::fromLocalFile(dir.filePath("good.png")))
                     .isValid());
    }

    void anotherTabGetsAFreshView() {
        Fixture f(paragraphs(3));
        // The pointer turns null when the view is deleted, which is how the test tells a new view
        // from a kept one.
        QPointer<PreviewView> first = &f.view();
        // Showing the tab that is already shown must keep the view, and with it the reader's
        // place.
        f.pane.showTab(f.tab.get());
        QCOMPARE(f.pane.view(), first.data());
        auto other = std::make_unique<DocumentTab>(QUrl::fromLocalFile("/w/b.md"), f.document.core,
                                                   false, f.scheduler);
        f.pane.showTab(other.get());
        QVERIFY(!first);
        QVERIFY(f.pane.view());
        // The pane has to notice that its tab is gone and drop the view, which would otherwise
        // point at a dead tab.
        other.reset();
        QVERIFY(!f.pane.view());
    }

    void paintingSurvivesScrollingAndReloadsOfALongList() {
        // Reloads rewrite items between paints, so the frames painted from
        // may be older than the text; a fixed seed keeps any failure repeatable.
        auto revision = std::make_shared<std::uint64_t>(1);
        FakeDocument document;
        // Writes a list of the given length with one item in capitals; -1 matches no index, so
        // none is changed.
        const auto writeItems = [&](int count, int changed) {
            document.content->text.clear();
            document.content->blocks.clear();
            for (int i = 0; i < count; ++i) {
                const QString word = i == changed ? "ITEM" : "item";
                const QString line = QString("- %1 %2").arg(word).arg(i, 4, 10, QChar('0'));
                const auto start = std::uint64_t(document.content->text.size());
                document.content->text += line + '\n';
                document.content->blocks.push_back(block(
                    std::uint64_t(i), start, start + std::uint64_t(line.size()),
                    Kind::listItem{
                        i % 3 == 0, QString("%1.").arg(i + 1).toStdString(), std::uint8_t(i % 4),
                        i % 5 == 0 ? std::optional(i % 2 == 0) : std::nullopt, 1, false}));
            }
            ++*revision;
        };
        document.core->onRevision = [revision] { return *revision; };
        writeItems(800, -1);
        Fixture f(document);
        std::mt19937 random(57);
        for (int step = 0; step < 200; ++step) {
            QScrollBar* bar = f.view().verticalScrollBar();
            switch (random() % 4) {
            case 0:
                // The 1 keeps the divisor above zero when there is nothing to scroll, and lets the
                // maximum itself be picked.
                bar->setValue(int(random() % std::uint32_t(bar->maximum() + 1)));
                break;
            case 1:
                // The length is 200 to 799 and the changed index 0 to 199, so the changed item is
                // always in the list.
                writeItems(int(200 + random() % 600), int(random() % 200));
                f.tab->syncAfterEdit();
                f.scheduler.advance(quillet::app::PreviewViewModel::reloadDelay);
                break;
            case 2:
                f.pane.resize(int(200 + random() % 700), int(200 + random() % 400));
                break;
            default:
                // Queued events are let through in about one step of four, so in the others the
                // paint below may run before the view has caught up.
                QCoreApplication::processEvents();
            }
            // A repaint is immediate and doesn't wait for queued events. Getting through all the
            // steps is most of the test.
            f.view().viewport()->repaint();
        }
        QVERIFY(!f.shownTexts().isEmpty());
    }

    void followingALinkMayReplaceTheViewClicked() {
        // Opening the linked note shows its tab in the pane, in place of the
        // view that took the click.
        const QString text = "See Ideas.";
        FakeDocument document = documentOf(text, {block(0, 0, std::uint64_t(text.size()))});
        FfiInlineRun link{"Ideas", false, false, false, false, {}, {}, {}};
        link.link = "file:///w/Ideas.md";
        // The visible text is split into three runs, and only the middle one, "Ideas", carries the
        // link.
        document.content->markup = {
            FfiBlockMarkup{0,
                           0,
                           std::uint64_t(text.size()),
                           {FfiInlineRun{"See ", false, false, false, false, {}, {}, {}}, link,
                            FfiInlineRun{".", false, false, false, false, {}, {}, {}}},
                           {},
                           {},
                           {},
                           text.toStdString(),
                           0}};
        std::unique_ptr<DocumentTab> ideas;
        PreviewPane* pane = nullptr;
        QStringList opened;
        PreviewLinkActions links;
        // The callback has to exist before the fixture, but the pane and second tab come after it.
        // It holds them by reference, and both are set before the click.
        links.openDocument = [&](const QUrl& url) {
            opened << url.toString();
            pane->showTab(ideas.get());
        };
        Fixture f(document, QUrl::fromLocalFile("/w/a.md"), links);
        pane = &f.pane;
        ideas = std::make_unique<DocumentTab>(QUrl::fromLocalFile("/w/Ideas.md"), f.document.core,
                                              false, f.scheduler);
        QPointer<PreviewView> clicked = &f.view();
        QTextCursor cursor = f.view().document()->find("Ideas");
        QVERIFY(!cursor.isNull());
        // Two letters into "Ideas" lies well inside the link, so the click doesn't depend on how
        // its edges are treated.
        cursor.setPosition(cursor.selectionStart() + 2);
        const QPoint point = f.view().cursorRect(cursor).center();
        QTest::mouseClick(f.view().viewport(), Qt::LeftButton, {}, point);
        // Never inside the click: the view clicked is still in its handler.
        QVERIFY(opened.isEmpty());
        // Following the link is put off with no delay, so moving the clock by nothing is enough to
        // run it, now outside the click's handler.
        f.scheduler.advance(0ms);
        QCOMPARE(opened, QStringList{"file:///w/Ideas.md"});
        // Showing the other tab has deleted the clicked view, which is why the link could not be
        // followed while that view was still handling the mouse.
        QVERIFY(!clicked);
        QCOMPARE(f.pane.view()->model().tab().url(), QUrl::fromLocalFile("/w/Ideas.md"));
    }
};

QTEST_MAIN(PreviewViewTest)
#include "preview_view_test.moc"
