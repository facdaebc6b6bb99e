#include "highlight/highlight.h"

#include "highlight/fence_pass.h"
#include "highlight/line_text.h"
#include "highlight/white_space.h"
#include "markdown/parser.h"
#include "text/rope.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillet::highlight {

namespace {

struct Window {
    std::size_t first_line = 0;
    std::size_t last_line = 0;
    bool empty = true;
};

Window window_lines(const text::Rope& text, std::uint64_t start, std::uint64_t end) {
    const std::size_t chars = text.len_chars();
    const std::uint64_t units = text.len_utf16();
    auto to_char = [&](std::uint64_t u) -> std::size_t {
        return u > units ? chars : std::min(text.utf16_to_char(static_cast<std::size_t>(u)), chars);
    };
    const std::size_t start_char = to_char(start);
    const std::size_t end_char = std::max(to_char(end), start_char);
    Window w;
    w.first_line = text.char_to_line(start_char);
    w.last_line = chars == 0 ? 0 : text.char_to_line(std::min(end_char, chars - 1));
    w.empty = w.first_line > w.last_line;
    return w;
}

// Whether a byte belongs to a word: an ASCII letter or digit, or a byte of
// a character beyond ASCII.
bool is_word_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Adds to `unspelled` the character references of a Markdown line, each with
// the word glued to it: "caf&eacute;" is no word a dictionary knows.
void unspelled_references(std::string_view line, std::uint64_t line_utf16,
                          std::vector<Utf16Range>& unspelled) {
    LineUtf16 offsets(line, line_utf16);
    std::size_t done = 0;
    for (std::size_t at = line.find('&'); at != std::string_view::npos;
         at = line.find('&', at + 1)) {
        const std::size_t length = markdown::character_reference_length(line, at);
        if (length == 0) {
            continue;
        }
        std::size_t start = at;
        while (start > done && is_word_byte(line[start - 1])) {
            --start;
        }
        std::size_t end = at + length;
        while (end < line.size() && is_word_byte(line[end])) {
            ++end;
        }
        const std::uint64_t from = offsets.at(start);
        unspelled.push_back({from, offsets.at(end)});
        done = end;
        at = end - 1;
    }
}

bool hides_spelling(TokenKind kind) {
    return kind == TokenKind::inline_code || kind == TokenKind::link || kind == TokenKind::constant;
}

// Colours one Markdown line into `out`, and adds to `monospace` its code
// spans with their backticks and, on a list item's line, what comes before
// its text, and to `unspelled` what spelling leaves alone.
// What colouring a Markdown line needs besides the line, kept from line to
// line so that a window's lines reuse its storage.
struct LineScratch {
    std::u32string chars;
    std::vector<LineSpan> spans;
    std::vector<std::uint64_t> units;
};

void colour_markdown_line(std::string_view line, std::uint64_t line_utf16, LineRole role,
                          bool list_line, LineScratch& line_scratch,
                          std::vector<HighlightSpan>& out, std::vector<Utf16Range>& monospace,
                          std::vector<Utf16Range>& unspelled) {
    if (role == LineRole::html || role == LineRole::nested_literal ||
        role == LineRole::front_matter) {
        // Literal lines (HTML, code inside a container, front matter's
        // data) are no prose.
        LineUtf16 offsets(line, line_utf16);
        unspelled.push_back({line_utf16, offsets.at(line.size())});
    } else {
        unspelled_references(line, line_utf16, unspelled);
    }
    decode(line, line_scratch.chars);
    const std::u32string& chars = line_scratch.chars;
    std::vector<LineSpan>& scratch = line_scratch.spans;
    scratch.clear();
    const std::size_t text_start = scan_markdown_line(chars, scratch, role);
    if (scratch.empty() && !(list_line && text_start > 0)) {
        return;
    }
    // UTF-16 offset of each character boundary of the line.
    std::vector<std::uint64_t>& units = line_scratch.units;
    units.resize(chars.size() + 1);
    units[0] = line_utf16;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        units[i + 1] = units[i] + (chars[i] > 0xffff ? 2 : 1);
    }
    const auto at = [&](std::size_t i) { return units[std::min(i, chars.size())]; };
    if (list_line && text_start > 0) {
        monospace.push_back({units[0], at(text_start)});
    }
    for (std::size_t k = 0; k < scratch.size(); ++k) {
        const LineSpan& span = scratch[k];
        out.push_back({at(span.start), at(span.end), span.kind});
        if (hides_spelling(span.kind)) {
            unspelled.push_back({at(span.start), at(span.end)});
        }
        if (span.kind == TokenKind::inline_code) {
            // The scanner puts a code span's backtick runs just before and
            // after it.
            const bool opened = k > 0 && scratch[k - 1].kind == TokenKind::markup &&
                                scratch[k - 1].end == span.start;
            const bool closed = k + 1 < scratch.size() &&
                                scratch[k + 1].kind == TokenKind::markup &&
                                scratch[k + 1].start == span.end;
            monospace.push_back({at(opened ? scratch[k - 1].start : span.start),
                                 at(closed ? scratch[k + 1].end : span.end)});
        }
    }
}

