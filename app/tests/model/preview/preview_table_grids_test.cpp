#include "editor/EditorCommands.h"
#include "preview/PreviewSelection.h"
#include "preview_builder_fixture.h"

#include <QMimeData>
#include <QPainter>
#include <QTextDocumentFragment>

using quillet::app::PreviewSelection;

class PreviewTableGridsTest : public QObject {
    Q_OBJECT
private slots:
    void tableGetsTheColumnsOfItsLongestRow() {
        FfiTableMarkup table{{FfiAlignment::left, FfiAlignment::right},
                             {{run("a")}, {run("b")}},
                             {{{run("1")}, {run("2")}, {run("3")}}, {{run("x")}}},
                             0,
                             0};
        PreviewBlock block = blockOf(1, Kind::table{table.alignments}, "| a | b |");
        block.table = table;
        Built built;
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), block,
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        QTextTable* grid = built.builder.table(1);
        QVERIFY(grid);
        QCOMPARE(grid->columns(), 3);
        QCOMPARE(rowCount(built, 1), 3);
        QCOMPARE(cellAt(built, 1, 1, 2).block().text(), QString("3"));
        QCOMPARE(cellAt(built, 1, 2, 1).block().text(), QString());
        QCOMPARE(cellAt(built, 1, 1, 1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
        QCOMPARE(cellAt(built, 1, 1, 2).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
        QCOMPARE(cellAt(built, 1, 0, 0).charFormat().fontWeight(), int(QFont::DemiBold));
        QCOMPARE(built.textBlock(2).text(), QString("after"));
    }

    // A key in a cell changes one cell of one row: only that cell is written
    // again (the others keep their text blocks, marked here), the blocks
    // after the grid keep their place, and the natural width follows the
    // longer cell. Another row count writes the grid anew. A table past the
    // limits is typed into alike, and a new count of the rows it leaves out
    // writes that count alone.
    void aKeyInACellWritesOnlyThatCell_data() {
        QTest::addColumn<int>("omittedRows");
        QTest::addColumn<int>("omittedColumns");
        QTest::newRow("whole") << 0 << 0;
        QTest::newRow("rows left out") << 4000 << 0;
        QTest::newRow("columns left out") << 0 << 3;
        QTest::newRow("both") << 1 << 2;
    }
    void aKeyInACellWritesOnlyThatCell() {
        QFETCH(int, omittedRows);
        QFETCH(int, omittedColumns);
        const auto tableOf = [&](const std::string& lastCell, int rows) {
            FfiTableMarkup table{{FfiAlignment::left, FfiAlignment::right},
                                 {{run("year")}, {run("place")}},
                                 {},
                                 std::uint64_t(omittedRows),
                                 std::uint64_t(omittedColumns)};
            for (int row = 0; row < rows; ++row) {
                table.rows.push_back(
                    {{run(std::to_string(1800 + row))},
                     {run(row + 1 == rows ? lastCell : "mill " + std::to_string(row))}});
            }
            PreviewBlock block = blockOf(1, Kind::table{table.alignments}, "| year | place |");
            block.table = table;
            return block;
        };
        Built built;
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), tableOf("mill", 3),
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        const auto everyCell = [&](const std::function<void(QTextBlock)>& check) {
            for (const QTextTable* grid : built.builder.grids(1)) {
                for (int row = 0; row < grid->rows(); ++row) {
                    for (int column = 0; column < grid->columns(); ++column) {
                        check(grid->cellAt(row, column).firstCursorPosition().block());
                    }
                }
            }
        };
        everyCell([](QTextBlock cell) { cell.setUserState(7); });
        const double narrow = built.builder.blocks()[1].naturalWidth;

        PreviewBlock typed = tableOf("mill by the long road", 3);
        typed.raw += "x";
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), typed,
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        // The last row's place: row 3, the header being row 0.
        constexpr int perGrid = int(PreviewDocumentBuilder::rowsPerGrid);
        const QTextBlock typedCell = built.builder.grids(1)[3 / perGrid]
                                         ->cellAt(3 % perGrid, 1)
                                         .firstCursorPosition()
                                         .block();
        QCOMPARE(typedCell.text(), QString("mill by the long road"));
        QCOMPARE(typedCell.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        everyCell([](QTextBlock cell) { QCOMPARE(cell.userState(), 7); });
        QCOMPARE(
            built.builder.table(1)->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(),
            int(QFont::DemiBold));
        QCOMPARE(built.builder.blocks()[1].block, typed);
        QVERIFY(built.builder.blocks()[1].naturalWidth > narrow);
        QCOMPARE(built.textBlock(2).text(), QString("after"));
        QCOMPARE(built.builder.indexAtPosition(built.textBlock(2).position()),
                 std::optional<std::size_t>(2));

        // What a fresh build of the same blocks shows.
        Built fresh;
        fresh.builder.update({blockOf(0, Kind::paragraph{}, "before"), typed,
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        QCOMPARE(built.shape(), fresh.shape());
        QCOMPARE(built.builder.blocks()[1].naturalWidth, fresh.builder.blocks()[1].naturalWidth);

        if (omittedRows > 0) {
            PreviewBlock more = typed;
            more.table->omittedRows += 1;
            built.builder.update({blockOf(0, Kind::paragraph{}, "before"), more,
                                  blockOf(2, Kind::paragraph{}, "after")},
                                 {});
            const QTextTable* last = built.builder.grids(1).back();
            QCOMPARE(last->cellAt(last->rows() - 1, 0).firstCursorPosition().block().text(),
                     QStringLiteral("… %1 more rows").arg(omittedRows + 1));
            QCOMPARE(built.builder.table(1)->cellAt(1, 0).firstCursorPosition().block().userState(),
                     7);
            Built again;
            again.builder.update({blockOf(0, Kind::paragraph{}, "before"), more,
                                  blockOf(2, Kind::paragraph{}, "after")},
                                 {});
            QCOMPARE(built.shape(), again.shape());
        }

        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), tableOf("mill", 4),
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        int rows = 0;
        for (const QTextTable* grid : built.builder.grids(1)) {
            rows += grid->rows();
        }
        QCOMPARE(rows, omittedRows > 0 ? 6 : 5);
        QCOMPARE(built.textBlock(2).text(), QString("after"));
    }

    // Past the limits, the table says what it leaves out: a last column of
    // "…" and a last row with the count of the rows left out.
    void aCutTableSaysWhatIsLeftOut() {
        FfiTableMarkup table{{}, {{run("a")}, {run("b")}}, {{{run("1")}, {run("2")}}}, 200, 6};
        PreviewBlock block = blockOf(1, Kind::table{{}}, "| a | b |");
        block.table = table;
        Built built;
        built.builder.update({block}, {});
        QTextTable* grid = built.builder.table(0);
        QVERIFY(grid);
        QCOMPARE(grid->columns(), 3);
        QCOMPARE(rowCount(built, 0), 3);
        const auto text = [&](int row, int column) {
            return cellAt(built, 0, row, column).block().text();
        };
        QCOMPARE(text(0, 2), QStringLiteral("…"));
        QCOMPARE(text(1, 2), QStringLiteral("…"));
        QCOMPARE(text(2, 0), QStringLiteral("… 200 more rows"));
        QVERIFY(cellAt(built, 0, 2, 0).charFormat().fontItalic());

        // One row left out, no column.
        PreviewBlock one = blockOf(2, Kind::table{{}}, "| a |");
        one.table = FfiTableMarkup{{}, {{run("a")}}, {{{run("1")}}, {{run("2")}}}, 1, 0};
        built.builder.update({block, one}, {});
        QCOMPARE(rowCount(built, 1), 4);
        QCOMPARE(built.builder.table(1)->columns(), 1);
        QCOMPARE(cellAt(built, 1, 3, 0).block().text(), QStringLiteral("… 1 more row"));
    }

    // Wide: eight cells of a few words, far past a 300-pixel column. Narrow:
    // one short row, well inside it.
    static PreviewBlock tableBlock(std::uint64_t id, bool wide) {
        FfiTableMarkup table;
        const int columns = wide ? 8 : 2;
        for (int c = 0; c < columns; ++c) {
            table.header.push_back({run(wide ? "header number " + std::to_string(c) : "h", true)});
        }
        table.rows.push_back({});
        for (int c = 0; c < columns; ++c) {
            table.rows.back().push_back({run(wide ? "column one cell" : "c")});
        }
        PreviewBlock block = blockOf(id, Kind::table{{}}, "| h |");
        block.table = table;
        return block;
    }

    void wideTablesKeepTheirNaturalWidth() {
        Built built;
        built.document.setTextWidth(300);
        built.builder.setColumnTextWidth(300);
        built.builder.update(
            {tableBlock(1, true), tableBlock(2, false), blockOf(3, Kind::paragraph{}, "after")},
            {});
        auto& layout = *built.document.documentLayout();
        layout.blockBoundingRect(built.document.lastBlock());

        QTextTable* wide = built.builder.table(0);
        const double natural = built.builder.blocks()[0].naturalWidth;
        QVERIFY(natural > 8 * 100);
        QCOMPARE(wide->format().width(), QTextLength(QTextLength::FixedLength, natural));
        QCOMPARE(built.builder.tableOverflow(0), natural - 300);
        // No cell breaks a word or wraps at all, and the layout takes the
        // width asked for.
        for (int row = 0; row < wide->rows(); ++row) {
            for (int column = 0; column < wide->columns(); ++column) {
                const QTextBlock cell = wide->cellAt(row, column).firstCursorPosition().block();
                QCOMPARE(cell.layout()->lineCount(), 1);
            }
        }
        QVERIFY(qAbs(layout.frameBoundingRect(wide).width() - natural) < 1);

        // A narrow table spans the column as ever and has nothing to scroll.
        QTextTable* narrow = built.builder.table(1);
        QCOMPARE(narrow->format().width(), QTextLength(QTextLength::FixedLength, 300));
        QCOMPARE(built.builder.tableOverflow(1), 0.0);
        QCOMPARE(layout.frameBoundingRect(narrow).width(), 300.0);
        QCOMPARE(built.builder.tableOverflow(2), 0.0);

        // A column wide enough turns the wide table into one that spans it,
        // and a narrower one back.
        built.builder.setColumnTextWidth(2000);
        QCOMPARE(wide->format().width(), QTextLength(QTextLength::FixedLength, 2000));
        QCOMPARE(built.builder.tableOverflow(0), 0.0);
        built.builder.setColumnTextWidth(300);
        QCOMPARE(wide->format().width(), QTextLength(QTextLength::FixedLength, natural));
    }

    // A long table is drawn as grids of a few rows, stacked as one table:
    // the same column widths in each, no space between them, the rows in
    // order, the header in the first alone.
    void aLongTableIsDrawnAsGridsThatLineUp() {
        Built built;
        built.document.setTextWidth(500);
        built.builder.setColumnTextWidth(500);
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), longTable(1, 40, "mill"),
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        auto& layout = *built.document.documentLayout();
        layout.documentSize();
        const std::vector<QTextTable*> grids = built.builder.grids(1);
        constexpr int perGrid = int(PreviewDocumentBuilder::rowsPerGrid);
        const int lastRows = 41 - (41 - 1) / perGrid * perGrid;
        QCOMPARE(grids.size(), std::size_t((41 + perGrid - 1) / perGrid));
        QCOMPARE(grids[0]->rows(), perGrid);
        QCOMPARE(grids.back()->rows(), lastRows);
        QCOMPARE(grids[0]->format().headerRowCount(), 1);
        QCOMPARE(grids[1]->format().headerRowCount(), 0);
        QCOMPARE(grids[1]->cellAt(0, 0).firstCursorPosition().block().text(),
                 QString::number(1800 + perGrid - 1));
        QCOMPARE(grids.back()->cellAt(lastRows - 1, 1).firstCursorPosition().block().text(),
                 QString("mill"));
        for (std::size_t k = 0; k < grids.size(); ++k) {
            QCOMPARE(grids[k]->format().columnWidthConstraints(),
                     grids[0]->format().columnWidthConstraints());
            QCOMPARE(layout.frameBoundingRect(grids[k]).width(), 500.0);
            // Rows a grid apart stand a row apart (to the layout's rounding
            // of a grid's height).
            if (k > 0) {
                const double pitch = cellTop(built, *grids[1], 1) - cellTop(built, *grids[1], 0);
                const double across = cellTop(built, *grids[k], 0) -
                                      cellTop(built, *grids[k - 1], grids[k - 1]->rows() - 1);
                QVERIFY2(qAbs(across - pitch) < 0.5, qPrintable(QString::number(across)));
            }
            // The cells of a column start at one x in every grid.
            for (int column = 0; column < 2; ++column) {
                QCOMPARE(cellLeft(built, *grids[k], 0, column),
                         cellLeft(built, *grids[0], 0, column));
            }
        }
        QCOMPARE(grids[0]->format().topMargin(), previewMetrics::tablePadding);
        QCOMPARE(grids[1]->format().topMargin(), 0.0);
        QCOMPARE(grids[1]->format().bottomMargin(), 0.0);
        QCOMPARE(grids.back()->format().bottomMargin(),
                 previewMetrics::tablePadding + previewMetrics::blockSpacing);
        // A position in a later grid is the table's; the paragraph after it
        // stands where a fresh build has it.
        QCOMPARE(built.builder.indexAtPosition(grids[2]->cellAt(perGrid - 1, 1).firstPosition()),
                 std::optional<std::size_t>(1));
        QCOMPARE(built.textBlock(2).text(), QString("after"));
        Built tall;
        tall.document.setTextWidth(500);
        tall.builder.setColumnTextWidth(500);
        tall.builder.update({blockOf(0, Kind::paragraph{}, "before"), longTable(1, 40, "mill"),
                             blockOf(2, Kind::paragraph{}, "after")},
                            {});
        QCOMPARE(layout.blockBoundingRect(built.textBlock(2)).top(),
                 tall.document.documentLayout()->blockBoundingRect(tall.textBlock(2)).top());
    }

    // The rule under a header is one line of one colour in every table, one
    // of the header alone too.
    void everyHeaderRuleIsOneLineOfOneColour() {
        Built built;
        built.document.setTextWidth(500);
        built.builder.setColumnTextWidth(500);
        built.builder.update(
            {blockOf(0, Kind::paragraph{}, "before"), longTable(1, 3, "mill"), longTable(2, 0, "")},
            {});
        QAbstractTextDocumentLayout& layout = *built.document.documentLayout();
        const QRectF last = layout.frameBoundingRect(built.builder.grids(2).front());
        QImage page(500, int(std::ceil(last.bottom())), QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            built.document.drawContents(&painter);
        }
        // Down the first column's right padding, where no text is drawn.
        const auto ruleRows = [&](std::size_t index) {
            const QRectF grid = layout.frameBoundingRect(built.builder.grids(index).front());
            const int x = int(grid.left() + built.builder.blocks()[index].columnWidths[0]) - 4;
            QList<QRgb> rows;
            for (int y = int(grid.top()); y < int(grid.bottom()); ++y) {
                if (page.pixel(x, y) != qRgb(255, 255, 255)) {
                    rows << page.pixel(x, y);
                }
            }
            return rows;
        };
        const QList<QRgb> underHeader = ruleRows(1);
        QCOMPARE(underHeader.size(), 1);
        QCOMPARE(ruleRows(2), underHeader);
    }

    // A copy of rows of several grids is read back by a paste (into the
    // editor) as one table per table, the header first when it was taken; a copy within one grid
    // is the text view's own.
    void aCopyOfRowsPastesAsOneTablePerTable() {
        Built built;
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), longTable(1, 40, "mill"),
                              longTable(2, 3, "last"), blockOf(3, Kind::paragraph{}, "after")},
                             {});
        const auto at = [&](std::size_t index, int row, int column) {
            return cellAt(built, index, row, column).position();
        };
        // A table's rows from `first` to `last` (the header being row 0) as
        // a paste writes them.
        const auto rows = [](int first, int last, const std::string& lastCell, int count) {
            std::string markdown;
            for (int row = first; row <= last; ++row) {
                markdown += row == 0 ? "| year | place |"
                            : row == count
                                ? "| " + std::to_string(1799 + row) + " | " + lastCell + " |"
                                : "| " + std::to_string(1799 + row) + " | mill " +
                                      std::to_string(row - 1) + " |";
                markdown += row == first ? "\n| --- | --- |\n" : "\n";
            }
            return markdown;
        };
        const int before = built.textBlock(0).position();
        const int after = built.textBlock(3).position();
        // Both ends of a selection out of the tables, or in grids of one
        // frame of grids (a selection into a frame takes it whole).
        const int rowsEnd = at(1, 31, 1) + 2;
        const struct {
            const char* name;
            int from;
            int to;
            std::string markdown;
        } cases[] = {
            {"two tables between paragraphs", before + 2, after + 2,
             "fore\n\n" + rows(0, 40, "mill", 40) + "\n" + rows(0, 3, "last", 3) + "\naf\n"},
            {"rows inside a table", at(1, 4, 0), rowsEnd, rows(4, 31, "mill", 40)},
        };
        for (const auto& copy : cases) {
            QTextCursor selection(&built.document);
            selection.setPosition(copy.from);
            selection.setPosition(copy.to, QTextCursor::KeepAnchor);
            const std::unique_ptr<QMimeData> data =
                built.builder.copiedSelection(PreviewSelection::of(selection));
            QVERIFY2(data, copy.name);
            QCOMPARE(quillet::app::EditorCommands::richPasteMarkdown(*data).value_or(
                         QStringLiteral("none")),
                     QString::fromStdString(copy.markdown));
        }
        // The text has a line per cell, and none between the grids.
        const std::unique_ptr<QMimeData> text =
            built.builder.copiedSelection({.anchor = at(1, 4, 0), .reach = at(1, 6, 1) + 1});
        QVERIFY(text);
        QCOMPARE(text->text().trimmed().split('\n'),
                 QStringList({"1803", "mill 3", "1804", "mill 4", "1805", "mill 5"}));
        QTextCursor inOneGrid(&built.document);
        inOneGrid.setPosition(at(1, 2, 0));
        inOneGrid.setPosition(at(1, 3, 1) + 1, QTextCursor::KeepAnchor);
        QVERIFY(!built.builder.copiedSelection(PreviewSelection::of(inOneGrid)));
    }

    // A selection with one end in a long table's row and the other out of
    // its grid takes whole rows from there, as far as the row of that end
    // (not the grid or group of grids a cursor would take whole), in either
    // direction; its cursors select those rows alone, and its copy holds
    // them.
    void aSelectionIntoALongTableEndsAtTheRowOfItsEnd() {
        Built built;
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), longTable(1, 40, "mill"),
                              blockOf(2, Kind::paragraph{}, "after"), longTable(3, 3, "last")},
                             {});
        const auto at = [&](int row, int column) {
            return cellAt(built, 1, row, column).position();
        };
        const int before = built.textBlock(0).position();
        const int after = built.textBlock(2).position();
        // The next table's rows 0 to 2: its third in a frame of grids.
        const int nextTable = cellAt(built, 3, 2, 0).position();
        const QString nextRows = "| year | place |\n| --- | --- |\n| 1800 | mill 0 |\n"
                                 "| 1801 | mill 1 |\n";
        // The table's rows from `first` to `last` as a paste writes them.
        const auto rows = [](int first, int last) {
            QString markdown;
            for (int row = first; row <= last; ++row) {
                markdown += row == 0    ? QString("| year | place |")
                            : row == 40 ? QString("| 1839 | mill |")
                                        : QString("| %1 | mill %2 |").arg(1799 + row).arg(row - 1);
                markdown += row == first ? "\n| --- | --- |\n" : "\n";
            }
            return markdown;
        };
        const struct {
            const char* name;
            int anchor;
            int reach;
            int firstRow;
            int lastRow;
            QString markdown;
            // The rows of the next table selected ({-1, -1}: none).
            std::pair<int, int> nextSelected = {-1, -1};
        } cases[] = {
            {"from a paragraph into a row", before + 2, at(20, 1) + 1, 0, 20,
             "fore\n\n" + rows(0, 20)},
            {"from a paragraph into the header", before + 2, at(0, 1), 0, 0,
             "fore\n\n" + rows(0, 0)},
            {"from below up into a row", after + 2, at(21, 0) + 1, 21, 40, rows(21, 40) + "\naf\n"},
            {"from a row up out of the table", at(37, 1) + 1, before + 2, 0, 37,
             "fore\n\n" + rows(0, 37)},
            {"from a row into another group's", at(5, 1), at(36, 0), 5, 36, rows(5, 36)},
            {"from a row into the next table's",
             at(30, 0) + 1,
             nextTable + 1,
             30,
             40,
             rows(30, 40) + "\nafter\n\n" + nextRows,
             {0, 2}},
        };
        for (const auto& selected : cases) {
            const PreviewSelection selection{.anchor = selected.anchor, .reach = selected.reach};
            QVERIFY2(!selection.heldByCursor(built.document), selected.name);
            const auto [start, end] = selection.stretch(built.document);
            const std::vector<QTextCursor> cursors = selection.cursors(built.document);
            QVERIFY2(!cursors.empty(), selected.name);
            // Each cursor holds what it was given: nothing past the ends.
            for (const QTextCursor& cursor : cursors) {
                QVERIFY2(start <= cursor.selectionStart() && cursor.selectionEnd() <= end,
                         selected.name);
            }
            QCOMPARE(selectedRows(built, cursors),
                     (std::pair{selected.firstRow, selected.lastRow}));
            QCOMPARE(selectedRows(built, cursors, 3), selected.nextSelected);
            const std::unique_ptr<QMimeData> data = built.builder.copiedSelection(selection);
            QVERIFY2(data, selected.name);
            QCOMPARE(quillet::app::EditorCommands::richPasteMarkdown(*data).value_or("none"),
                     selected.markdown);
        }
        // Within one grid, or out of the table, a cursor holds it as placed.
        for (const auto& [anchor, reach] : {std::pair{at(2, 0), at(3, 1)}, {before, after + 2}}) {
            const PreviewSelection held{.anchor = anchor, .reach = reach};
            QVERIFY(held.heldByCursor(built.document));
            const std::vector<QTextCursor> cursors = held.cursors(built.document);
            QCOMPARE(cursors.size(), std::size_t(1));
            QCOMPARE(cursors[0].anchor(), anchor);
            QCOMPARE(cursors[0].position(), reach);
        }
    }

    // A key in a cell lays out the grid of its row alone while every cell
    // still fits its column. One that outgrows its column gives its own grid
    // the new widths at once, and the others as they come in sight: no row
    // moves meanwhile, and in the end the table is a fresh build's.
    void aKeyInACellLaysOutItsGridAlone() {
        Built built;
        built.document.setTextWidth(500);
        built.builder.setColumnTextWidth(500);
        const auto blocks = [](const std::string& lastCell) {
            return std::vector{blockOf(0, Kind::paragraph{}, "before"), longTable(1, 60, lastCell),
                               blockOf(2, Kind::paragraph{}, "after")};
        };
        const auto show = [&](const std::string& lastCell) {
            built.builder.update(blocks(lastCell), {});
            built.document.documentLayout()->documentSize();
        };
        show("mill");
        const std::vector<QTextTable*> grids = built.builder.grids(1);
        const std::size_t count = grids.size();
        QVERIFY(count > 4);
        const auto forgetLines = [&] {
            for (QTextTable* grid : grids) {
                for (int row = 0; row < grid->rows(); ++row) {
                    for (int column = 0; column < 2; ++column) {
                        grid->cellAt(row, column)
                            .firstCursorPosition()
                            .block()
                            .layout()
                            ->clearLayout();
                    }
                }
            }
        };
        // Which grids were laid out again: those whose cells have lines.
        const auto laidOut = [&] {
            std::vector<bool> again;
            for (QTextTable* grid : grids) {
                again.push_back(
                    grid->cellAt(0, 0).firstCursorPosition().block().layout()->lineCount() > 0);
            }
            return again;
        };
        const auto only = [&](std::initializer_list<std::size_t> grid) {
            std::vector<bool> again(count, false);
            for (const std::size_t k : grid) {
                again[k] = true;
            }
            return again;
        };
        forgetLines();
        show("millx");
        QCOMPARE(laidOut(), only({count - 1}));
        QCOMPARE(built.builder.grids(1), grids);

        const std::vector<double> widths = built.builder.blocks()[1].columnWidths;
        const std::string outgrown =
            "mill by the long road that ran on past the mill and the river";
        forgetLines();
        show(outgrown);
        QCOMPARE(laidOut(), only({count - 1}));
        QVERIFY(built.builder.blocks()[1].columnWidths != widths);
        QVERIFY(grids[0]->format().columnWidthConstraints() !=
                grids[count - 1]->format().columnWidthConstraints());
        Built fresh;
        fresh.document.setTextWidth(500);
        fresh.builder.setColumnTextWidth(500);
        fresh.builder.update(blocks(outgrown), {});
        auto& layout = *built.document.documentLayout();
        auto& freshLayout = *fresh.document.documentLayout();
        const auto afterTop = [](const Built& b) {
            return b.document.documentLayout()->blockBoundingRect(b.textBlock(2)).top();
        };
        QCOMPARE(afterTop(built), afterTop(fresh));

        // Grids 1 and 2 come in sight.
        forgetLines();
        const QRectF second = layout.frameBoundingRect(grids[1]);
        const QRectF third = layout.frameBoundingRect(grids[2]);
        const QRectF fitted = built.builder.fitGridsIn(second.center().y(), third.center().y());
        QCOMPARE(fitted.top(), second.top());
        QCOMPARE(fitted.bottom(), third.bottom());
        layout.documentSize();
        QCOMPARE(laidOut(), only({1, 2}));
        QVERIFY(built.builder.fitGridsIn(second.center().y(), second.center().y()).isNull());
        QVERIFY(!built.builder.fitGridsIn(0, layout.documentSize().height()).isNull());
        const std::vector<QTextTable*> freshGrids = fresh.builder.grids(1);
        // (The typed column keeps room to grow, which a fresh build has not.)
        for (std::size_t k = 0; k < count; ++k) {
            QCOMPARE(grids[k]->format().width(), grids[count - 1]->format().width());
            QCOMPARE(grids[k]->format().columnWidthConstraints(),
                     grids[count - 1]->format().columnWidthConstraints());
            QCOMPARE(cellLeft(built, *grids[k], 0, 1), cellLeft(built, *grids[count - 1], 0, 1));
            QCOMPARE(layout.frameBoundingRect(grids[k]).top(),
                     freshLayout.frameBoundingRect(freshGrids[k]).top());
        }
        QCOMPARE(afterTop(built), afterTop(fresh));
    }

    // Past the column, a cell typed on past its column's width gives the
    // column room to grow: the next keys lay out their grid alone. A fresh
    // width of the column fits the columns to their cells again.
    void aWideTableColumnGrowsWithRoomToSpare() {
        Built built;
        built.document.setTextWidth(200);
        built.builder.setColumnTextWidth(200);
        std::string cell = "the road ran on past the mill";
        built.builder.update({longTable(1, 40, cell)}, {});
        const double natural = built.builder.blocks()[0].naturalWidth;
        QVERIFY(natural > 200);
        QCOMPARE(built.builder.blocks()[0].gridWidth, natural);
        built.builder.update({longTable(1, 40, cell += "x")}, {});
        const std::vector<double> roomy = built.builder.blocks()[0].columnWidths;
        QVERIFY(built.builder.blocks()[0].gridWidth >= built.builder.blocks()[0].naturalWidth + 64);
        QCOMPARE(built.builder.tableOverflow(0), built.builder.blocks()[0].gridWidth - 200);
        built.builder.update({longTable(1, 40, cell += "xxx")}, {});
        QCOMPARE(built.builder.blocks()[0].columnWidths, roomy);
        built.builder.setColumnTextWidth(190);
        QCOMPARE(built.builder.blocks()[0].gridWidth, built.builder.blocks()[0].naturalWidth);
    }

    // A wide table cut off at the column's edge: a key that widens a column
    // lays out the grids in sight again only where that shows (the column
    // starts in sight and either ends in sight or does not start its text
    // at its left edge); the others keep their widths until it would.
    void aWideTableGridTakesNewWidthsWhereTheyShow_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<double>("shownRight");
        QTest::addColumn<bool>("fitted");
        QTest::newRow("left-aligned column running out of sight")
            << int(FfiAlignment::left) << 200.0 << false;
        QTest::newRow("column starting out of sight") << int(FfiAlignment::right) << 20.0 << false;
        QTest::newRow("right-aligned column") << int(FfiAlignment::right) << 200.0 << true;
        QTest::newRow("centred column") << int(FfiAlignment::center) << 200.0 << true;
        QTest::newRow("table scrolled to its end") << int(FfiAlignment::left) << 5000.0 << true;
    }
    void aWideTableGridTakesNewWidthsWhereTheyShow() {
        QFETCH(int, alignment);
        QFETCH(double, shownRight);
        QFETCH(bool, fitted);
        Built built;
        built.document.setTextWidth(200);
        built.builder.setColumnTextWidth(200);
        std::string cell = "the road ran on past the mill";
        const auto place = FfiAlignment(alignment);
        built.builder.update({longTable(1, 12, cell, place)}, {});
        built.builder.update({longTable(1, 12, cell + "x", place)}, {});
        auto& layout = *built.document.documentLayout();
        const std::vector<QTextTable*> grids = built.builder.grids(0);
        const QList<QTextLength> before = grids[0]->format().columnWidthConstraints();
        QVERIFY(before != grids.back()->format().columnWidthConstraints());
        // The place column starts in sight.
        QVERIFY(cellLeft(built, *grids[1], 0, 1) < 200);

        const QRectF changed = built.builder.fitGridsIn(0, layout.documentSize().height(),
                                                        [&](std::size_t) { return shownRight; });
        QCOMPARE(!changed.isNull(), fitted);
        QCOMPARE(grids[0]->format().columnWidthConstraints() == before, !fitted);
        // A first column widened in sight shows in every grid.
        if (shownRight >= 200) {
            PreviewBlock wider = longTable(1, 12, cell + "x", place);
            PreviewTable::Row last = wider.table->row(wider.table->rows.size() - 1);
            last[0] = {run("the year the mill was built")};
            wider.table->rows.back() = std::make_shared<const PreviewTable::Row>(std::move(last));
            wider.raw += "y";
            built.builder.update({wider}, {});
            QVERIFY(!built.builder
                         .fitGridsIn(0, layout.documentSize().height(),
                                     [&](std::size_t) { return shownRight; })
                         .isNull());
            QCOMPARE(grids[0]->format().columnWidthConstraints().front(),
                     grids.back()->format().columnWidthConstraints().front());
        }
        // In the end every grid takes the widths.
        built.builder.fitGridsIn(0, layout.documentSize().height());
        for (const QTextTable* grid : grids) {
            QCOMPARE(grid->format().columnWidthConstraints(),
                     grids.back()->format().columnWidthConstraints());
        }
    }

