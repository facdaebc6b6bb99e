// The grids of table blocks: written whole, their cells rewritten, and
// fitted to the column.
#include "preview/PreviewAdvanceCache.h"
#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewSelection.h"
#include "preview/PreviewText.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quillet::app {

namespace m = previewMetrics;
using previewText::withLineSeparators;

namespace {

// The gap after each table cell's text, and above and below it.
constexpr double cellRightPadding = 16;
constexpr double cellVerticalPadding = 3;
// The rule under the header row.
constexpr double headerRuleWidth = 1;

// A table past the preview's limits, as the preview shows it: a last
// column of "…" and a last row "… n more rows" (in italics); none for a
// table shown whole.
std::optional<PreviewTable> withOmissionsMarked(const PreviewTable& table) {
    if (table.omittedRows == 0 && table.omittedColumns == 0) {
        return std::nullopt;
    }
    const auto runOf = [](QString text) {
        return std::vector<api::FfiInlineRun>{{.text = text.toStdString(),
                                               .emphasis = true,
                                               .strong = false,
                                               .strikethrough = false,
                                               .code = false,
                                               .link = std::nullopt,
                                               .image = std::nullopt,
                                               .footnote = std::nullopt}};
    };
    PreviewTable marked = table;
    if (table.omittedColumns > 0) {
        std::size_t columns = marked.header.size();
        for (const auto& row : marked.rows) {
            columns = std::max(columns, row->size());
        }
        if (!marked.header.empty()) {
            marked.header.resize(columns);
            marked.header.push_back(runOf(QStringLiteral("…")));
        }
        for (auto& row : marked.rows) {
            PreviewTable::Row widened = *row;
            widened.resize(columns);
            widened.push_back(runOf(QStringLiteral("…")));
            row = std::make_shared<const PreviewTable::Row>(std::move(widened));
        }
    }
    if (table.omittedRows > 0) {
        marked.rows.push_back(std::make_shared<const PreviewTable::Row>(PreviewTable::Row{runOf(
            QStringLiteral("… %1 more %2")
                .arg(table.omittedRows)
                .arg(table.omittedRows == 1 ? QStringLiteral("row") : QStringLiteral("rows")))}));
    }
    return marked;
}

Qt::Alignment columnAlignment(const PreviewTable& table, std::size_t column) {
    if (column >= table.alignments.size()) {
        return Qt::AlignLeft;
    }
    switch (table.alignments[column]) {
    case api::FfiAlignment::center:
        return Qt::AlignHCenter;
    case api::FfiAlignment::right:
        return Qt::AlignRight;
    case api::FfiAlignment::none:
    case api::FfiAlignment::left:
        break;
    }
    return Qt::AlignLeft;
}

// A table's rows as its grid has them: the header first, when it has one.
using TableRow = PreviewTable::Row;
const std::vector<api::FfiInlineRun> noRuns;

std::size_t gridRowCount(const PreviewTable& table) {
    return table.rows.size() + (table.header.empty() ? 0 : 1);
}

const TableRow& tableRow(const PreviewTable& table, std::size_t row) {
    if (table.header.empty()) {
        return table.row(row);
    }
    return row == 0 ? table.header : table.row(row - 1);
}

// Whether a grid row of two tables holds the same cells: a body row both
// share is the same without a look at its cells.
bool sameRow(const PreviewTable& a, const PreviewTable& b, std::size_t row) {
    const std::size_t headerRows = a.header.empty() ? 0 : 1;
    if (row >= headerRows && a.rows[row - headerRows] == b.rows[row - headerRows]) {
        return true;
    }
    return tableRow(a, row) == tableRow(b, row);
}

// The columns of its longest row.
std::size_t columnCount(const PreviewTable& table) {
    std::size_t columns = table.header.size();
    for (const auto& row : table.rows) {
        columns = std::max(columns, row->size());
    }
    return std::max<std::size_t>(columns, 1);
}

// Each column's widest unwrapped line and the cell's right padding, rounded
// up as the layout rounds, and a pixel more against the shaping's rounding.
std::vector<double> columnNeeds(const std::vector<std::vector<double>>& cellWidths) {
    std::vector<double> needs(cellWidths.empty() ? 0 : cellWidths[0].size(), 0.0);
    for (std::size_t column = 0; column < needs.size(); ++column) {
        double widest = 0;
        for (const std::vector<double>& row : cellWidths) {
            widest = std::max(widest, row[column]);
        }
        needs[column] = std::ceil(widest + cellRightPadding) + 1;
    }
    return needs;
}

double sum(const std::vector<double>& widths) {
    return std::accumulate(widths.begin(), widths.end(), 0.0);
}

// The column widths of a table: each column's need; in a table that fits the
// column, with the spare width shared out evenly, as a grid of columns of
// free width shares it, in whole pixels up to the column's width.
std::vector<double> spreadColumns(const std::vector<double>& needs, double columnWidth) {
    std::vector<double> widths = needs;
    const double spare = std::floor(columnWidth) - sum(needs);
    if (widths.empty() || spare <= 0) {
        return widths;
    }
    const double share = std::floor(spare / double(widths.size()));
    for (double& width : widths) {
        width += share;
    }
    widths.back() += std::floor(columnWidth) - sum(widths);
    return widths;
}

// The column widths while cells are typed into: the widths shown as long as
// every cell fits them, so a key lays out its own grid only. A table past
// the column gives a column that outgrew its width room to grow on (a
// quarter more, 64 pixels at least), so that typing on in its widest cell
// does not lay every grid out again at each key.
std::vector<double> roomyColumns(const std::vector<double>& needs, const std::vector<double>& shown,
                                 double columnWidth) {
    if (shown.size() == needs.size() &&
        std::ranges::equal(needs, shown, [](double need, double width) { return need <= width; })) {
        return shown;
    }
    std::vector<double> widths = spreadColumns(needs, columnWidth);
    if (sum(needs) <= std::floor(columnWidth) || shown.size() != needs.size()) {
        return widths;
    }
    for (std::size_t column = 0; column < widths.size(); ++column) {
        if (needs[column] > shown[column]) {
            widths[column] = std::ceil(needs[column] + std::max(64.0, needs[column] / 4));
        }
    }
    return widths;
}

// Grids keep their cells' borders apart (not collapsed): Qt works a
// collapsed border out from the cell's neighbours at each layout and paint
// of every cell, which costs a key in a cell more than the cell's own text.
// The header's rule lies inside its cells, so the header's bottom padding
// gives way to it by half its width and the row below takes that half above
// its text: rows, text and rule stand where a collapsed rule put them. A
// grid of the header alone gives the other half below it.
QTextTableFormat gridFormat(bool first, bool last, bool header, bool headerAlone) {
    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderCollapse(false);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    // The grids of a table join up: only the table's ends are spaced.
    format.setTopMargin(first ? m::tablePadding : 0);
    format.setBottomMargin((last ? m::tablePadding + m::blockSpacing : 0) +
                           (headerAlone ? headerRuleWidth / 2 : 0));
    format.setHeaderRowCount(header ? 1 : 0);
    return format;
}

// Where a grid's row starts in the layout: its tallest cell's text starts
// one padding below it (the others' text is centred lower down). The
// grid's frame holds its margins and does not quite meet its rows.
double gridRowTop(QAbstractTextDocumentLayout& layout, const QTextTable& grid, int row) {
    double top = std::numeric_limits<double>::infinity();
    for (int column = 0; column < grid.columns(); ++column) {
        const QTextTableCell cell = grid.cellAt(row, column);
        const QRectF text = layout.blockBoundingRect(cell.firstCursorPosition().block());
        top = std::min(top, text.top() - cell.format().toTableCellFormat().topPadding());
    }
    return top;
}

// Where a grid's row ends: its tallest cell's text ends one padding above.
double gridRowBottom(QAbstractTextDocumentLayout& layout, const QTextTable& grid, int row) {
    double bottom = -std::numeric_limits<double>::infinity();
    for (int column = 0; column < grid.columns(); ++column) {
        const QTextTableCell cell = grid.cellAt(row, column);
        const QRectF text = layout.blockBoundingRect(cell.lastCursorPosition().block());
        bottom =
            std::max(bottom, text.bottom() + cell.format().toTableCellFormat().bottomPadding());
    }
    return bottom;
}

// A row of a grid.
struct GridRow {
    const QTextTable* grid;
    int row;
};

// The rows of a table's grids that hold some of the document's stretch
// [start, end), top to bottom.
std::vector<GridRow> rowsIn(const std::vector<QTextTable*>& grids, int start, int end) {
    std::vector<GridRow> rows;
    for (const QTextTable* grid : grids) {
        if (grid->firstPosition() > end) {
            break;
        }
        if (grid->lastPosition() < start) {
            continue;
        }
        for (int row = 0; row < grid->rows(); ++row) {
            const int rowStart = grid->cellAt(row, 0).firstPosition();
            const int rowEnd = grid->cellAt(row, grid->columns() - 1).lastPosition();
            if (rowStart < end && start <= rowEnd) {
                rows.push_back({grid, row});
            }
        }
    }
    return rows;
}

QTextDocumentFragment fragmentOf(QTextDocument& document, int from, int to) {
    QTextCursor range(&document);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    return QTextDocumentFragment(range);
}

// Writes the rows as one table at the cursor, each cell as it is shown, and
// leaves the cursor after it.
void writeRowsAsOneTable(QTextCursor& cursor, const std::vector<GridRow>& rows, bool headerFirst) {
    const QTextTable& first = *rows.front().grid;
    QTextTableFormat format = first.format();
    format.setHeaderRowCount(headerFirst ? 1 : 0);
    QTextTable* table = cursor.insertTable(int(rows.size()), first.columns(), format);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto [grid, gridRow] = rows[row];
        for (int column = 0; column < grid->columns(); ++column) {
            const QTextTableCell source = grid->cellAt(gridRow, column);
            QTextTableCell cell = table->cellAt(int(row), column);
            cell.setFormat(source.format());
            QTextCursor inCell = cell.firstCursorPosition();
            inCell.setBlockFormat(source.firstCursorPosition().blockFormat());
            inCell.insertFragment(
                fragmentOf(*grid->document(), source.firstPosition(), source.lastPosition()));
        }
    }
    cursor.setPosition(table->lastPosition() + 1);
}

} // namespace

