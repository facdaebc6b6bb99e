/*
 * Finds the pipe table around a caret and turns commands on it into edit plans: step to the next
 * or previous cell, append a row, realign the columns, or escape pasted pipes. Each command first
 * asks table_range_at for the table's character range; moving and aligning then read that range
 * with parse_rows into rows and cells positioned by rope character. The rope itself stays
 * untouched: a plan carries replacements in character positions and a selection in UTF-16 offsets,
 * and an empty plan means there is nothing to do.
 */
#include "edit/table.h"

#include "blocks/context.h"
#include "edit/command.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <algorithm>
#include <utf8proc.h>

namespace quillet::edit::table {

namespace {

// Gives one element per character, so an index into the result plus the slice's start is a rope
// position. The byte count is an upper bound on the characters, so one reserve is enough.
std::u32string decode(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        auto [c, len] = util::decode_at(utf8, i);
        out.push_back(c);
        i += len;
    }
    return out;
}

std::string encode(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) {
        util::append_utf8(out, c);
    }
    return out;
}

// An optional colon, a run of dashes and another optional colon must use up the whole text:
// ":---:" passes, while "--- x" stops at the blank and fails.
bool is_delimiter_content(std::u32string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == U':') {
        ++i;
    }
    std::size_t dashes = 0;
    while (i < s.size() && s[i] == U'-') {
        ++i;
        ++dashes;
    }
    if (dashes < 3) {
        return false;
    }
    if (i < s.size() && s[i] == U':') {
        ++i;
    }
    return i == s.size();
}