private:
    // A table of a header and `rows` rows of a year and a place, the last
    // row's place `lastCell`.
    static PreviewBlock longTable(std::uint64_t id, int rows, const std::string& lastCell,
                                  FfiAlignment placeAlignment = FfiAlignment::left) {
        FfiTableMarkup table{
            {FfiAlignment::left, placeAlignment}, {{run("year")}, {run("place")}}, {}, 0, 0};
        for (int row = 0; row < rows; ++row) {
            table.rows.push_back(
                {{run(std::to_string(1800 + row))},
                 {run(row + 1 == rows ? lastCell : "mill " + std::to_string(row))}});
        }
        PreviewBlock block = blockOf(id, Kind::table{table.alignments}, "| year | place |");
        block.raw = QString::fromStdString(lastCell);
        block.table = table;
        return block;
    }

    // A table's cell by the table's row (the header being row 0), in the
    // grid that holds it.
    static QTextCursor cellAt(const Built& built, std::size_t index, int row, int column) {
        constexpr int perGrid = int(PreviewDocumentBuilder::rowsPerGrid);
        return built.builder.grids(index)[std::size_t(row / perGrid)]
            ->cellAt(row % perGrid, column)
            .firstCursorPosition();
    }

    // The first and last row of the table at `index` that the cursors select
    // whole (as a selection is painted: the cells of a cursor's cells, the
    // text between a cursor's ends), and that no other row is selected at all.
    static std::pair<int, int> selectedRows(const Built& built,
                                            const std::vector<QTextCursor>& cursors,
                                            std::size_t index = 1) {
        std::vector<int> whole;
        int row = 0;
        for (QTextTable* grid : built.builder.grids(index)) {
            for (int r = 0; r < grid->rows(); ++r, ++row) {
                int cells = 0;
                for (int column = 0; column < grid->columns(); ++column) {
                    const QTextTableCell cell = grid->cellAt(r, column);
                    const auto holds = [&](const QTextCursor& cursor) {
                        if (cursor.hasComplexSelection()) {
                            int top = 0, rows = 0, left = 0, columns = 0;
                            cursor.selectedTableCells(&top, &rows, &left, &columns);
                            return cursor.currentTable() == grid && top <= r && r < top + rows &&
                                   left <= column && column < left + columns;
                        }
                        return cursor.selectionStart() < cell.lastPosition() &&
                               cell.firstPosition() < cursor.selectionEnd();
                    };
                    cells += int(std::ranges::count_if(cursors, holds));
                }
                if (cells == grid->columns()) {
                    whole.push_back(row);
                } else if (cells != 0) {
                    return {-1, row};
                }
            }
        }
        if (whole.empty() || whole.back() - whole.front() + 1 != int(whole.size())) {
            return {-1, -1};
        }
        return {whole.front(), whole.back()};
    }

    static int rowCount(const Built& built, std::size_t index) {
        int rows = 0;
        for (const QTextTable* grid : built.builder.grids(index)) {
            rows += grid->rows();
        }
        return rows;
    }

    static double cellTop(const Built& built, const QTextTable& grid, int row) {
        return built.document.documentLayout()
            ->blockBoundingRect(grid.cellAt(row, 0).firstCursorPosition().block())
            .top();
    }

    static double cellLeft(const Built& built, const QTextTable& grid, int row, int column) {
        return built.document.documentLayout()
            ->blockBoundingRect(grid.cellAt(row, column).firstCursorPosition().block())
            .left();
    }
};

QTEST_MAIN(PreviewTableGridsTest)
#include "preview_table_grids_test.moc"