std::unique_ptr<QMimeData>
PreviewDocumentBuilder::copiedSelection(const PreviewSelection& selection) const {
    const auto [start, end] = selection.stretch(m_document);
    // The selected rows of each table drawn as grids.
    std::vector<std::pair<std::size_t, std::vector<GridRow>>> tables;
    bool severalGrids = false;
    for (std::size_t index = 0; index < m_blocks.size(); ++index) {
        const PreviewRenderedBlock& rendered = m_blocks[index];
        if (!rendered.grid || rendered.position > end ||
            rendered.position + rendered.length < start) {
            continue;
        }
        std::vector<GridRow> rows = rowsIn(rendered.gridTables, start, end);
        if (rows.empty()) {
            continue;
        }
        severalGrids = severalGrids || rows.front().grid != rows.back().grid;
        tables.emplace_back(index, std::move(rows));
    }
    // A cursor holds a selection in one grid (text, or cells) as it stands.
    if (!severalGrids && selection.heldByCursor(m_document)) {
        return nullptr;
    }
    QTextDocument copy;
    QTextCursor cursor(&copy);
    int from = start;
    const auto copyUpTo = [&](int to) {
        if (to > from) {
            cursor.insertFragment(fragmentOf(m_document, from, to));
        }
    };
    for (const auto& [index, rows] : tables) {
        const PreviewRenderedBlock& rendered = m_blocks[index];
        // Up to the paragraph break before the table's place.
        copyUpTo(std::min(end, rendered.position - 1));
        const QTextTable* first = rendered.gridTables.front();
        writeRowsAsOneTable(cursor, rows,
                            rows.front().grid == first && rows.front().row == 0 &&
                                first->format().headerRowCount() > 0);
        from = std::max(from, index + 1 < m_blocks.size() ? m_blocks[index + 1].position
                                                          : rendered.position + rendered.length);
    }
    copyUpTo(end);
    auto data = std::make_unique<QMimeData>();
    const QTextDocumentFragment copied(&copy);
    data->setText(copied.toPlainText());
    data->setHtml(copied.toHtml());
    return data;
}

