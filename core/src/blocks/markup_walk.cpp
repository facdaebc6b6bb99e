// Walks over the events of one block's Markdown: its runs and the text a
// reader sees, and a table's cells.
#include "blocks/markup_walk.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quillet::blocks::markup::detail {

using markdown::Event;
using markdown::EventKind;
using markdown::Tag;

// Builds the runs and the reader's text side by side from the same events. The two differ on
// purpose at soft breaks, so a case that adds to one must add to the other as well.
Walked walk_block(std::string_view text, const markdown::Options& options) {
    Walked out;
    InlineStyle style;
    std::uint32_t code_blocks = 0;
    bool first_cell = false;
    // A paragraph, heading, list item, code or HTML block or table row
    // inside the block starts on a line of its own; run together, two items
    // would read as one word.
    auto new_line = [&out] {
        // Runs and text are checked apart because they can end differently: after a soft break the
        // runs end in a space and the text in a line break. Nothing is added while they are empty,
        // so the first block gets no leading break.
        if (!out.runs.empty() && !out.runs.back().text.ends_with('\n')) {
            out.runs.push_back(plain_run("\n"));
        }
        if (!out.text.empty() && !out.text.ends_with('\n')) {
            out.text.push_back('\n');
        }
    };
    markdown::Parser parser(text, options);
    while (const Event* e = parser.next()) {
        if (apply_style(style, *e, true)) {
            continue;
        }
        switch (e->kind) {
        case EventKind::Start:
            switch (e->tag) {
            case Tag::CodeBlock:
                ++code_blocks;
                new_line();
                break;
            case Tag::TableHead:
            case Tag::TableRow:
                new_line();
                // The row's first cell takes this flag and clears it, so a row of three cells gets
                // two tabs and none in front.
                first_cell = true;
                break;
            case Tag::TableCell:
                // The cells of a row, a tab apart.
                if (!std::exchange(first_cell, false)) {
                    push_run(out.runs, plain_run("\t"));
                    out.text.push_back('\t');
                }
                break;
            case Tag::Paragraph:
            case Tag::Item:
            case Tag::Heading:
            case Tag::HtmlBlock:
                new_line();
                break;
            default:
                break;
            }
            break;
        case EventKind::End:
            if (e->tag == Tag::CodeBlock) {
                decrement(code_blocks);
            } else if (e->tag == Tag::Heading) {
                // What follows a heading in a tight list item opens no paragraph.
                new_line();
            }
            break;
        case EventKind::Text:
            // Set once, by the first text event inside a code block; kNone means none has come
            // yet.
            if (code_blocks > 0 && out.code_start == kNone) {
                const std::size_t at = std::min(e->start, text.size());
                // Searches backwards from the byte before the event for a line break. With a break
                // at byte 3 and the event at byte 6, the line starts at 4; with no break before
                // it, or an event at byte 0, it starts at 0.
                const std::size_t line = text.find_last_of("\r\n", at == 0 ? kNone : at - 1);
                out.code_start = line == kNone || at == 0 ? 0 : line + 1;
            }
            // Text in a code block ignores the open styles and is marked as code only.
            push_run(out.runs, code_blocks == 0 ? styled_run(e->text, style) : code_run(e->text));
            out.text += e->text;
            break;
        case EventKind::Code:
            push_run(out.runs, code_run(e->text));
            out.text += e->text;
            break;
        case EventKind::Html:
        case EventKind::InlineHtml:
            // HTML is kept as its literal source, without the styles open around it.
            push_run(out.runs, plain_run(e->text));
            out.text += e->text;
            break;
        case EventKind::SoftBreak:
            // A soft break is a space in the runs but a line break in the text.
            push_run(out.runs, plain_run(" "));
            out.text.push_back('\n');
            break;
        case EventKind::HardBreak:
            push_run(out.runs, plain_run("\n"));
            out.text.push_back('\n');
            break;
        default:
            break;
        }
    }
    return out;
}

// Takes one break at a time and removes a run it empties, so the run before is looked at next: "x"
// followed by "\n" leaves "x". Runs made only of breaks leave the vector empty.
void drop_closing_breaks(std::vector<InlineRun>& runs) {
    while (!runs.empty() && runs.back().text.ends_with('\n')) {
        runs.back().text.pop_back();
        if (runs.back().text.empty()) {
            runs.pop_back();
        }
    }
}

// Content gathers in `cell`, which the end of a cell moves into `row`, which the end of the head
// or of a row moves into the table. Both limits are applied at those ends, so what lies past them
// is still walked and counted.
TableMarkup walk_table(std::string_view text, const markdown::Options& options) {
    TableMarkup table;
    InlineStyle style;
    Cell cell;
    std::vector<Cell> row;
    // The cells of the current row, those past the limit included.
    std::uint64_t columns = 0;
    markdown::Parser parser(text, options);
    while (const Event* e = parser.next()) {
        if (apply_style(style, *e, false)) {
            continue;
        }
        switch (e->kind) {
        case EventKind::Start:
            switch (e->tag) {
            case Tag::Table: {
                // The smaller of the two sizes keeps the iterator below within the event's
                // alignments.
                std::size_t count = std::min(e->alignments.size(), kMaxTableColumns);
                table.alignments.assign(e->alignments.begin(), e->alignments.begin() + count);
                break;
            }
            case Tag::TableRow:
                row.clear();
                break;
            case Tag::TableCell:
                cell.clear();
                break;
            default:
                break;
            }
            break;
        case EventKind::End:
            switch (e->tag) {
            case Tag::TableHead:
                if (!row.empty()) {
                    table.header = std::move(row);
                    // A moved-from vector has no promised content, so it is cleared before the
                    // next row fills it.
                    row.clear();
                }
                // The count is per row; kept, the header's cells would add to those of the first
                // body row.
                columns = 0;
                break;
            case Tag::TableRow:
                if (table.rows.size() < kMaxTableRows) {
                    table.rows.push_back(std::move(row));
                } else {
                    // Only counted, though its cells have already taken part in omitted_columns.
                    ++table.omitted_rows;
                }
                row.clear();
                columns = 0;
                break;
            case Tag::TableCell:
                // A cell past the limit is dropped here but still counted below.
                if (row.size() < kMaxTableColumns) {
                    row.push_back(std::move(cell));
                }
                ++columns;
                if (columns > kMaxTableColumns) {
                    // Keeps the widest excess of any row, not the sum: rows two and one cells over
                    // the limit give 2.
                    table.omitted_columns =
                        std::max<std::uint64_t>(table.omitted_columns, columns - kMaxTableColumns);
                }
                // Needed for a dropped cell as well, whose runs would otherwise open the next one.
                cell.clear();
                break;
            default:
                break;
            }
            break;
        case EventKind::Text:
            push_run(cell, styled_run(e->text, style));
            break;
        case EventKind::Code:
            push_run(cell, code_run(e->text));
            break;
        case EventKind::SoftBreak:
            push_run(cell, plain_run(" "));
            break;
        case EventKind::HardBreak:
            push_run(cell, plain_run("\n"));
            break;
        default:
            break;
        }
    }
    return table;
}

} // namespace quillet::blocks::markup::detail
