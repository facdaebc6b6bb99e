#include "blocks/markup.h"

#include "blocks/markup_walk.h"
#include "markdown/parser.h"
#include "text/utf16_offsets.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <utility>

namespace quillet::blocks::markup {

namespace {

using namespace detail;

// Text the parser can read as it is: ill-formed UTF-8 becomes U+FFFD so that
// every run comes out well formed.
class WellFormed {
public:
    explicit WellFormed(std::string_view text) {
        if (util::is_valid_utf8(text)) {
            view_ = text;
        } else {
            owned_ = util::to_utf8_lossy(text);
            view_ = owned_;
        }
    }
    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};

// The parser's options for a block of a document whose link reference
// definitions are `references` (none: the block's own only).
markdown::Options with_references(const ParseOptions& options,
                                  const markdown::LinkReferences* references) {
    markdown::Options out = options.markdown();
    out.references = references;
    return out;
}

// Runs of the events of a well-formed piece of Markdown, before the autolink pass.
std::vector<InlineRun> walk_inlines(std::string_view text, const markdown::Options& options) {
    return walk_block(text, options).runs;
}

// The text without its trailing line breaks.
std::string_view without_trailing_breaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The label of a footnote definition at the start of `text` ("[^label]:"
// after spaces and tabs) and the position after its ":", or nothing.
std::optional<std::pair<std::string, std::size_t>> footnote_definition(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == kNone || !text.substr(i).starts_with("[^")) {
        return std::nullopt;
    }
    std::size_t from = i + 2;
    std::size_t close = text.find(']', from);
    if (close == kNone || close == from || close + 1 >= text.size() || text[close + 1] != ':') {
        return std::nullopt;
    }
    std::string_view label = text.substr(from, close - from);
    for (std::size_t j = 0; j < label.size();) {
        auto [c, len] = util::decode_at(label, j);
        if (util::is_white_space(c)) {
            return std::nullopt;
        }
        j += std::max<std::size_t>(1, len);
    }
    return std::pair{std::string(label), close + 2};
}

} // namespace

std::vector<InlineRun> inline_runs(std::string_view text, const ParseOptions& options,
                                   const markdown::LinkReferences* references) {
    WellFormed source(text);
    return autolink(walk_inlines(source.view(), with_references(options, references)));
}

BlockMarkup block_markup(std::string_view text, const Block& block, const ParseOptions& parse,
                         const markdown::LinkReferences* references) {
    const markdown::Options options = with_references(parse, references);
    WellFormed source(text);
    BlockMarkup out;
    const BlockKind kind = block.kind();
    if (kind.is<BlockKind::Table>()) {
        out.table = walk_table(source.view(), options);
        out.text = without_trailing_breaks(source.view());
        return out;
    }
    std::string_view inline_text = source.view();
    if (auto definition = footnote_definition(source.view())) {
        inline_text = source.view().substr(definition->second);
        inline_text.remove_prefix(std::min(inline_text.find_first_not_of(' '), inline_text.size()));
        out.footnote_definition = std::move(definition->first);
    }
    Walked walked = walk_block(inline_text, options);
    out.runs = autolink(std::move(walked.runs));
    drop_closing_breaks(out.runs);
    if (kind.is<BlockKind::Heading>() || kind.is<BlockKind::BlockQuote>() ||
        kind.is<BlockKind::ListItem>()) {
        out.text = without_trailing_breaks(walked.text);
    } else if (kind.is<BlockKind::CodeFence>()) {
        // Every code line ends in a line break; blank lines before the
        // closing fence are code too.
        out.text = std::move(walked.text);
        if (out.text.ends_with('\n')) {
            out.text.pop_back();
        }
        out.text_start =
            walked.code_start == kNone || out.footnote_definition ? text.size() : walked.code_start;
    } else if (!kind.is<BlockKind::Frontmatter>() && !kind.is<BlockKind::ThematicBreak>()) {
        out.text = without_trailing_breaks(source.view());
    }
    return out;
}

namespace {

// A table's text as lines: each line break ends a line, and a text that ends
// in one has no empty line after it.
std::string_view without_last_break(std::string_view text) {
    return text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
}

// The line breaks in a text, found a line at a time rather than byte by byte.
std::size_t breaks_in(std::string_view text) {
    std::size_t breaks = 0;
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    while (at != end) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!at) {
            break;
        }
        ++breaks;
        ++at;
    }
    return breaks;
}

