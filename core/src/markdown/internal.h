// Shared pieces of the block and inline phases of the Markdown parser.
#pragma once

#include "markdown/parser.h"
#include "util/ascii.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet::markdown::detail {

inline bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}
inline bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_alnum(char c) {
    return is_alpha(c) || is_digit(c);
}
using util::ascii_lower;

// Events start as a copy of this one: a plain copy of a constant is cheaper
// than setting every field to its default one by one.
inline constexpr Event kBlankEvent{};

// Strings that events point into and that are not part of the source text,
// copied into large chunks that live as long as the parse.
class Arena {
public:
    std::string_view store(std::string_view text) {
        if (text.empty()) {
            return {};
        }
        char* out = allocate(text.size());
        std::memcpy(out, text.data(), text.size());
        return {out, text.size()};
    }

    // Room for `size` bytes (at least one) that stays where it is.
    char* allocate(std::size_t size) {
        if (size > kChunk / 4) {
            // A large string gets a chunk of its own; the current one stays.
            return chunks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
        }
        if (size > left_) {
            next_ = chunks_.emplace_back(std::make_unique_for_overwrite<char[]>(kChunk)).get();
            left_ = kChunk;
        }
        char* out = next_;
        next_ += size;
        left_ -= size;
        return out;
    }

private:
    static constexpr std::size_t kChunk = 16384;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

struct LinkDefinition {
    std::string_view destination;
    std::string_view title;
};

// A piece of an inline buffer: buffer bytes [offset, offset + length) are
// source bytes [source, source + length); the buffer's '\n' after the piece
// stands for source bytes [source + length, eol_end).
struct Segment {
    std::size_t offset = 0;
    std::size_t source = 0;
    std::size_t length = 0;
    std::size_t eol_end = 0;
};

// State shared by the whole parse.
struct Context {
    std::string_view source;
    Options options;
    Arena arena;
    std::unordered_map<std::string, LinkDefinition> definitions;
    std::unordered_set<std::string> footnotes;
};

// Lower-cased (Unicode case fold), trimmed, inner white space collapsed.
std::string normalize_label(std::string_view label);

// Backslash escapes and entities resolved.
std::string unescape(std::string_view text);
// Same, as a view into the text when nothing needs resolving.
std::string_view unescape_view(std::string_view text, Arena& arena);

// Scanners over a buffer; each returns the position after the construct or
// npos when it does not match.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
// A link label "[...]" starting at pos ('[' at pos); content is [pos+1, result-1).
std::size_t scan_link_label(std::string_view buf, std::size_t pos);
// A link destination; sets dest to its content (without angle brackets).
std::size_t scan_link_destination(std::string_view buf, std::size_t pos, std::string_view& dest);
// A link title; sets title to its content (without quotes).
std::size_t scan_link_title(std::string_view buf, std::size_t pos, std::string_view& title);
// The "(destination title)" of an inline link at pos ('(' at pos), each part
// optional; sets dest and title to their contents and dest_at and title_at
// to where those stand in buf.
std::size_t scan_inline_link(std::string_view buf, std::size_t pos, std::string_view& dest,
                             std::size_t& dest_at, std::string_view& title, std::size_t& title_at);
// An autolink "<scheme:...>" or "<user@host>" at pos ('<' at pos); sets
// email for the second.
std::size_t scan_autolink(std::string_view buf, std::size_t pos, bool& email);
// An entity or numeric character reference at pos ('&'); appends its text.
std::size_t scan_entity(std::string_view buf, std::size_t pos, std::string& out);
// Inline HTML at pos ('<'); only open and closing tags when tags_only.
std::size_t scan_html_tag(std::string_view buf, std::size_t pos);

// The inline phase; one instance is reused for every block of a parse.
class Inlines {
public:
    explicit Inlines(Context& ctx);
    ~Inlines();
    Inlines(const Inlines&) = delete;
    Inlines& operator=(const Inlines&) = delete;

    // Parses one block's content and appends its events. Returns true when
    // done; false when it paused because `out` holds at least `pause_after`
    // events and nothing parsed so far can change any more: then resume()
    // goes on (buffer and segments must stay as they are until done).
    bool parse(std::string_view buffer, const std::vector<Segment>& segments, bool table_cell,
               std::vector<Event>& out, std::size_t pause_after = npos);
    bool resume(std::vector<Event>& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decoding of the code point at or before a position (U+FFFD for bad bytes).
char32_t decode_at(std::string_view s, std::size_t pos);
char32_t decode_before(std::string_view s, std::size_t pos);
bool is_unicode_whitespace(char32_t c);
bool is_unicode_punctuation(char32_t c);

} // namespace quillet::markdown::detail