void PreviewDocumentBuilder::fitTables() {
    m_tablesNeedFitting = false;
    finishLayout();
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        PreviewRenderedBlock& rendered = m_blocks[i];
        if (rendered.grid && fitTable(rendered, false)) {
            noteRewrite(rendered.position, rendered.position + rendered.length, true);
        }
    }
}

bool PreviewDocumentBuilder::fitTable(PreviewRenderedBlock& rendered, bool keepRoom,
                                      const std::vector<QTextTable*>* only) const {
    // A table that fits spans the column, its spare width shared by the
    // columns; a wider one keeps its natural width, so no word is broken.
    // Every grid takes the same widths, so the grids line up as one table.
    const std::vector<double> needs = columnNeeds(rendered.cellWidths);
    rendered.naturalWidth = sum(needs);
    std::vector<double> widths = keepRoom
                                     ? roomyColumns(needs, rendered.columnWidths, m_columnTextWidth)
                                     : spreadColumns(needs, m_columnTextWidth);
    if (widths == rendered.columnWidths) {
        return false;
    }
    rendered.columnWidths = std::move(widths);
    rendered.gridWidth = sum(rendered.columnWidths);
    rendered.gridsChecked.reset();
    for (QTextTable* grid : only ? *only : rendered.gridTables) {
        setGridWidths(*grid, rendered);
    }
    rendered.gridsBehind = only && only->size() < rendered.gridTables.size();
    return true;
}