std::u32string_view trim32(std::u32string_view s) {
    while (!s.empty() && util::is_white_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && util::is_white_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The candidate cells for moving: the cells of every non-delimiter row.
std::vector<Cell> candidate_cells(const Rows& rows) {
    std::vector<Cell> cells;
    for (const Row& row : rows.rows) {
        // A delimiter row holds no text to edit, so stepping forward from the header's last cell
        // goes straight to the first body cell.
        if (!row.is_delimiter) {
            cells.insert(cells.end(), row.cells.begin(), row.cells.end());
        }
    }
    return cells;
}

// Index of the cell holding the caret: the last cell starting at or before it.
std::size_t caret_cell(const std::vector<Cell>& cells, std::uint64_t caret) {
    // The search needs cells sorted by start. With starts 2 and 8, caret 5 stops it at index 1 and
    // the result is 0; a caret before the first cell also gives 0. A caret on the delimiter row
    // resolves to the last cell above it.
    auto it = std::upper_bound(cells.begin(), cells.end(), caret,
                               [](std::uint64_t c, const Cell& cell) { return c < cell.start; });
    return it == cells.begin() ? 0 : static_cast<std::size_t>(it - cells.begin()) - 1;
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>>
table_range_at(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
               std::uint64_t caret) {
    std::size_t chars = rope.len_chars();
    // A caret at the very end of the text has no character under it, so it is pulled back to the
    // last one; a table that ends the document is still found.
    auto c = static_cast<std::size_t>(std::min<std::uint64_t>(caret, chars == 0 ? 0 : chars - 1));
    auto index = blocks::block_index_at(rope, blocks, rope.char_to_byte(c));
    if (!index || !blocks[*index].kind().is<blocks::BlockKind::Table>()) {
        return std::nullopt;
    }
    const blocks::Block& block = blocks[*index];
    std::size_t len = rope.len_bytes();
    // Both block ends are held within the rope, and the end never falls before the start, so the
    // conversion to character positions gets valid offsets.
    auto start = static_cast<std::size_t>(std::min<std::uint64_t>(block.byte_start(), len));
    auto end = static_cast<std::size_t>(std::clamp<std::uint64_t>(block.byte_end(), start, len));
    return std::pair<std::uint64_t, std::uint64_t>{rope.byte_to_char(start),
                                                   rope.byte_to_char(end)};
}

std::optional<std::string> text_for_paste(const text::Rope& rope,
                                          const std::vector<blocks::Block>& blocks,
                                          std::uint64_t caret, std::string_view text) {
    // The search for a pipe comes first, so ordinary text skips the block lookup.
    if (text.find('|') == std::string_view::npos || !table_range_at(rope, blocks, caret)) {
        return std::nullopt;
    }
    std::string escaped;
    escaped.reserve(text.size() + 8);
    // Single bytes can be compared because neither ASCII character occurs inside a multi-byte
    // UTF-8 sequence. "a|b" becomes "a\|b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A pipe right after a backslash is already the cell's.
        if (text[i] == '|' && (i == 0 || text[i - 1] != '\\')) {
            escaped += '\\';
        }
        escaped += text[i];
    }
    // Escaping only adds bytes, so an equal size means that nothing changed and the text can be
    // pasted as it is.
    if (escaped.size() == text.size()) {
        return std::nullopt;
    }
    return escaped;
}

// Takes positions relative to the line and returns rope positions. For "| ab |" at offset 10 with
// the range 1 to 5, the cell spans 11 to 15 and its content 12 to 14.
Cell cell_content_range(std::u32string_view line, std::uint64_t offset, std::size_t start,
                        std::size_t end) {
    std::size_t a = start;
    std::size_t b = end;
    while (a < b && util::is_white_space(line[a])) {
        ++a;
    }
    while (b > a && util::is_white_space(line[b - 1])) {
        --b;
    }
    if (a == b) {
        a = b = end;
    }
    return Cell{offset + start, offset + end, offset + a, offset + b};
}

Cells split_cells(std::u32string_view line, std::uint64_t offset) {
    Cells out;
    std::u32string_view trimmed = trim32(line);
    out.leading_pipe = !trimmed.empty() && trimmed.front() == U'|';
    // The size test makes a lone "|" count as a leading pipe only, and a final "\|" is cell text,
    // not a border.
    out.trailing_pipe =
        trimmed.size() > 1 && trimmed.back() == U'|' && trimmed[trimmed.size() - 2] != U'\\';
    // The cells the parser reads: the preview shows the same table.
    markdown::for_each_table_cell(line, [&](std::size_t start, std::size_t end) {
        if (out.cells.size() < kMaxCells) {
            out.cells.push_back(cell_content_range(line, offset, start, end));
        } else {
            // Cells past the limit are dropped but flagged, which lets align_table refuse a row
            // that was read only in part.
            out.truncated = true;
        }
    });
    return out;
}

Rows parse_rows(const text::Rope& rope, std::uint64_t start, std::uint64_t end) {
    Rows out;
    std::u32string text =
        decode(rope.slice_chars(static_cast<std::size_t>(start), static_cast<std::size_t>(end)));
    std::size_t i = 0;
    while (i < text.size()) {
        // The limit is tested only while text remains, so a table of exactly kMaxRows lines is not
        // marked as truncated.
        if (out.rows.size() >= kMaxRows) {
            out.truncated = true;
            break;
        }
        std::size_t line_end = i;
        while (line_end < text.size() && text[line_end] != U'\n' && text[line_end] != U'\r') {
            ++line_end;
        }
        std::size_t next = line_end;
        if (next < text.size()) {
            // "\r\n" has to count as one break, or an empty row would appear between two lines.
            // Without a break, next equals the line's end, which is how align_table tells that
            // none follows.
            next +=
                (text[next] == U'\r' && next + 1 < text.size() && text[next + 1] == U'\n') ? 2 : 1;
        }
        std::u32string_view line(text.data() + i, line_end - i);
        Cells cells = split_cells(line, start + i);
        out.truncated = out.truncated || cells.truncated;
        Row row;
        row.start = start + i;
        row.end = start + line_end;
        row.next = start + next;
        row.leading_pipe = cells.leading_pipe;
        row.trailing_pipe = cells.trailing_pipe;
        row.cells = std::move(cells.cells);
        // std::all_of is true for an empty list, so without this test a row without cells would
        // pass as a delimiter.
        if (!trim32(line).empty() && !row.cells.empty()) {
            row.is_delimiter = std::all_of(row.cells.begin(), row.cells.end(), [&](const Cell& c) {
                // Cells hold rope positions; subtracting the table's start turns them back into
                // indexes of the decoded text.
                return is_delimiter_content(std::u32string_view(text).substr(
                    static_cast<std::size_t>(c.content_start - start),
                    static_cast<std::size_t>(c.content_end - c.content_start)));
            });
        }
        out.rows.push_back(std::move(row));
        i = next;
    }
    return out;
}

std::uint64_t display_width(std::string_view text) {
    std::uint64_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = util::decode_at(text, i);
        i += len;
        int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
        // Only positive widths are added, since a negative one would wrap to a huge unsigned
        // number.
        width += w > 0 ? static_cast<std::uint64_t>(w) : 0;
    }
    return width;
}

namespace {

// `text` of display width `w` filled to `width`.
std::string pad(std::string_view text, std::uint64_t w, std::uint64_t width, Alignment align) {
    // The comparison guards the unsigned subtraction: text wider than the column gets no filling
    // and is not cut.
    std::size_t fill = w >= width ? 0 : static_cast<std::size_t>(width - w);
    std::size_t before = 0;
    if (align == Alignment::Right) {
        before = fill;
    } else if (align == Alignment::Center) {
        // An odd blank goes to the right: "ab" centred in 5 columns has a fill of 3, with 1 before
        // and 2 after.
        before = fill / 2;
    }
    std::string out(before, ' ');
    out += text;
    out.append(fill - before, ' ');
    return out;
}

} // namespace

std::string pad_cell(std::string_view text, std::uint64_t width, Alignment align) {
    return pad(text, display_width(text), width, align);
}

std::string delimiter_cell(Alignment align, std::uint64_t width) {
    // Three is also the smallest column width in align_table, so delimiter and text cells come out
    // equally long. Colons replace the outer dashes instead of lengthening the cell: width 5
    // centred gives ":---:".
    auto w = static_cast<std::size_t>(std::max<std::uint64_t>(width, 3));
    const bool left = align == Alignment::Left || align == Alignment::Center;
    const bool right = align == Alignment::Right || align == Alignment::Center;
    std::string cell(w, '-');
    if (left) {
        cell.front() = ':';
    }
    if (right) {
        cell.back() = ':';
    }
    return cell;
}

// Each cell brings its own closing pipe, so "a" and "b" give "| a | b |", and an empty list gives
// a single "|".
std::string join_cells(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) {
        line += ' ';
        line += cell;
        line += " |";
    }
    return line;
}

