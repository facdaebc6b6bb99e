// The Markdown scanner for ordinary (non-code) lines. It looks at one line
// on its own: no state crosses lines, and it only marks what a reader
// expects to see coloured, not a full parse.
#include "blocks/walk.h"
#include "highlight/highlight.h"
#include "highlight/white_space.h"
#include "markdown/delimiter_runs.h"
#include "markdown/destination.h"
#include "markdown/parser.h"
#include "util/utf8.h"

namespace quillet::highlight {

namespace {

bool is_space_or_tab(char32_t c) {
    return c == U' ' || c == U'\t';
}

bool is_ascii_punctuation(char32_t c) {
    return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') ||
           (c >= U'{' && c <= U'~');
}

// A backslash before ASCII punctuation makes that character text.
bool is_escape(std::u32string_view s, std::size_t i) {
    return s[i] == U'\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1]);
}

// The ")" that closes the "(destination title)" opened at `from` (the
// "("), read by the parser's own rule; none where the parser reads no link.
std::optional<std::size_t> destination_end(std::u32string_view s, std::size_t from) {
    std::string tail;
    for (char32_t c : s.substr(from)) {
        util::append_utf8(tail, c);
    }
    const std::optional<std::size_t> length = markdown::inline_link_tail_length(tail);
    if (!length) {
        return std::nullopt;
    }
    // Back from bytes to characters: one per lead byte.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < *length; ++i) {
        chars += (static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80;
    }
    return from + chars - 1;
}

// Whether the "<" at `from` and the ">" at `close` enclose a URI autolink
// by the parser's rule: not a tag ("<a href=...>"), nor text with a blank.
bool is_autolink(std::u32string_view s, std::size_t from, std::size_t close) {
    std::string text;
    for (char32_t c : s.substr(from, close + 1 - from)) {
        util::append_utf8(text, c);
    }
    return markdown::uri_autolink_length(text) == text.size();
}

std::size_t run_length(std::u32string_view s, std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && s[j] == s[i]) {
        ++j;
    }
    return j - i;
}

// The characters of a list-item marker at `p` ("-", "*", "+", or one to nine
// digits and "." or ")"), followed by a space, a tab or the end; 0 when none.
std::size_t list_marker_length(std::u32string_view s, std::size_t p) {
    if (p >= s.size()) {
        return 0;
    }
    std::size_t end = p;
    if (s[p] == U'-' || s[p] == U'*' || s[p] == U'+') {
        end = p + 1;
    } else {
        while (end < s.size() && end - p < 10 && s[end] >= U'0' && s[end] <= U'9') {
            ++end;
        }
        const std::size_t digits = end - p;
        if (digits == 0 || digits > 9 || end >= s.size() || (s[end] != U'.' && s[end] != U')')) {
            return 0;
        }
        ++end;
    }
    return end == s.size() || is_space_or_tab(s[end]) ? end - p : 0;
}

// What the run of `c` at [start, end) may do: open or close emphasis or
// strikethrough, by the parser's rule (the line's ends count as white space).
markdown::DelimiterFlanks flanks_at(std::u32string_view s, std::size_t start, std::size_t end) {
    const char32_t before = start > 0 ? s[start - 1] : U'\n';
    const char32_t after = end < s.size() ? s[end] : U'\n';
    return markdown::delimiter_flanks(static_cast<char>(s[start]), markdown::run_side(before),
                                      markdown::run_side(after));
}

// A later run of exactly `length` characters `c` starting after `from`;
// runs of other lengths are skipped whole. With `closing` (emphasis and
// strikethrough) so are runs that cannot close, and, as the parser reads
// them, escaped characters and code spans, whose text closes nothing.
std::optional<std::size_t> find_closing_run(std::u32string_view s, std::size_t from, char32_t c,
                                            std::size_t length, bool closing = false) {
    std::size_t j = from;
    while (j < s.size()) {
        if (closing && is_escape(s, j)) {
            j += 2;
            continue;
        }
        if (closing && s[j] == U'`') {
            const std::size_t ticks = run_length(s, j);
            const std::optional<std::size_t> span_end = find_closing_run(s, j + ticks, U'`', ticks);
            j = span_end ? *span_end + ticks : j + ticks;
            continue;
        }
        if (s[j] != c) {
            ++j;
            continue;
        }
        const std::size_t run = run_length(s, j);
        if (j > from && run == length && (!closing || flanks_at(s, j, j + run).can_close)) {
            return j;
        }
        j += run;
    }
    return std::nullopt;
}

void add(std::vector<LineSpan>& out, std::size_t start, std::size_t end, TokenKind kind) {
    out.push_back({start, end, kind});
}

bool is_thematic_break(std::u32string_view s, std::size_t p) {
    if (p >= s.size() || (s[p] != U'*' && s[p] != U'-' && s[p] != U'_')) {
        return false;
    }
    std::size_t count = 0;
    for (std::size_t i = p; i < s.size(); ++i) {
        if (s[i] == s[p]) {
            ++count;
        } else if (!is_white_space(s[i])) {
            return false;
        }
    }
    return count >= 3;
}

// Where inline text stands: a table cell reads "\|" as its "|".
enum class Within { text, table_cell };

void scan_inline(std::u32string_view s, std::size_t i, std::vector<LineSpan>& out,
                 Within within = Within::text) {
    while (i < s.size()) {
        const char32_t c = s[i];
        if (is_escape(s, i)) {
            i += 2;
        } else if (c == U'<' && s.substr(i, 4) == U"<!--") {
            // A comment is no Markdown: nothing in it is coloured.
            const std::size_t close = s.find(U"-->", i + 4);
            i = close == std::u32string_view::npos ? s.size() : close + 3;
        } else if (c == U'<') {
            const std::size_t close = s.find(U'>', i + 1);
            if (close != std::u32string_view::npos &&
                s.substr(i + 1, close - i - 1).find(U"://") != std::u32string_view::npos &&
                is_autolink(s, i, close)) {
                add(out, i, close + 1, TokenKind::constant);
                i = close + 1;
            } else {
                ++i;
            }
        } else if (c == U'[') {
            std::optional<std::size_t> end =
                wiki_link_spans(s, i, out, within == Within::table_cell);
            if (!end) {
                end = link_spans(s, i, out);
            }
            i = end.value_or(i + 1);
        } else if (c == U'!' && i + 1 < s.size() && s[i + 1] == U'[') {
            add(out, i, i + 1, TokenKind::markup);
            i = link_spans(s, i + 1, out).value_or(i + 1);
        } else if (c == U'*' || c == U'_') {
            const std::size_t run = run_length(s, i);
            const std::size_t n = std::min<std::size_t>(run, 2);
            const std::size_t content = i + n;
            const auto close = flanks_at(s, i, i + run).can_open
                                   ? find_closing_run(s, content, c, n, true)
                                   : std::nullopt;
            if (close) {
                add(out, i, content, TokenKind::markup);
                add(out, content, *close, run == 1 ? TokenKind::emphasis : TokenKind::strong);
                add(out, *close, *close + n, TokenKind::markup);
                i = *close + n;
            } else {
                ++i;
            }
        } else if (c == U'~') {
            // Strikethrough's tildes are dimmed as emphasis markers are.
            const std::size_t run = run_length(s, i);
            const auto close = run <= 2 && flanks_at(s, i, i + run).can_open
                                   ? find_closing_run(s, i + run, c, run, true)
                                   : std::nullopt;
            if (close) {
                add(out, i, i + run, TokenKind::markup);
                add(out, *close, *close + run, TokenKind::markup);
                i = *close + run;
            } else {
                i += run;
            }
        } else if (c == U'`') {
            const std::size_t run = run_length(s, i);
            const std::size_t content = i + run;
            const auto close = find_closing_run(s, content, c, run);
            if (close) {
                add(out, i, content, TokenKind::markup);
                add(out, content, *close, TokenKind::inline_code);
                add(out, *close, *close + run, TokenKind::markup);
                i = *close + run;
            } else {
                i = content;
            }
        } else {
            ++i;
        }
    }
}

} // namespace