bool PreviewDocumentBuilder::setGridWidths(QTextTable& grid, const PreviewRenderedBlock& rendered) {
    QList<QTextLength> constraints;
    constraints.reserve(qsizetype(rendered.columnWidths.size()));
    for (const double width : rendered.columnWidths) {
        constraints.append(QTextLength(QTextLength::FixedLength, width));
    }
    QTextTableFormat format = grid.format();
    if (format.columnWidthConstraints() == constraints) {
        return false;
    }
    format.setWidth(QTextLength(QTextLength::FixedLength, rendered.gridWidth));
    format.setColumnWidthConstraints(constraints);
    grid.setFormat(format);
    return true;
}

bool PreviewDocumentBuilder::newWidthsShow(const QTextTable& grid,
                                           const PreviewRenderedBlock& rendered, double x,
                                           double right) {
    const QList<QTextLength> shown = grid.format().columnWidthConstraints();
    const std::vector<double>& widths = rendered.columnWidths;
    if (std::size_t(shown.size()) != widths.size() || !rendered.block.table) {
        return true;
    }
    for (std::size_t column = 0; column < widths.size() && x < right; ++column) {
        const double before = shown[qsizetype(column)].rawValue();
        if (before == widths[column]) {
            x += before;
            continue;
        }
        // The columns before keep their places; this one's text stays put
        // when it starts at its left edge and the column runs out of sight
        // either way, and the columns after it are out of sight too.
        return columnAlignment(*rendered.block.table, column) != Qt::AlignLeft ||
               x + std::min(before, widths[column]) < right;
    }
    return false;
}

QRectF PreviewDocumentBuilder::fitGridsIn(double top, double bottom,
                                          const std::function<double(std::size_t)>& shownRight) {
    QRectF changed;
    QAbstractTextDocumentLayout* layout = m_document.documentLayout();
    for (std::size_t index = 0; index < m_blocks.size(); ++index) {
        PreviewRenderedBlock& rendered = m_blocks[index];
        if (!rendered.gridsBehind || rendered.gridTables.empty()) {
            continue;
        }
        const std::vector<QTextTable*>& grids = rendered.gridTables;
        const double right =
            shownRight ? shownRight(index) : std::numeric_limits<double>::infinity();
        const PreviewRenderedBlock::GridsChecked checked{
            .top = top,
            .bottom = bottom,
            .right = right,
            .gridsTop = layout->frameBoundingRect(grids.front()).top(),
            .gridsBottom = layout->frameBoundingRect(grids.back()).bottom()};
        if (rendered.gridsChecked == checked) {
            continue;
        }
        bool fitted = false;
        // The grids lie down the column in order.
        const auto first = std::ranges::partition_point(grids, [&](QTextTable* grid) {
            return layout->frameBoundingRect(grid).bottom() < top;
        });
        for (auto grid = first; grid != grids.end(); ++grid) {
            const QRectF bounds = layout->frameBoundingRect(*grid);
            if (bounds.top() > bottom) {
                break;
            }
            // The grid's first column starts at its frame's left: grids have
            // no side margins, borders or spacing.
            if (!newWidthsShow(**grid, rendered, bounds.left(), right)) {
                continue;
            }
            if (setGridWidths(**grid, rendered)) {
                changed |= layout->frameBoundingRect(*grid);
                fitted = true;
            }
        }
        if (!fitted) {
            rendered.gridsChecked = checked;
        }
    }
    return changed;
}

