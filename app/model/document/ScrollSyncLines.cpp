/*
 * Translates between a table's source lines and the lines the preview draws for it, so that both
 * panes can meet at the same row. The source has a header, a delimiter row and one line per body
 * row; the drawing has the header if any, the shown rows and a single line for all omitted ones.
 * The two conversions undo each other except where a line has no counterpart.
 */
#include "document/ScrollSyncLines.h"

#include "document/PreviewModel.h"

#include <algorithm>
#include <cmath>

namespace quillet::app {
namespace {

// The source lines before a table's body rows: the header and the
// delimiter row.
constexpr std::uint64_t tableHeadLines = 2;

// How a table's rows are drawn.
struct TableRows {
    std::uint64_t header = 0;
    std::uint64_t shown = 0;
    std::uint64_t omitted = 0;

    explicit TableRows(const PreviewTable& table)
        : header(table.header.empty() ? 0 : 1), shown(table.rows.size()),
          omitted(table.omittedRows) {}
    std::uint64_t drawn() const { return header + shown + (omitted > 0 ? 1 : 0); }
};

} // namespace

bool placedByLine(const PreviewBlock& block) {
    return block.table.has_value();
}

std::optional<ScrollSyncLine> sourceLineOf(const PreviewBlock& block, ScrollSyncLine drawn) {
    if (!block.table) {
        return std::nullopt;
    }
    const TableRows rows(*block.table);
    const double progress = std::clamp(drawn.progress, 0.0, 1.0);
    if (drawn.line < rows.header) {
        return ScrollSyncLine{0, progress};
    }
    const std::uint64_t body = drawn.line - rows.header;
    if (body < rows.shown) {
        return ScrollSyncLine{tableHeadLines + body, progress};
    }
    // Just the line right after the shown rows stands for omitted ones.
    if (body > rows.shown || rows.omitted == 0) {
        return std::nullopt;
    }
    const double into = progress * double(rows.omitted);
    const std::uint64_t line = std::min(std::uint64_t(std::floor(into)), rows.omitted - 1);
    return ScrollSyncLine{tableHeadLines + rows.shown + line,
                          std::clamp(into - double(line), 0.0, 1.0)};
}

std::optional<ScrollSyncLine> drawnLineOf(const PreviewBlock& block, ScrollSyncLine source) {
    if (!block.table) {
        return std::nullopt;
    }
    const TableRows rows(*block.table);
    const std::uint64_t drawn = rows.drawn();
    if (drawn == 0) {
        return std::nullopt;
    }
    const double progress = std::clamp(source.progress, 0.0, 1.0);
    // The top of a drawn line, or the end of the last one past them.
    const auto topOf = [&](std::uint64_t line) {
        // An empty drawing has returned already, so drawn - 1 cannot wrap.
        return line < drawn ? ScrollSyncLine{line, 0} : ScrollSyncLine{drawn - 1, 1};
    };
    if (source.line < tableHeadLines) {
        // The delimiter row is not drawn, so it maps to the top of what follows the header, its
        // progress dropped.
        return rows.header == 0   ? topOf(0)
               : source.line == 0 ? ScrollSyncLine{0, progress}
                                  : topOf(rows.header);
    }
    const std::uint64_t body = source.line - tableHeadLines;
    if (body < rows.shown) {
        return ScrollSyncLine{rows.header + body, progress};
    }
    if (rows.omitted == 0 || body - rows.shown >= rows.omitted) {
        return topOf(drawn);
    }
    return ScrollSyncLine{rows.header + rows.shown,
                          (double(body - rows.shown) + progress) / double(rows.omitted)};
}

} // namespace quillet::app