RawPlan select_cell(const text::Rope& rope, const Cell& cell) {
    // Cells count characters while a selection counts UTF-16 units, which differ after any
    // character outside the basic plane. The clamp keeps the position within the rope.
    auto to16 = [&](std::uint64_t ch) {
        return rope.char_to_utf16(
            static_cast<std::size_t>(std::min<std::uint64_t>(ch, rope.len_chars())));
    };
    RawPlan plan;
    plan.selection = Selection{to16(cell.content_start), to16(cell.content_end)};
    return plan;
}

RawPlan table_next_cell(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                        std::uint64_t caret, document::LineEnding dominant_ending) {
    auto range = table_range_at(rope, blocks, caret);
    if (!range) {
        return {};
    }
    Rows rows = parse_rows(rope, range->first, range->second);
    std::vector<Cell> cells = candidate_cells(rows);
    if (cells.empty()) {
        return {};
    }
    std::size_t at = caret_cell(cells, caret);
    if (at + 1 < cells.size()) {
        return select_cell(rope, cells[at + 1]);
    }
    std::size_t columns = 1;
    // The caret is in the last cell, so a row is appended, as wide as the widest text row. Two
    // columns give "| | |".
    for (const Row& row : rows.rows) {
        if (!row.is_delimiter) {
            columns = std::max(columns, row.cells.size());
        }
    }
    const std::uint64_t end = range->second;
    std::string inserted;
    char32_t last = end > 0 ? rope.char_at(static_cast<std::size_t>(end - 1)) : U'\0';
    // When the table ends without a line break, the new row has to bring one, or it would continue
    // the last line.
    if (last != U'\n' && last != U'\r') {
        inserted = line_ending_text(dominant_ending);
    }
    // Measured before the pipes are added, so that it covers the line break alone; the final 1
    // steps over the first pipe. With the table ending at 40 and "\n" inserted, the caret lands at
    // 42, inside the new row's first cell.
    std::uint64_t caret16 =
        rope.char_to_utf16(static_cast<std::size_t>(end)) + text::measure(inserted).utf16 + 1;
    inserted += "|";
    for (std::size_t i = 0; i < columns; ++i) {
        inserted += " |";
    }
    RawPlan plan;
    plan.reps.push_back({std::move(inserted), end, end});
    plan.selection = Selection{caret16, caret16};
    return plan;
}

RawPlan table_prev_cell(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                        std::uint64_t caret) {
    auto range = table_range_at(rope, blocks, caret);
    if (!range) {
        return {};
    }
    std::vector<Cell> cells = candidate_cells(parse_rows(rope, range->first, range->second));
    if (cells.empty()) {
        return {};
    }
    std::size_t at = caret_cell(cells, caret);
    // In the first cell there is nowhere to go back to, so that cell's own content is selected
    // again.
    return select_cell(rope, cells[at == 0 ? 0 : at - 1]);
}