std::optional<std::pair<double, double>>
PreviewDocumentBuilder::tableRowExtent(std::size_t index, std::size_t row) const {
    const std::vector<QTextTable*>& grids = this->grids(index);
    const std::size_t at = row / rowsPerGrid;
    if (at >= grids.size()) {
        return std::nullopt;
    }
    const QTextTable& grid = *grids[at];
    const int inGrid = int(row % rowsPerGrid);
    if (inGrid >= grid.rows()) {
        return std::nullopt;
    }
    QAbstractTextDocumentLayout& layout = *m_document.documentLayout();
    double bottom = 0;
    if (inGrid + 1 < grid.rows()) {
        bottom = gridRowTop(layout, grid, inGrid + 1);
    } else if (at + 1 < grids.size()) {
        bottom = gridRowTop(layout, *grids[at + 1], 0);
    } else {
        bottom = gridRowBottom(layout, grid, inGrid);
    }
    return std::pair{gridRowTop(layout, grid, inGrid), bottom};
}

std::optional<std::size_t> PreviewDocumentBuilder::tableRowAt(std::size_t index, double y) const {
    const std::vector<QTextTable*>& grids = this->grids(index);
    if (grids.empty()) {
        return std::nullopt;
    }
    QAbstractTextDocumentLayout& layout = *m_document.documentLayout();
    // The grid whose frame holds y (the grids lie down the column in
    // order), then the one beside it where its rows start or end past it.
    const auto after = std::ranges::partition_point(
        grids, [&](QTextTable* grid) { return layout.frameBoundingRect(grid).bottom() <= y; });
    std::size_t at = std::min(std::size_t(after - grids.begin()), grids.size() - 1);
    if (at > 0 && y < gridRowTop(layout, *grids[at], 0)) {
        --at;
    } else if (at + 1 < grids.size() && y >= gridRowTop(layout, *grids[at + 1], 0)) {
        ++at;
    }
    const QTextTable& grid = *grids[at];
    int row = grid.rows() - 1;
    while (row > 0 && y < gridRowTop(layout, grid, row)) {
        --row;
    }
    return at * rowsPerGrid + std::size_t(row);
}

double PreviewDocumentBuilder::tableOverflow(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_blocks[index];
    return rendered.grid ? std::max(0.0, rendered.gridWidth - m_columnTextWidth) : 0;
}