// The bytes two texts share at their start, and at their end, compared a
// block at a time: a key in a long table differs from the table before it
// in a few bytes.
constexpr std::size_t kCompared = 256;

std::size_t common_prefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at + kCompared <= n && std::memcmp(a.data() + at, b.data() + at, kCompared) == 0) {
        at += kCompared;
    }
    while (at < n && a[at] == b[at]) {
        ++at;
    }
    return at;
}

std::size_t common_suffix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at + kCompared <= n &&
           std::memcmp(a.data() + a.size() - at - kCompared, b.data() + b.size() - at - kCompared,
                       kCompared) == 0) {
        at += kCompared;
    }
    while (at < n && a[a.size() - at - 1] == b[b.size() - at - 1]) {
        ++at;
    }
    return at;
}

// Two texts of lines (without_last_break) as the bytes they share at their
// start and, apart from those, at their end, with the line breaks in each
// part counted once: a long table is typed into one row at a time, and its
// lines are neither split nor counted one by one again.
struct SharedLines {
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    std::size_t prefix_breaks = 0;
    std::size_t suffix_breaks = 0;
    std::size_t a_lines = 0;
    std::size_t b_lines = 0;
    // The whole lines the texts share at their start, and at their end.
    std::size_t same_start = 0;
    std::size_t same_end = 0;

    SharedLines(std::string_view a, std::string_view b)
        : prefix(common_prefix(a, b)),
          suffix(std::min(common_suffix(a, b), std::min(a.size(), b.size()) - prefix)),
          prefix_breaks(breaks_in(a.substr(0, prefix))),
          suffix_breaks(breaks_in(a.substr(a.size() - suffix))), a_lines(lines_of(a)),
          b_lines(lines_of(b)) {
        const bool both_empty = a.empty() && b.empty();
        // The line the texts part in is shared when both end it there.
        const auto ends_at = [this](std::string_view text) {
            return prefix == text.size() || text[prefix] == '\n';
        };
        same_start = prefix_breaks + (ends_at(a) && ends_at(b) && !both_empty ? 1 : 0);
        const auto starts_at = [this](std::string_view text) {
            return suffix == text.size() || text[text.size() - suffix - 1] == '\n';
        };
        same_end = suffix_breaks + (starts_at(a) && starts_at(b) && !both_empty ? 1 : 0);
    }

private:
    std::size_t lines_of(std::string_view text) const {
        if (text.empty()) {
            return 0;
        }
        const std::size_t middle = text.size() - prefix - suffix;
        return prefix_breaks + breaks_in(text.substr(prefix, middle)) + suffix_breaks + 1;
    }
};

// The `count` lines of a text of lines from the line starting at `start`,
// each with its line break.
std::string lines_from(std::string_view lines, std::size_t start, std::size_t count) {
    std::size_t end = start;
    for (std::size_t i = 0; i < count && end <= lines.size(); ++i) {
        end = std::min(lines.find('\n', end), lines.size()) + 1;
    }
    if (start >= end) {
        return {};
    }
    std::string out(lines.substr(start, end - start));
    if (!out.ends_with('\n')) {
        out += '\n';
    }
    return out;
}

} // namespace