RawPlan align_table(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t caret, const std::vector<Alignment>& alignments) {
    auto range = table_range_at(rope, blocks, caret);
    if (!range) {
        return {};
    }
    const auto [start, end] = *range;
    Rows rows = parse_rows(rope, start, end);
    // Rebuilding a table read only in part would drop what was not read.
    if (rows.truncated || rows.rows.empty()) {
        return {};
    }
    std::size_t columns = 0;
    // Delimiter rows count here, unlike in table_next_cell, since a rebuilt row must keep every
    // column that was read.
    for (const Row& row : rows.rows) {
        columns = std::max(columns, row.cells.size());
    }
    if (columns == 0) {
        return {};
    }
    const std::string original =
        rope.slice_chars(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    const std::u32string chars = decode(original);
    auto content = [&](const Cell& c) {
        return encode(std::u32string_view(chars).substr(
            static_cast<std::size_t>(c.content_start - start),
            static_cast<std::size_t>(c.content_end - c.content_start)));
    };

    // Cell texts and their display widths, read once.
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> texts(rows.rows.size());
    std::vector<std::uint64_t> widths(columns, 3);
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const Row& row = rows.rows[r];
        // The old dashes do not count towards the widths, so a column can shrink once its text
        // gets shorter. The row's entry in texts stays empty, which keeps both lists on the same
        // index.
        if (row.is_delimiter) {
            continue;
        }
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            std::string text = content(row.cells[i]);
            std::uint64_t width = display_width(text);
            widths[i] = std::max(widths[i], width);
            texts[r].emplace_back(std::move(text), width);
        }
    }

    std::vector<Alignment> aligns(columns, Alignment::None);
    if (!alignments.empty()) {
        // Given alignments replace those in the table: a list shorter than the columns leaves the
        // rest at None, and surplus entries are ignored.
        for (std::size_t i = 0; i < columns && i < alignments.size(); ++i) {
            aligns[i] = alignments[i];
        }
    } else {
        // Without given alignments, the colons of the first delimiter row are read back, so
        // realigning keeps what the table already says.
        auto delimiter = std::find_if(rows.rows.begin(), rows.rows.end(),
                                      [](const Row& r) { return r.is_delimiter; });
        if (delimiter != rows.rows.end()) {
            for (std::size_t i = 0; i < columns && i < delimiter->cells.size(); ++i) {
                std::string cell = content(delimiter->cells[i]);
                bool left = cell.starts_with(':');
                bool right = cell.ends_with(':');
                aligns[i] = left && right ? Alignment::Center
                            : left        ? Alignment::Left
                            : right       ? Alignment::Right
                                          : Alignment::None;
            }
        }
    }

    std::string_view ending = "\n";
    // The first line break found is used for all rows, so mixed endings become uniform. A break of
    // two characters starting with "\r" can only be "\r\n".
    for (const Row& row : rows.rows) {
        if (row.next > row.end) {
            auto from = static_cast<std::size_t>(row.end - start);
            ending = chars[from] == U'\r' ? (row.next - row.end == 2 ? "\r\n" : "\r") : "\n";
            break;
        }
    }

    std::string rebuilt;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const Row& row = rows.rows[r];
        std::vector<std::string> cells;
        cells.reserve(columns);
        for (std::size_t i = 0; i < columns; ++i) {
            if (row.is_delimiter) {
                cells.push_back(delimiter_cell(aligns[i], widths[i]));
            } else {
                // A row with fewer cells than the widest one is filled up with blank cells.
                cells.push_back(
                    i < texts[r].size()
                        ? pad(texts[r][i].first, texts[r][i].second, widths[i], aligns[i])
                        : std::string(static_cast<std::size_t>(widths[i]), ' '));
            }
        }
        if (r > 0) {
            rebuilt += ending;
        }
        rebuilt += join_cells(cells);
    }
    // The final break is written only if the table had one; otherwise the edit would add or
    // swallow a line break after the table.
    if (!chars.empty() && (chars.back() == U'\n' || chars.back() == U'\r')) {
        rebuilt += ending;
    }
    // An already aligned table yields an empty plan instead of a replacement by identical text.
    if (rebuilt == original) {
        return {};
    }
    RawPlan plan;
    plan.reps.push_back({std::move(rebuilt), start, end});
    return plan;
}

} // namespace quillet::edit::table