void PreviewDocumentBuilder::writeTable(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                        const PreviewTable& markup) {
    const std::optional<PreviewTable> marked = withOmissionsMarked(markup);
    const PreviewTable& table = marked ? *marked : markup;
    // An empty, hidden block holds the block's place before the first grid,
    // and one after each grid, the table's too.
    cursor.insertBlock(hiddenBlockFormat());
    rendered.position = cursor.position();
    rendered.grid = true;
    rendered.gridsChecked.reset();
    cursor.block().setVisible(false);

    const std::size_t columns = columnCount(table);
    const bool hasHeader = !table.header.empty();
    const std::size_t rowCount = gridRowCount(table);
    // The widest unwrapped line of each cell, measured as the cells are
    // written: the table's natural width without laying it out twice.
    rendered.cellWidths.assign(rowCount, std::vector<double>(columns, 0.0));
    std::vector<QTextTable*>& grids = rendered.gridTables;
    grids.clear();
    const auto hideBlock = [&] {
        cursor.setBlockFormat(hiddenBlockFormat());
        cursor.block().setVisible(false);
    };
    QTextFrame* group = nullptr;
    for (std::size_t first = 0; first < rowCount; first += rowsPerGrid) {
        const std::size_t rows = std::min(rowsPerGrid, rowCount - first);
        const std::size_t index = first / rowsPerGrid;
        // The first grid stands alone: the space above the table is laid
        // out as before any grid.
        if (index % gridsPerGroup == 1) {
            group = cursor.insertFrame(QTextFrameFormat());
            hideBlock();
        }
        QTextTable* grid = cursor.insertTable(int(rows), int(columns),
                                              gridFormat(first == 0, first + rows == rowCount,
                                                         hasHeader && first == 0,
                                                         hasHeader && first == 0 && rows == 1));
        grids.push_back(grid);
        for (std::size_t row = first; row < first + rows; ++row) {
            writeRow(*grid, int(row - first), table, row, rendered.cellWidths[row]);
        }
        cursor.setPosition(grid->lastPosition() + 1);
        hideBlock();
        if (group && (index % gridsPerGroup == 0 || first + rows == rowCount)) {
            cursor.setPosition(group->lastPosition() + 1);
            hideBlock();
            group = nullptr;
        }
    }
    fitTable(rendered, false);
}

void PreviewDocumentBuilder::writeRow(QTextTable& grid, int gridRow, const PreviewTable& table,
                                      std::size_t row, std::vector<double>& cellWidths) {
    const bool header = !table.header.empty() && row == 0;
    const bool belowHeader = !table.header.empty() && row == 1 && gridRow == 1;
    // The rule is the grid's line colour laid over itself, as strong as a
    // rule both the header and the row below it draw (in the 8-bit alpha a
    // painter blends with).
    QColor headerRule = m_style.withOpacity(0.15);
    const double once = headerRule.alpha() / 255.0;
    headerRule.setAlphaF(float(1 - (1 - once) * (1 - once)));
    const TableRow& cells = tableRow(table, row);
    for (std::size_t column = 0; column < cellWidths.size(); ++column) {
        QTextTableCell cell = grid.cellAt(gridRow, int(column));
        QTextTableCellFormat cellFormat;
        cellFormat.setLeftPadding(0);
        cellFormat.setRightPadding(cellRightPadding);
        cellFormat.setTopPadding(cellVerticalPadding + (belowHeader ? headerRuleWidth / 2 : 0));
        cellFormat.setBottomPadding(cellVerticalPadding - (header ? headerRuleWidth / 2 : 0));
        cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        if (header) {
            cellFormat.setBottomBorder(headerRuleWidth);
            cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cellFormat.setBottomBorderBrush(headerRule);
        }
        cell.setFormat(cellFormat);
        QTextCursor inCell = cell.firstCursorPosition();
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(columnAlignment(table, column));
        inCell.setBlockFormat(blockFormat);
        cellWidths[column] =
            writeCell(inCell, column < cells.size() ? cells[column] : noRuns, header);
    }
}

double PreviewDocumentBuilder::writeCell(QTextCursor& cursor,
                                         const std::vector<api::FfiInlineRun>& runs, bool header) {
    const InlinePalette palette = inlinePalette();
    QTextCharFormat base = textFormat(m::bodySize, m_style.primary);
    if (header) {
        base.setFontWeight(QFont::DemiBold);
    }
    double widest = 0;
    double line = 0;
    for (const InlinePiece& piece : inlineRunsAttributedText(runs)) {
        QTextCharFormat pieceFormat = base;
        pieceFormat.merge(piece.charFormat(palette));
        if (piece.link.isValid() && piece.colour == InlineColour::ink) {
            pieceFormat.setForeground(m_style.accent);
        }
        const QString text = withLineSeparators(piece.text);
        cursor.insertText(text, pieceFormat);
        const QFont font = pieceFormat.font();
        const QList<QStringView> lines = QStringView(text).split(QChar::LineSeparator);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                widest = std::max(widest, line);
                line = 0;
            }
            line += m_advances->width(font, lines[i]);
        }
    }
    return std::max(widest, line);
}