std::optional<TableMarkup> table_markup_after(std::string_view earlier_text, TableMarkup earlier,
                                              std::string_view text, const ParseOptions& options,
                                              const markdown::LinkReferences* references,
                                              RowsKept* kept) {
    // Lines are compared as they are: a line break is never part of a
    // malformed sequence, so equal lines read alike, and only the lines
    // read again need to be well formed. A long table is typed into one row
    // at a time: its lines are compared as bytes, not split one by one.
    if (earlier_text.find('\r') != std::string_view::npos ||
        text.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view before = without_last_break(earlier_text);
    const std::string_view after = without_last_break(text);
    const SharedLines shared(before, after);
    const std::size_t before_lines = shared.a_lines;
    const std::size_t after_lines = shared.b_lines;
    // Two lines of header and delimiter row, then one line per body row.
    const std::size_t same_start = shared.same_start;
    if (before_lines < 2 || after_lines < 2 || same_start < 2 || earlier.omitted_columns != 0) {
        return std::nullopt;
    }
    const std::size_t old_rows = before_lines - 2;
    const std::size_t new_rows = after_lines - 2;
    // Past the row limit the rows kept are the first ones, the others counted.
    const std::size_t old_shown = earlier.rows.size();
    const std::size_t new_shown = std::min(new_rows, kMaxTableRows);
    if (old_shown != std::min(old_rows, kMaxTableRows) ||
        earlier.omitted_rows != old_rows - old_shown) {
        return std::nullopt;
    }
    const std::size_t same_before = std::min(same_start - 2, std::min(old_rows, new_rows));
    std::size_t same_after = std::min(shared.same_end, std::min(old_rows, new_rows) - same_before);
    // Rows gone from a table past the limit bring rows that were left out
    // into it: those are read too.
    if (old_rows - old_shown > new_rows - new_shown) {
        same_after = std::min(same_after, new_rows - new_shown);
    }
    const std::size_t changed_count = new_rows - same_before - same_after;
    // The lines shared at the start are no more than either text has, so
    // the changed ones start at line same_start: the line the texts part
    // in, or the one after it when both end that line there.
    const std::size_t first_changed =
        same_start > shared.prefix_breaks
            ? shared.prefix + 1
            : (shared.prefix == 0 ? 0 : after.rfind('\n', shared.prefix - 1) + 1);
    const std::string changed =
        lines_from(after, 0, 2) + lines_from(after, first_changed, changed_count);
    // Changed rows past the limit are read as well: they must still be rows.
    TableMarkup read = walk_table(WellFormed(changed).view(), with_references(options, references));
    // Each line a row of its own, under the same columns.
    if (read.rows.size() != changed_count || read.omitted_columns != 0 ||
        read.header != earlier.header || read.alignments != earlier.alignments) {
        return std::nullopt;
    }
    // The rows shown: those before the changed ones, those read, and those
    // after them, moved up or down.
    const std::size_t tail_start = new_rows - same_after;
    std::vector<std::vector<Cell>> rows;
    rows.reserve(new_shown);
    for (std::size_t row = 0; row < new_shown; ++row) {
        if (row < same_before) {
            rows.push_back(std::move(earlier.rows[row]));
        } else if (row < tail_start) {
            rows.push_back(std::move(read.rows[row - same_before]));
        } else {
            rows.push_back(std::move(earlier.rows[row + old_rows - new_rows]));
        }
    }
    if (kept) {
        // The last rows shown stay the last ones only while as many are left out.
        const bool same_cut = old_rows - old_shown == new_rows - new_shown;
        *kept = RowsKept{.before = std::min(same_before, new_shown),
                         .after = same_cut && new_shown > tail_start ? new_shown - tail_start : 0};
    }
    earlier.rows = std::move(rows);
    earlier.omitted_rows = new_rows - new_shown;
    return earlier;
}

std::vector<ListItemMarkup> list_items(std::string_view text, const ParseOptions& options,
                                       const markdown::LinkReferences* references) {
    WellFormed source(text);
    return walk_list_items(source.view(), with_references(options, references));
}

namespace {

// Where the line holding byte `at` of the rope begins, looking back no
// further than `floor`; none past kLineReach bytes.
constexpr std::uint64_t kLineReach = 1 << 16;

std::optional<std::uint64_t> line_start_at(const text::Rope& rope, std::uint64_t at,
                                           std::uint64_t floor) {
    for (std::uint64_t i = at; i > floor; --i) {
        if (at - i > kLineReach) {
            return std::nullopt;
        }
        if (rope.byte_at(static_cast<std::size_t>(i - 1)) == '\n') {
            return i;
        }
    }
    return floor;
}

// Where the line holding byte `at` ends, its break included, looking no
// further than `ceiling`; none past kLineReach bytes.
std::optional<std::uint64_t> line_end_at(const text::Rope& rope, std::uint64_t at,
                                         std::uint64_t ceiling) {
    std::uint64_t offset = at;
    for (std::string_view chunk :
         rope.chunks_in_bytes(static_cast<std::size_t>(at), static_cast<std::size_t>(ceiling))) {
        if (const std::size_t found = chunk.find('\n'); found != std::string_view::npos) {
            return offset + found + 1;
        }
        offset += chunk.size();
        if (offset - at > kLineReach) {
            return std::nullopt;
        }
    }
    return ceiling;
}

// The lines [start, end) of a long fenced code block that `window` meets, when
// it does not cover the block whole and they can be told apart from its
// opening line (`line_start` is where that begins).
struct CodeLines {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t head_end = 0; // the end of the opening line
};

std::optional<CodeLines> code_lines(const text::Rope& rope, const Block& block,
                                    std::uint64_t line_start, ByteWindow window) {
    const std::uint64_t end = std::min<std::uint64_t>(block.byte_end(), rope.len_bytes());
    if (end - line_start <= kLongCodeBytes ||
        (window.start <= block.byte_start() && window.end >= end)) {
        return std::nullopt;
    }
    // An indented code block drops the blank lines it ends with: a part of
    // it could read otherwise than the whole.
    std::string opening;
    for (std::string_view chunk : rope.chunks_in_bytes(static_cast<std::size_t>(line_start),
                                                       static_cast<std::size_t>(end))) {
        opening += chunk.substr(0, 8 - std::min<std::size_t>(8, opening.size()));
        if (opening.size() >= 8) {
            break;
        }
    }
    const std::size_t indent = std::min(opening.find_first_not_of(' '), opening.size());
    if (indent > 3 ||
        !(opening.substr(indent).starts_with("```") || opening.substr(indent).starts_with("~~~"))) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> head_end = line_end_at(rope, line_start, end);
    const std::uint64_t from = std::clamp(window.start, line_start, end);
    const std::uint64_t to = std::clamp(window.end, from, end);
    const std::optional<std::uint64_t> first = line_start_at(rope, from, line_start);
    const std::optional<std::uint64_t> last = to == from ? first : line_end_at(rope, to - 1, end);
    if (!head_end || !first || !last) {
        return std::nullopt;
    }
    return CodeLines{.start = std::max(*first, *head_end),
                     .end = std::max(*last, *head_end),
                     .head_end = *head_end};
}

} // namespace

ByteWindow window_bytes(const text::Rope& rope, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t length = rope.len_bytes();
    auto byte_at = [&](std::uint64_t u) -> std::uint64_t {
        if (u > rope.len_utf16()) {
            return length;
        }
        return rope.summary_at_utf16(static_cast<std::size_t>(u)).bytes;
    };
    const std::uint64_t s = byte_at(start);
    return {s, end > start ? byte_at(end) : s};
}

std::span<const Block> blocks_in_window(const text::Rope& rope, const std::vector<Block>& blocks,
                                        std::uint64_t start, std::uint64_t end) {
    const auto [s, e] = window_bytes(rope, start, end);
    // Blocks are in text order and do not overlap.
    auto first = std::partition_point(blocks.begin(), blocks.end(),
                                      [s](const Block& b) { return b.byte_end() <= s; });
    auto last = std::partition_point(first, blocks.end(),
                                     [e](const Block& b) { return b.byte_start() < e; });
    return {first, last};
}

std::pair<std::size_t, std::size_t> window_range(const text::Rope& rope, const BlockList& blocks,
                                                 std::uint64_t start, std::uint64_t end) {
    const auto [s, e] = window_bytes(rope, start, end);
    const std::size_t first = blocks.count_ending_by(s);
    return {first, std::max(first, blocks.count_starting_before(e))};
}

std::span<const Block> blocks_in_window(const text::Rope& rope, const BlockList& blocks,
                                        std::uint64_t start, std::uint64_t end) {
    const auto [first, last] = window_range(rope, blocks, start, end);
    return blocks.exact_range(first, last);
}

std::vector<BlockMarkupEntry> markup(const text::Rope& rope, const std::vector<Block>& blocks,
                                     const ParseOptions& options, std::uint64_t start,
                                     std::uint64_t end, MarkupCache* cache,
                                     const markdown::LinkReferences* references) {
    return window_markup(rope, blocks_in_window(rope, blocks, start, end), options, cache,
                         references, nullptr, window_bytes(rope, start, end));
}

std::vector<BlockMarkupEntry> window_markup(const text::Rope& rope, std::span<const Block> window,
                                            const ParseOptions& options, MarkupCache* cache,
                                            const markdown::LinkReferences* references,
                                            MarkupSince* since, std::optional<ByteWindow> bytes) {
    // The stamp the caller holds for a block, if any.
    const auto held = [since](std::uint64_t id) -> std::optional<std::uint64_t> {
        if (!since) {
            return std::nullopt;
        }
        const auto found = std::ranges::find(since->held, id, &MarkupSince::Held::id);
        return found == since->held.end() ? std::nullopt : std::optional(found->stamp);
    };
    if (since) {
        since->stamps.clear();
        since->tables.clear();
    }
    static const markdown::LinkReferences kNoReferences;
    const markdown::LinkReferences& around = references ? *references : kNoReferences;
    const std::uint64_t length = rope.len_bytes();
    text::Utf16Offsets utf16(rope);
    std::unordered_map<std::uint64_t, MarkupCache::Kept> kept;
    if (cache) {
        if (cache->options_ != options || cache->references_ != around) {
            cache->kept_.clear();
            cache->options_ = options;
            cache->references_ = around;
        }
        cache->parsed_ = 0;
    }
    std::vector<BlockMarkupEntry> entries;
    for (const Block& block : window) {
        const std::uint64_t text_end = std::min(block.byte_end(), length);
        // An item's children are nested by their columns, and a code
        // block's lines lose its indent: their first line is read from its
        // start, the blanks before the marker or fence included.
        std::size_t lead = 0;
        while (lead < block.byte_start()) {
            const char c = rope.byte_at(static_cast<std::size_t>(block.byte_start() - lead - 1));
            if (c != ' ' && c != '\t') {
                break;
            }
            ++lead;
        }
        const std::uint64_t line_start = block.byte_start() - lead;
        if (line_start > 0) {
            const char before = rope.byte_at(static_cast<std::size_t>(line_start - 1));
            lead = before == '\n' || before == '\r' ? lead : 0;
        }
        const bool code = block.kind().is<BlockKind::CodeFence>();
        const std::optional<CodeLines> part =
            code && bytes ? code_lines(rope, block, line_start, *bytes) : std::nullopt;
        if (part) {
            // The opening line, then the lines asked for: the fence left
            // open reads them all as its body.
            const std::string source = rope.slice_bytes(static_cast<std::size_t>(line_start),
                                                        static_cast<std::size_t>(part->head_end)) +
                                       rope.slice_bytes(static_cast<std::size_t>(part->start),
                                                        static_cast<std::size_t>(part->end));
            BlockMarkup content = block_markup(source, block, options, references);
            const std::uint64_t head = part->head_end - line_start;
            const std::uint64_t text_start = content.text_start < head
                                                 ? line_start + content.text_start
                                                 : part->start + (content.text_start - head);
            if (since) {
                since->stamps.push_back(0);
            }
            const std::uint64_t utf16_start = utf16.at(block.byte_start());
            const std::uint64_t utf16_text_start = utf16.at(text_start);
            entries.push_back(BlockMarkupEntry{
                .id = block.id(),
                .utf16_start = utf16_start,
                .utf16_end = utf16.at(block.byte_end()),
                .runs = std::move(content.runs),
                .table = std::nullopt,
                .footnote_definition = std::nullopt,
                .items = {},
                .text = std::move(content.text),
                .text_start = utf16_text_start,
            });
            continue;
        }
        std::string text;
        if (block.byte_start() < text_end) {
            text = rope.slice_bytes(static_cast<std::size_t>(block.byte_start()),
                                    static_cast<std::size_t>(text_end));
        }
        const std::string line_text =
            lead == 0 ? text
                      : rope.slice_bytes(static_cast<std::size_t>(block.byte_start() - lead),
                                         static_cast<std::size_t>(block.byte_start())) +
                            text;
        MarkupCache::Kept* earlier = nullptr;
        if (cache) {
            const auto found = cache->kept_.find(block.id());
            if (found != cache->kept_.end() && found->second.kind == block.kind() &&
                found->second.lead == lead && found->second.source == line_text) {
                earlier = &found->second;
            }
        }
        BlockMarkup content;
        std::optional<TableMarkup> table;
        RowsKept rows_kept;
        std::uint64_t table_stamp = 0;
        if (!earlier && cache && block.kind().is<BlockKind::Table>()) {
            // Typing in a table changes a row: the others are kept.
            const auto found = cache->kept_.find(block.id());
            if (found != cache->kept_.end() && found->second.kind == block.kind() &&
                found->second.lead == lead && found->second.content.table) {
                table_stamp = found->second.stamp;
                // That entry goes: its rows move into the new content.
                table = table_markup_after(std::string_view(found->second.source).substr(lead),
                                           std::move(*found->second.content.table), text, options,
                                           references, &rows_kept);
            }
        }
        // A table the caller holds as it was, or as it was but for some rows,
        // crosses with those rows alone.
        const auto rows_alone = [&](const TableMarkup& full, std::uint64_t stamp, RowsKept rows) {
            if (!since || held(block.id()) != stamp) {
                return false;
            }
            const auto first = full.rows.begin() + static_cast<std::ptrdiff_t>(rows.before);
            const auto last = full.rows.end() - static_cast<std::ptrdiff_t>(rows.after);
            content.table = TableMarkup{.alignments = full.alignments,
                                        .header = full.header,
                                        .rows = {first, last},
                                        .omitted_rows = full.omitted_rows,
                                        .omitted_columns = full.omitted_columns};
            since->tables.push_back({block.id(), rows});
            return true;
        };
        // A table's text is its source: one that comes with some rows
        // alone comes without it (the caller holds the source), so the
        // cache keeps none and reads it only for a table handed out whole.
        const auto table_text = [&]() -> std::string {
            return std::string(without_trailing_breaks(WellFormed(text).view()));
        };
        std::uint64_t stamp = 0;
        if (earlier) {
            stamp = earlier->stamp;
            const std::optional<TableMarkup>& same = earlier->content.table;
            if (!same) {
                content = earlier->content;
            } else if (!rows_alone(*same, stamp, RowsKept{.before = same->rows.size()})) {
                content.table = same;
                content.text = table_text();
            }
            kept.insert_or_assign(block.id(), std::move(*earlier));
        } else if (table) {
            stamp = ++cache->last_stamp_;
            if (!rows_alone(*table, table_stamp, rows_kept)) {
                content.table = table;
                content.text = table_text();
            }
            ++cache->parsed_;
            BlockMarkup whole;
            whole.table = std::move(table);
            kept.insert_or_assign(block.id(), MarkupCache::Kept{block.kind(), line_text, lead,
                                                                std::move(whole), stamp});
        } else {
            content = block_markup(code ? line_text : text, block, options, references);
            if (block.kind().is<BlockKind::ListItem>()) {
                content.items = list_items(line_text, options, references);
                for (ListItemMarkup& item : content.items) {
                    item.utf16_start -= std::min<std::uint64_t>(item.utf16_start, lead);
                    item.utf16_end -= std::min<std::uint64_t>(item.utf16_end, lead);
                }
            }
            if (cache) {
                ++cache->parsed_;
                stamp = ++cache->last_stamp_;
                kept.insert_or_assign(
                    block.id(), MarkupCache::Kept{block.kind(), line_text, lead, content, stamp});
            }
        }
        if (since) {
            since->stamps.push_back(stamp);
        }
        // Where the text starts, from the start of what was read.
        const std::uint64_t text_start =
            block.byte_start() - (code ? lead : 0) + content.text_start;
        // In the order of the bytes, mostly.
        const std::uint64_t utf16_start = utf16.at(block.byte_start());
        const std::uint64_t utf16_text_start = utf16.at(text_start);
        const std::uint64_t utf16_end = utf16.at(block.byte_end());
        entries.push_back(BlockMarkupEntry{
            .id = block.id(),
            .utf16_start = utf16_start,
            .utf16_end = utf16_end,
            .runs = std::move(content.runs),
            .table = std::move(content.table),
            .footnote_definition = std::move(content.footnote_definition),
            .items = std::move(content.items),
            .text = std::move(content.text),
            .text_start = utf16_text_start,
        });
        for (ListItemMarkup& item : entries.back().items) {
            item.utf16_start += entries.back().utf16_start;
            item.utf16_end += entries.back().utf16_start;
        }
    }
    if (cache) {
        cache->kept_ = std::move(kept);
    }
    return entries;
}

} // namespace quillet::blocks::markup
