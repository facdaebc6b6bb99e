#include "preview_builder_fixture.h"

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
        QCOMPARE(grid->rows(), 3);
        QCOMPARE(grid->cellAt(1, 2).firstCursorPosition().block().text(), QString("3"));
        QCOMPARE(grid->cellAt(2, 1).firstCursorPosition().block().text(), QString());
        QCOMPARE(grid->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
        QCOMPARE(grid->cellAt(1, 2).firstCursorPosition().blockFormat().alignment() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
        QCOMPARE(grid->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(),
                 int(QFont::DemiBold));
        QCOMPARE(built.textBlock(2).text(), QString("after"));
    }

    // A key in a cell changes one cell of one row: only that cell is written
    // again (the others keep their text blocks, marked here), the blocks
    // after the grid keep their place, and the natural width follows the
    // longer cell. Another row count writes the grid anew.
    void aKeyInACellWritesOnlyThatCell() {
        const auto tableOf = [](const std::string& lastCell, int rows) {
            FfiTableMarkup table{{FfiAlignment::left, FfiAlignment::right},
                                 {{run("year")}, {run("place")}},
                                 {},
                                 0,
                                 0};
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
        QTextTable* grid = built.builder.table(1);
        QVERIFY(grid);
        for (int row = 0; row < grid->rows(); ++row) {
            for (int column = 0; column < grid->columns(); ++column) {
                grid->cellAt(row, column).firstCursorPosition().block().setUserState(7);
            }
        }
        const double narrow = built.builder.blocks()[1].naturalWidth;

        PreviewBlock typed = tableOf("mill by the long road", 3);
        typed.raw += "x";
        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), typed,
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        grid = built.builder.table(1);
        QVERIFY(grid);
        QCOMPARE(grid->cellAt(3, 1).firstCursorPosition().block().text(),
                 QString("mill by the long road"));
        QCOMPARE(grid->cellAt(3, 1).firstCursorPosition().blockFormat().alignment() &
                     Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
        for (int row = 0; row < grid->rows(); ++row) {
            for (int column = 0; column < grid->columns(); ++column) {
                QCOMPARE(grid->cellAt(row, column).firstCursorPosition().block().userState(), 7);
            }
        }
        QCOMPARE(grid->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(),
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

        built.builder.update({blockOf(0, Kind::paragraph{}, "before"), tableOf("mill", 4),
                              blockOf(2, Kind::paragraph{}, "after")},
                             {});
        QCOMPARE(built.builder.table(1)->rows(), 5);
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
        QCOMPARE(grid->rows(), 3);
        const auto text = [&](int row, int column) {
            return grid->cellAt(row, column).firstCursorPosition().block().text();
        };
        QCOMPARE(text(0, 2), QStringLiteral("…"));
        QCOMPARE(text(1, 2), QStringLiteral("…"));
        QCOMPARE(text(2, 0), QStringLiteral("… 200 more rows"));
        QVERIFY(grid->cellAt(2, 0).firstCursorPosition().charFormat().fontItalic());

        // One row left out, no column.
        PreviewBlock one = blockOf(2, Kind::table{{}}, "| a |");
        one.table = FfiTableMarkup{{}, {{run("a")}}, {{{run("1")}}, {{run("2")}}}, 1, 0};
        built.builder.update({block, one}, {});
        QCOMPARE(built.builder.table(1)->rows(), 4);
        QCOMPARE(built.builder.table(1)->columns(), 1);
        QCOMPARE(built.builder.table(1)->cellAt(3, 0).firstCursorPosition().block().text(),
                 QStringLiteral("… 1 more row"));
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
        QCOMPARE(narrow->format().width(), QTextLength(QTextLength::PercentageLength, 100));
        QCOMPARE(built.builder.tableOverflow(1), 0.0);
        QCOMPARE(layout.frameBoundingRect(narrow).width(), 300.0);
        QCOMPARE(built.builder.tableOverflow(2), 0.0);

        // A column wide enough turns the wide table into one that spans it,
        // and a narrower one back.
        built.builder.setColumnTextWidth(2000);
        QCOMPARE(wide->format().width(), QTextLength(QTextLength::PercentageLength, 100));
        QCOMPARE(built.builder.tableOverflow(0), 0.0);
        built.builder.setColumnTextWidth(300);
        QCOMPARE(wide->format().width(), QTextLength(QTextLength::FixedLength, natural));
    }
};

QTEST_MAIN(PreviewTableGridsTest)
#include "preview_table_grids_test.moc"