bool PreviewDocumentBuilder::rewriteTableRows(std::size_t index, const PreviewBlock& block) {
    PreviewRenderedBlock& rendered = m_blocks[index];
    const PreviewBlock& shown = rendered.block;
    if (!rendered.grid || !block.table || !shown.table || block.kind != shown.kind ||
        block.table->header.empty() != shown.table->header.empty()) {
        return false;
    }
    // The rows and columns written: a table past the limits with its marks
    // of what it leaves out, which change as that does.
    const std::optional<PreviewTable> markedTable = withOmissionsMarked(*block.table);
    const std::optional<PreviewTable> markedShown = withOmissionsMarked(*shown.table);
    const PreviewTable& table = markedTable ? *markedTable : *block.table;
    const PreviewTable& was = markedShown ? *markedShown : *shown.table;
    const std::size_t rowCount = gridRowCount(table);
    if (rowCount != gridRowCount(was) || rendered.cellWidths.size() != rowCount ||
        columnCount(table) != rendered.cellWidths[0].size()) {
        return false;
    }
    const Writing writing(*this);
    finishLayout();
    const std::vector<QTextTable*>& shownGrids = rendered.gridTables;
    // The grids written into take new column widths at once.
    std::vector<QTextTable*> written;
    const int lengthBefore = m_document.characterCount();
    const bool hasHeader = !table.header.empty();
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    for (std::size_t row = 0; row < rowCount; ++row) {
        if (sameRow(table, was, row)) {
            continue;
        }
        const TableRow& cells = tableRow(table, row);
        const TableRow& shownCells = tableRow(was, row);
        QTextTable& grid = *shownGrids[row / rowsPerGrid];
        if (written.empty() || written.back() != &grid) {
            written.push_back(&grid);
        }
        for (std::size_t column = 0; column < rendered.cellWidths[row].size(); ++column) {
            const auto& runs = column < cells.size() ? cells[column] : noRuns;
            const auto& shownRuns = column < shownCells.size() ? shownCells[column] : noRuns;
            if (runs == shownRuns) {
                continue;
            }
            const QTextTableCell cell = grid.cellAt(int(row % rowsPerGrid), int(column));
            const int cellStart = cell.firstPosition();
            const int cellLength = cell.lastPosition() - cellStart;
            cursor.setPosition(cellStart);
            cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            rendered.cellWidths[row][column] = writeCell(cursor, runs, hasHeader && row == 0);
            cursor.block().layout()->setCacheEnabled(true);
            if (cursor.position() - cellStart != cellLength) {
                noteMoved(cellStart);
            }
            m_rewrites.stretches.push_back(
                {.from = cellStart, .to = cursor.position(), .wholeBlock = false, .cell = true});
        }
    }
    const int delta = m_document.characterCount() - lengthBefore;
    rendered.length += delta;
    for (std::size_t i = index + 1; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    rendered.block = block;
    if (fitTable(rendered, true, &written)) {
        // The other grids are repainted as they take the widths (when in
        // sight, and when the change shows there); the last one holds the
        // scroll indicator, which follows the table's width.
        for (const QTextTable* grid : written) {
            noteGridRewrite(*grid);
        }
        if (written.empty() || written.back() != shownGrids.back()) {
            noteGridRewrite(*shownGrids.back());
        }
    }
    cursor.endEditBlock();
    return true;
}

void PreviewDocumentBuilder::noteGridRewrite(const QTextTable& grid) {
    m_rewrites.stretches.push_back({.from = grid.firstPosition(),
                                    .to = grid.lastPosition(),
                                    .wholeBlock = false,
                                    .wholeGrid = true});
}

const std::vector<QTextTable*>& PreviewDocumentBuilder::grids(std::size_t index) const {
    return m_blocks[index].gridTables;
}

QTextTable* PreviewDocumentBuilder::table(std::size_t index) const {
    const std::vector<QTextTable*>& grids = m_blocks[index].gridTables;
    return grids.empty() ? nullptr : grids.front();
}

} // namespace quillet::app