std::optional<std::size_t> wiki_link_spans(std::u32string_view s, std::size_t i,
                                           std::vector<LineSpan>& out, bool escaped_pipe) {
    if (s.substr(i, 2) != U"[[") {
        return std::nullopt;
    }
    std::optional<std::size_t> pipe;
    for (std::size_t j = i + 2; j < s.size(); ++j) {
        if (s[j] == U'[' || (s[j] == U']' && s.substr(j, 2) != U"]]")) {
            return std::nullopt;
        }
        if (s[j] == U'|' && !pipe) {
            pipe = j;
        } else if (s[j] == U']') {
            // The backslash of an escaped pipe belongs to the pipe.
            const bool escaped = escaped_pipe && pipe && *pipe > i + 2 && s[*pipe - 1] == U'\\';
            const std::size_t target_end = pipe ? *pipe - (escaped ? 1 : 0) : j;
            if (target_end == i + 2) {
                return std::nullopt;
            }
            add(out, i, i + 2, TokenKind::markup);
            add(out, i + 2, target_end, TokenKind::constant);
            if (pipe) {
                add(out, target_end, *pipe + 1, TokenKind::markup);
                add(out, *pipe + 1, j, TokenKind::link);
            }
            add(out, j, j + 2, TokenKind::markup);
            return j + 2;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> link_spans(std::u32string_view s, std::size_t i,
                                      std::vector<LineSpan>& out) {
    std::size_t depth = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (is_escape(s, j)) {
            ++j;
        } else if (s[j] == U'[') {
            ++depth;
        } else if (s[j] == U']') {
            if (depth >= 2) {
                --depth;
                continue;
            }
            if (j + 1 >= s.size() || s[j + 1] != U'(') {
                return std::nullopt;
            }
            const std::optional<std::size_t> close = destination_end(s, j + 1);
            if (!close) {
                return std::nullopt;
            }
            const std::size_t k = *close;
            add(out, i, i + 1, TokenKind::markup);
            add(out, i + 1, j, TokenKind::link);
            add(out, j, j + 2, TokenKind::markup);
            add(out, j + 2, k, TokenKind::constant);
            add(out, k, k + 1, TokenKind::markup);
            return k + 1;
        }
    }
    return std::nullopt;
}

namespace {

// Marks the quote markers from `p` on and returns where the text after them starts.
std::size_t quote_markers(std::u32string_view s, std::size_t p, std::vector<LineSpan>& out) {
    while (p < s.size() && s[p] == U'>') {
        add(out, p, p + 1, TokenKind::markup);
        ++p;
        if (p < s.size() && s[p] == U' ') {
            ++p;
        }
        while (p < s.size() && is_space_or_tab(s[p])) {
            ++p;
        }
    }
    return p;
}

} // namespace

std::size_t scan_markdown_line(std::u32string_view s, std::vector<LineSpan>& out, LineRole role) {
    std::size_t p = 0;
    while (p < s.size() && is_space_or_tab(s[p])) {
        ++p;
    }
    const std::size_t indentation = p;
    if (role == LineRole::html || role == LineRole::front_matter) {
        return indentation;
    }
    if (role == LineRole::paragraph) {
        scan_inline(s, 0, out);
        return indentation;
    }
    if (role == LineRole::table_row) {
        // Each cell is read on its own, split where the parser splits it:
        // nothing spans a pipe, not even a code span.
        markdown::for_each_table_cell(s, [&](std::size_t start, std::size_t end) {
            scan_inline(s.substr(0, end), start, out, Within::table_cell);
        });
        return indentation;
    }
    if (role == LineRole::continuation || role == LineRole::nested_literal) {
        // Only quote markers open the line: nothing on it starts a block.
        p = quote_markers(s, p, out);
        if (role == LineRole::continuation) {
            scan_inline(s, p, out);
        }
        return indentation;
    }
    if (is_thematic_break(s, p)) {
        add(out, p, s.size(), TokenKind::markup);
        return indentation;
    }
    if (p < s.size() && (s[p] == U'`' || s[p] == U'~')) {
        const std::size_t run = run_length(s, p);
        if (run >= 3) {
            add(out, p, p + run, TokenKind::markup);
            std::size_t q = p + run;
            while (q < s.size() && is_white_space(s[q])) {
                ++q;
            }
            std::size_t word_end = q;
            while (word_end < s.size() && !is_white_space(s[word_end])) {
                ++word_end;
            }
            if (word_end > q) {
                add(out, q, word_end, TokenKind::constant);
            }
            return indentation;
        }
    }
    p = quote_markers(s, p, out);
    std::size_t text_start = indentation;
    std::size_t hashes = 0;
    while (p + hashes < s.size() && s[p + hashes] == U'#') {
        ++hashes;
    }
    if (hashes >= 1 && hashes <= 6 && (p + hashes == s.size() || is_space_or_tab(s[p + hashes]))) {
        add(out, p, p + hashes, TokenKind::markup);
        p += hashes;
        while (p < s.size() && is_space_or_tab(s[p])) {
            ++p;
        }
    } else if (const std::size_t marker = list_marker_length(s, p); marker > 0) {
        add(out, p, p + marker, TokenKind::markup);
        p += marker;
        text_start = p;
        while (text_start < s.size() && is_space_or_tab(s[text_start])) {
            ++text_start;
        }
        const blocks::walk::TaskBox box = blocks::walk::find_task_box(s.substr(p));
        if (box.state != blocks::TaskState::None) {
            p += box.start;
            add(out, p, p + 3, TokenKind::markup);
            p += 3;
        }
    }
    scan_inline(s, p, out);
    return text_start;
}

} // namespace quillet::highlight
