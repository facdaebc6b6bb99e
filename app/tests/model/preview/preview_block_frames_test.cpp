/*
 * A long run of random edits checks that the block frames PreviewBlockFrames keeps equal those it
 * measures afresh. Each step changes the list of blocks, the quiet line or the width, then writes
 * the blocks through the builder and, two times in three on average, compares every kept frame
 * with measure(). The frames object reads from the same builder throughout, so it has to notice by
 * itself what changed since it was last asked.
 */
#include "preview/PreviewBlockFrames.h"
#include "preview_builder_fixture.h"

#include <random>

using quillet::app::PreviewBlockFrames;

class PreviewBlockFramesTest : public QObject {
    Q_OBJECT
private slots:
    // Keys in cells and prose, blocks coming and going, the column's width
    // and the line above the blocks changing, now and then several changes
    // between two looks: the frames kept are every time those the layout
    // gives now.
    void framesKeptAreThoseMeasuredAfresh() {
        Built built;
        // The document and the builder each have a width of their own, so the two are set together
        // here and at each later change of width.
        built.document.setTextWidth(400);
        built.builder.setColumnTextWidth(400);
        PreviewBlockFrames frames(built.builder);
        // The seed is fixed, so a failing step and block number come up again on the next run.
        std::mt19937 random(7);
        // The first blocks use ids 0 to 23, so ids from 100 up cannot meet one that is already
        // there.
        std::uint64_t nextID = 100;
        std::vector<PreviewBlock> blocks;
        for (std::uint64_t id = 0; id < 24; ++id) {
            switch (id % 4) {
            case 0:
                blocks.push_back(blockOf(id, Kind::heading{2}, "Section " + QString::number(id)));
                break;
            case 1:
                // The tables grow with the id, from 8 rows for block 1 to 28 rows for block 21, so
                // short and long ones are both covered.
                blocks.push_back(framesTable(id, 7 + int(id)));
                break;
            default:
                blocks.push_back(blockOf(id, Kind::paragraph{}, "the road ran on past the mill"));
            }
        }
        const auto check = [&](int step) {
            built.builder.update(blocks, {});
            // This draw comes from the same generator as the edits, so adding or dropping a draw
            // anywhere changes every step after it.
            if (random() % 3 == 0) {
                return; // looked at after the next change too
            }
            const std::vector<std::optional<QRectF>>& kept = frames.frames();
            // The sizes are compared first, as the loop below indexes the builder's blocks by the
            // kept frames' count.
            QCOMPARE(kept.size(), built.builder.blocks().size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                // The comparison is exact, with no tolerance: a kept frame has to be the very
                // rectangle that measuring gives.
                QVERIFY2(kept[i] == frames.measure(i),
                         qPrintable(QString("step %1, block %2").arg(step).arg(i)));
            }
        };
        check(-1);
        for (int step = 0; step < 160; ++step) {
            // The remainder needs a list that is not empty. Blocks are erased only while there are
            // more than four, so at least four remain.
            const std::size_t at = random() % blocks.size();
            PreviewBlock& block = blocks[at];
            switch (random() % 6) {
            case 0:
            case 1:
                if (block.table) {
                    // A key in a cell, now and then a long one that wraps.
                    PreviewTable table = *block.table;
                    const std::size_t row = random() % table.rows.size();
                    PreviewTable::Row cells = table.row(row);
                    cells[1].front().text += random() % 4 == 0 ? " and on past the river" : "x";
                    // Rows are shared and constant, so the row is copied, changed and put back
                    // under a new pointer. The other rows keep the pointers they had.
                    table.rows[row] = std::make_shared<const PreviewTable::Row>(cells);
                    block.table = table;
                    block.raw += "x";
                } else {
                    block.text += random() % 2 == 0 ? " on" : " the road ran on past the mill";
                    block.raw = block.text;
                }
                break;
            case 2:
                blocks.insert(blocks.begin() + std::ptrdiff_t(at),
                              blockOf(nextID++, Kind::paragraph{}, "a paragraph come"));
                break;
            case 3:
                // With exactly four blocks left this step changes nothing, and the check then runs
                // on an unchanged list.
                if (blocks.size() > 4) {
                    blocks.erase(blocks.begin() + std::ptrdiff_t(at));
                }
                break;
            case 4:
                // A table keeps at least two rows, so the random row picked for typing exists.
                if (block.table && block.table->rows.size() > 2) {
                    // A row goes: the table is written anew.
                    PreviewTable table = *block.table;
                    table.rows.pop_back();
                    block.table = table;
                    block.raw += "-";
                }
                break;
            default:
                if (random() % 3 == 0) {
                    // The line above the blocks comes or goes.
                    built.builder.setQuietLine(random() % 2 == 0
                                                   ? std::optional<QString>("Nothing to preview")
                                                   : std::nullopt);
                } else if (random() % 2 == 0) {
                    // The width is 300, 400 or 500, and may be the one already set.
                    const double width = 300 + double(random() % 3) * 100;
                    built.document.setTextWidth(width);
                    built.builder.setColumnTextWidth(width);
                }
            }
            check(step);
        }
    }

private:
    static PreviewBlock framesTable(std::uint64_t id, int rows) {
        // Two columns, each header cell holding one run. The rows are added below, with years
        // counting up from 1800.
        FfiTableMarkup table{
            {FfiAlignment::left, FfiAlignment::left}, {{run("year")}, {run("place")}}, {}, 0, 0};
        for (int row = 0; row < rows; ++row) {
            table.rows.push_back({{run(std::to_string(1800 + row))}, {run("mill")}});
        }
        PreviewBlock block = blockOf(id, Kind::table{table.alignments}, "| year | place |");
        block.table = table;
        return block;
    }
};

QTEST_MAIN(PreviewBlockFramesTest)
#include "preview_block_frames_test.moc"
