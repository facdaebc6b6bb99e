// The grids of table blocks: written whole, their cells rewritten, and
// fitted to the column.
#include "preview/PreviewAdvanceCache.h"
#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace quillet::app {

namespace m = previewMetrics;
using previewText::withLineSeparators;

namespace {

// The gap after each table cell's text.
constexpr double cellRightPadding = 16;

// A table past the preview's limits, as the preview shows it: a last
// column of "…" and a last row "… n more rows" (in italics); none for a
// table shown whole.
std::optional<api::FfiTableMarkup> withOmissionsMarked(const api::FfiTableMarkup& table) {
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
    api::FfiTableMarkup marked = table;
    if (table.omittedColumns > 0) {
        std::size_t columns = marked.header.size();
        for (const auto& row : marked.rows) {
            columns = std::max(columns, row.size());
        }
        if (!marked.header.empty()) {
            marked.header.resize(columns);
            marked.header.push_back(runOf(QStringLiteral("…")));
        }
        for (auto& row : marked.rows) {
            row.resize(columns);
            row.push_back(runOf(QStringLiteral("…")));
        }
    }
    if (table.omittedRows > 0) {
        marked.rows.push_back({runOf(
            QStringLiteral("… %1 more %2")
                .arg(table.omittedRows)
                .arg(table.omittedRows == 1 ? QStringLiteral("row") : QStringLiteral("rows")))});
    }
    return marked;
}

Qt::Alignment columnAlignment(const api::FfiTableMarkup& table, std::size_t column) {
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
using TableRow = std::vector<std::vector<api::FfiInlineRun>>;
const std::vector<api::FfiInlineRun> noRuns;

std::size_t gridRowCount(const api::FfiTableMarkup& table) {
    return table.rows.size() + (table.header.empty() ? 0 : 1);
}

const TableRow& gridRow(const api::FfiTableMarkup& table, std::size_t row) {
    if (table.header.empty()) {
        return table.rows[row];
    }
    return row == 0 ? table.header : table.rows[row - 1];
}

// The columns of its longest row.
std::size_t columnCount(const api::FfiTableMarkup& table) {
    std::size_t columns = table.header.size();
    for (const auto& row : table.rows) {
        columns = std::max(columns, row.size());
    }
    return std::max<std::size_t>(columns, 1);
}

// Each column's widest unwrapped line and the cell's right padding, rounded
// up as the layout rounds, and a pixel more against the shaping's rounding.
double naturalWidth(const std::vector<std::vector<double>>& cellWidths) {
    double total = 0;
    for (std::size_t column = 0; !cellWidths.empty() && column < cellWidths[0].size(); ++column) {
        double widest = 0;
        for (const std::vector<double>& row : cellWidths) {
            widest = std::max(widest, row[column]);
        }
        total += std::ceil(widest + cellRightPadding) + 1;
    }
    return total;
}

} // namespace

void PreviewDocumentBuilder::fitTables() {
    m_tablesNeedFitting = false;
    finishLayout();
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (QTextTable* grid = table(i)) {
            fitTable(*grid, m_blocks[i].naturalWidth);
        }
    }
}

void PreviewDocumentBuilder::fitTable(QTextTable& table, double naturalWidth) const {
    // A grid that fits spans the column, its spare width shared by the
    // columns; a wider one keeps its natural width, so no word is broken.
    const QTextLength width = naturalWidth > m_columnTextWidth
                                  ? QTextLength(QTextLength::FixedLength, naturalWidth)
                                  : QTextLength(QTextLength::PercentageLength, 100);
    QTextTableFormat format = table.format();
    if (format.width() != width) {
        format.setWidth(width);
        table.setFormat(format);
    }
}

double PreviewDocumentBuilder::tableOverflow(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_blocks[index];
    return rendered.grid ? std::max(0.0, rendered.naturalWidth - m_columnTextWidth) : 0;
}