// Sorted, with overlapping and touching ranges joined.
std::vector<Utf16Range> joined(std::vector<Utf16Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Utf16Range& a, const Utf16Range& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    std::vector<Utf16Range> out;
    for (const Utf16Range& range : ranges) {
        if (range.start >= range.end) {
            continue;
        }
        if (!out.empty() && range.start <= out.back().end) {
            out.back().end = std::max(out.back().end, range.end);
        } else {
            out.push_back(range);
        }
    }
    return out;
}

} // namespace

Highlight highlight_range(const text::Rope& text, std::span<const CodeFence> fences,
                          std::uint64_t start, std::uint64_t end, FenceStates* states,
                          std::size_t max_fence_lines, bool compile_grammars,
                          std::span<const RoleLines> roles,
                          std::span<const MonospaceLines> monospace, const GiveWay& give_way) {
    Highlight result;
    const Window window = window_lines(text, start, end);
    if (window.empty) {
        return result;
    }
    const std::size_t first = window.first_line;
    const std::size_t last = window.last_line;
    std::vector<bool> fence_content(last - first + 1, false);

    // Phase 1: fenced code, parsed from each fence's first content line (or
    // a remembered state on the way) so that the grammar's state at the
    // window is right.
    ScopeKinds kinds;
    for (const CodeFence& fence : fences) {
        if (fence.line_end <= first || fence.line_start > last) {
            continue;
        }
        highlight_fence(text, fence, first, last, states, kinds, fence_content, result,
                        max_fence_lines, compile_grammars, give_way);
    }

    // Phase 2: every other line of the window as Markdown, as what the
    // block index says it is part of.
    std::vector<LineRole> line_roles(last - first + 1, LineRole::any);
    for (const RoleLines& lines : roles) {
        for (std::size_t line = std::max(lines.line_start, first);
             line < lines.line_end && line <= last; ++line) {
            line_roles[line - first] = lines.role;
        }
    }
    enum class Face : std::uint8_t { text, list_line, whole };
    std::vector<Face> faces(last - first + 1, Face::text);
    for (const MonospaceLines& lines : monospace) {
        for (std::size_t line = std::max(lines.line_start, first);
             line < lines.line_end && line <= last; ++line) {
            Face& face = faces[line - first];
            face = lines.whole ? Face::whole : std::max(face, Face::list_line);
        }
    }
    LineScratch scratch;
    LineReader lines(text);
    // Where the current line starts in UTF-16 units: counted on over the
    // lines read, and looked up in the rope only after lines left unread.
    std::optional<std::uint64_t> line_utf16;
    const auto utf16_at = [&](std::size_t line) {
        if (!line_utf16) {
            line_utf16 = text.line_to_utf16(line);
        }
        return *line_utf16;
    };
    // The first line of the run of whole monospaced lines going on, if any:
    // the run is one range, its last line break included.
    std::optional<std::uint64_t> whole_from;
    for (std::size_t line = first; line <= last; ++line) {
        const Face face = faces[line - first];
        if (face == Face::whole && !whole_from) {
            whole_from = utf16_at(line);
        } else if (face != Face::whole && whole_from) {
            result.monospace.push_back({*whole_from, utf16_at(line)});
            whole_from.reset();
        }
        if (fence_content[line - first]) {
            line_utf16.reset();
            continue;
        }
        // A line too long to colour by its bytes alone (a character takes at
        // most four, a break two) is not read: a note of one line of 20 MB
        // was copied whole at every pass.
        const bool surely_long =
            text.line_to_byte(line + 1) - text.line_to_byte(line) > 4 * kMaxHighlightLineChars + 2;
        const std::string_view whole_line = surely_long ? std::string_view() : lines.line(line);
        const std::string_view body = without_break(whole_line);
        if (surely_long || count_chars(body) > kMaxHighlightLineChars) {
            // Not counted through again: the next line is looked up.
            ++result.skipped_long_lines;
            line_utf16.reset();
            continue;
        }
        const std::uint64_t start_utf16 = utf16_at(line);
        line_utf16 = start_utf16 + text::utf16_units(whole_line);
        colour_markdown_line(body, start_utf16, line_roles[line - first], face == Face::list_line,
                             scratch, result.spans, result.monospace, result.unspelled);
    }
    if (whole_from) {
        result.monospace.push_back({*whole_from, utf16_at(last + 1)});
    }
    result.monospace = joined(std::move(result.monospace));
    result.unspelled.insert(result.unspelled.end(), result.monospace.begin(),
                            result.monospace.end());
    result.unspelled = joined(std::move(result.unspelled));

    std::stable_sort(result.spans.begin(), result.spans.end(),
                     [](const HighlightSpan& a, const HighlightSpan& b) {
                         return std::pair(a.start, a.end) < std::pair(b.start, b.end);
                     });
    return result;
}

} // namespace quillet::highlight