void PreviewDocumentBuilder::writeTable(QTextCursor& cursor, PreviewRenderedBlock& rendered,
                                        const api::FfiTableMarkup& markup) {
    const std::optional<api::FfiTableMarkup> marked = withOmissionsMarked(markup);
    const api::FfiTableMarkup& table = marked ? *marked : markup;
    // An empty, hidden block holds the block's place before the table's frame.
    cursor.insertBlock(hiddenBlockFormat());
    rendered.position = cursor.position();
    rendered.grid = true;
    cursor.block().setVisible(false);

    const std::size_t columns = columnCount(table);
    const bool hasHeader = !table.header.empty();
    const std::size_t rowCount = gridRowCount(table);

    QTextTableFormat format;
    format.setBorder(0);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setTopMargin(m::tablePadding);
    format.setBottomMargin(m::tablePadding + m::blockSpacing);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setHeaderRowCount(hasHeader ? 1 : 0);
    QTextTable* grid = cursor.insertTable(int(rowCount), int(columns), format);

    // The widest unwrapped line of each cell, measured as the cells are
    // written: the table's natural width without laying it out twice.
    rendered.cellWidths.assign(rowCount, std::vector<double>(columns, 0.0));
    for (std::size_t row = 0; row < rowCount; ++row) {
        const TableRow& cells = gridRow(table, row);
        for (std::size_t column = 0; column < columns; ++column) {
            QTextTableCell cell = grid->cellAt(int(row), int(column));
            QTextTableCellFormat cellFormat;
            cellFormat.setLeftPadding(0);
            cellFormat.setRightPadding(cellRightPadding);
            cellFormat.setTopPadding(3);
            cellFormat.setBottomPadding(3);
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            if (hasHeader && row == 0) {
                cellFormat.setBottomBorder(1);
                cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                cellFormat.setBottomBorderBrush(m_style.withOpacity(0.15));
            }
            cell.setFormat(cellFormat);
            QTextCursor inCell = cell.firstCursorPosition();
            QTextBlockFormat blockFormat;
            blockFormat.setAlignment(columnAlignment(table, column));
            inCell.setBlockFormat(blockFormat);
            rendered.cellWidths[row][column] = writeCell(
                inCell, column < cells.size() ? cells[column] : noRuns, hasHeader && row == 0);
        }
    }
    rendered.naturalWidth = naturalWidth(rendered.cellWidths);
    fitTable(*grid, rendered.naturalWidth);
    // The empty block after the frame is the table's too, hidden.
    cursor.setPosition(grid->lastPosition() + 1);
    cursor.setBlockFormat(hiddenBlockFormat());
    cursor.block().setVisible(false);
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
    QTextTable* grid = table(index);
    if (!grid || !block.table || !shown.table || block.kind != shown.kind ||
        block.table->header.empty() != shown.table->header.empty()) {
        return false;
    }
    const std::size_t rowCount = gridRowCount(*block.table);
    if (rowCount != gridRowCount(*shown.table) || int(rowCount) != grid->rows() ||
        int(columnCount(*block.table)) != grid->columns() ||
        rendered.cellWidths.size() != rowCount) {
        return false;
    }
    const Writing writing(*this);
    finishLayout();
    const int lengthBefore = m_document.characterCount();
    const bool hasHeader = !block.table->header.empty();
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    for (std::size_t row = 0; row < rowCount; ++row) {
        const TableRow& cells = gridRow(*block.table, row);
        const TableRow& shownCells = gridRow(*shown.table, row);
        if (cells == shownCells) {
            continue;
        }
        for (std::size_t column = 0; column < std::size_t(grid->columns()); ++column) {
            const auto& runs = column < cells.size() ? cells[column] : noRuns;
            const auto& shownRuns = column < shownCells.size() ? shownCells[column] : noRuns;
            if (runs == shownRuns) {
                continue;
            }
            const QTextTableCell cell = grid->cellAt(int(row), int(column));
            cursor.setPosition(cell.firstPosition());
            cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            rendered.cellWidths[row][column] = writeCell(cursor, runs, hasHeader && row == 0);
            cursor.block().layout()->setCacheEnabled(true);
        }
    }
    const int delta = m_document.characterCount() - lengthBefore;
    rendered.length += delta;
    for (std::size_t i = index + 1; i < m_blocks.size(); ++i) {
        m_blocks[i].position += delta;
    }
    rendered.block = block;
    rendered.naturalWidth = naturalWidth(rendered.cellWidths);
    fitTable(*grid, rendered.naturalWidth);
    cursor.endEditBlock();
    return true;
}

QTextTable* PreviewDocumentBuilder::table(std::size_t index) const {
    if (!m_blocks[index].grid) {
        return nullptr;
    }
    QTextCursor cursor(&m_document);
    cursor.setPosition(m_blocks[index].position + 1);
    return cursor.currentTable();
}

} // namespace quillet::app
