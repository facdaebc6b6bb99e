#include "highlight/start_filter.h"

#include "highlight/pattern_syntax.h"

#include <optional>

namespace quillet::highlight {

namespace {

using Bytes = StartFilter::Bytes;
constexpr std::size_t kNonAscii = StartFilter::kNonAscii;
constexpr std::size_t kEdge = StartFilter::kEdge;

// Conditions grow by products of alternatives; past this many, they are
// merged into one (which only lets more through).
constexpr std::size_t kMaxConditions = 24;
constexpr int kMaxDepth = 200;

// A condition on a position: the byte before it is one of `before` and the
// byte at it one of `at`.
struct Condition {
    Bytes before;
    Bytes at;
};
using Conditions = std::vector<Condition>;

Bytes every_byte() {
    return Bytes().set();
}

// Every character: all bytes but the edge.
Bytes every_char() {
    return Bytes().set().reset(kEdge);
}

Bytes ascii_range(unsigned char from, unsigned char to) {
    Bytes b;
    for (unsigned c = from; c <= to; ++c) {
        b.set(c);
    }
    return b;
}

Bytes word_chars() {
    return ascii_range('0', '9') | ascii_range('A', 'Z') | ascii_range('a', 'z') |
           ascii_range('_', '_') | Bytes().set(kNonAscii);
}

// The ASCII bytes not in `set`, with any character beyond ASCII: used for
// negated classes, where the non-ASCII class stands for many characters.
Bytes other_chars(const Bytes& set) {
    Bytes out = ~set & ascii_range(0, 127);
    return out.set(kNonAscii);
}

// Where a line starts or ends: the edge of the text, or a line break
// (counting every character Unicode calls one, whichever Oniguruma uses).
Bytes line_edge() {
    return ascii_range('\n', '\r') | Bytes().set(kNonAscii).set(kEdge);
}

Conditions anywhere() {
    return {{every_byte(), every_byte()}};
}

void simplify(Conditions& conditions) {
    // Conditions alike on one side merge into one.
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        for (std::size_t j = i + 1; j < conditions.size();) {
            Condition& a = conditions[i];
            const Condition& b = conditions[j];
            if (a.before == b.before) {
                a.at |= b.at;
            } else if (a.at == b.at) {
                a.before |= b.before;
            } else if ((a.before & b.before) == b.before && (a.at & b.at) == b.at) {
                // b lies within a
            } else {
                ++j;
                continue;
            }
            conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(j));
            j = i + 1;
        }
    }
    if (conditions.size() > kMaxConditions) {
        Condition merged;
        for (const Condition& c : conditions) {
            merged.before |= c.before;
            merged.at |= c.at;
        }
        conditions = {merged};
    }
}

void join(Conditions& into, const Conditions& more) {
    into.insert(into.end(), more.begin(), more.end());
    simplify(into);
}

Conditions meet(const Conditions& a, const Conditions& b) {
    Conditions out;
    for (const Condition& x : a) {
        for (const Condition& y : b) {
            Condition both{x.before & y.before, x.at & y.at};
            if (both.before.any() && both.at.any()) {
                out.push_back(both);
            }
        }
    }
    simplify(out);
    return out;
}

// What a piece of pattern asks of the position where it starts.
struct Piece {
    // It starts by consuming a character: conditions on the byte before
    // and the character's first byte.
    Conditions consuming;
    // It matches without consuming anything: conditions on both bytes.
    Conditions empty;
    // It is exactly one character, of these classes, known exactly on ASCII
    // (so that a negative lookaround of it can be read).
    std::optional<Bytes> one_char;
    // Where it ends, the byte before is one of these (kEdge: the start).
    std::optional<Bytes> last;
};

Piece unknown() {
    return {anywhere(), anywhere(), std::nullopt, std::nullopt};
}

Piece nothing() { // matches empty anywhere
    return {{}, anywhere(), std::nullopt, std::nullopt};
}

Piece never() {
    return {};
}

// One character of `chars`; `exact` when no ASCII character outside them
// matches.
Piece one_of(const Bytes& chars, bool exact = true) {
    return {{{every_byte(), chars}}, {}, exact ? std::optional(chars) : std::nullopt, chars};
}

Piece assertion(Conditions where, std::optional<Bytes> last = std::nullopt) {
    return {{}, std::move(where), std::nullopt, last};
}

using pattern_syntax::is_letter;
using pattern_syntax::utf8_length;

// The classes "\w", "\s", ... stand for, or nothing for other letters.
std::optional<Bytes> class_escape(char e) {
    const Bytes word = word_chars();
    const Bytes space = ascii_range('\t', '\r') | ascii_range(' ', ' ') | Bytes().set(kNonAscii);
    const Bytes digit = ascii_range('0', '9') | Bytes().set(kNonAscii);
    const Bytes hex = ascii_range('0', '9') | ascii_range('a', 'f') | ascii_range('A', 'F');
    switch (e) {
    case 'w':
        return word;
    case 'W':
        return other_chars(word);
    case 's':
        return space;
    case 'S':
        return other_chars(space);
    case 'd':
        return digit;
    case 'D':
        return other_chars(digit);
    case 'h':
        return hex;
    case 'H':
        return other_chars(hex);
    default:
        return std::nullopt;
    }
}

class Reader {
public:
    explicit Reader(std::string_view source) : s_(source) {}

    std::optional<Piece> read() {
        Piece piece = alternation();
        if (failed_ || i_ != s_.size()) {
            return std::nullopt;
        }
        return piece;
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    Piece fail() {
        failed_ = true;
        i_ = s_.size();
        return unknown();
    }

    Piece alternation() {
        if (++depth_ > kMaxDepth) {
            return fail();
        }
        Piece out = sequence();
        while (!failed_ && peek() == '|') {
            ++i_;
            const Piece next = sequence();
            join(out.consuming, next.consuming);
            join(out.empty, next.empty);
            out.one_char = out.one_char && next.one_char
                               ? std::optional<Bytes>(*out.one_char | *next.one_char)
                               : std::nullopt;
            out.last =
                out.last && next.last ? std::optional<Bytes>(*out.last | *next.last) : std::nullopt;
        }
        --depth_;
        return out;
    }

    Piece sequence() {
        Piece out = nothing();
        std::size_t count = 0;
        while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
            const Piece next = quantified(atom());
            ++count;
            join(out.consuming, meet(out.empty, next.consuming));
            out.empty = meet(out.empty, next.empty);
            if (count == 1) {
                out.one_char = next.one_char;
                out.last = next.last;
                continue;
            }
            out.one_char = std::nullopt;
            if (next.consuming.empty()) {
                // An assertion leaves the byte before as it was.
            } else if (next.empty.empty()) {
                out.last = next.last;
            } else {
                out.last = out.last && next.last ? std::optional<Bytes>(*out.last | *next.last)
                                                 : std::nullopt;
            }
        }
        return out;
    }

    Piece quantified(Piece piece) {
        for (;;) {
            const char c = peek();
            std::size_t min = 1;
            std::size_t max = 1;
            if (c == '*' || c == '?' || c == '+') {
                min = c == '+' ? 1 : 0;
                max = c == '?' ? 1 : SIZE_MAX;
                ++i_;
            } else if (c != '{' || !interval(min, max)) {
                return piece;
            }
            if (peek() == '?' || peek() == '+') { // lazy or possessive
                ++i_;
            }
            if (max == 0) {
                piece = nothing();
            } else if (min == 0) {
                piece.empty = anywhere();
                piece.one_char = std::nullopt;
                piece.last = std::nullopt;
            } else if (!(min == 1 && max == 1)) {
                piece.one_char = std::nullopt;
            }
        }
    }

    bool interval(std::size_t& min, std::size_t& max) {
        return pattern_syntax::read_interval(s_, i_, min, max);
    }

    Piece atom() {
        const char c = peek();
        switch (c) {
        case '(':
            return group();
        case '[': {
            bool exact = true;
            const auto chars = char_class(exact);
            return failed_ ? unknown() : one_of(*chars, exact);
        }
        case '\\':
            return escape();
        case '.': // any character but a line feed
            ++i_;
            return one_of(every_char().reset('\n'));
        case '^':
            ++i_;
            return assertion({{line_edge(), every_byte()}}, line_edge());
        case '$':
            ++i_;
            return assertion({{every_byte(), line_edge()}});
        case '*':
        case '+':
        case '?':
            return fail(); // nothing to repeat
        default:
            return literal_char();
        }
    }

    Piece literal_char() {
        const char c = peek();
        const std::size_t len = utf8_length(c);
        i_ = std::min(i_ + len, s_.size());
        return one_of(len == 1 ? Bytes().set(static_cast<unsigned char>(c))
                               : Bytes().set(kNonAscii));
    }

    Piece group() {
        ++i_; // '('
        if (peek() == '*') {
            return fail(); // verbs and callouts
        }
        if (peek() != '?') {
            return close(alternation());
        }
        const char kind = peek(1);
        if (kind == ':' || kind == '>') {
            i_ += 2;
            return close(alternation());
        }
        if (kind == '=') {
            i_ += 2;
            const Piece ahead = close(alternation());
            Conditions where = ahead.consuming;
            join(where, ahead.empty);
            return assertion(std::move(where));
        }
        if (kind == '!') {
            i_ += 2;
            if (peek() == ')') { // "(?!)" never matches
                ++i_;
                return never();
            }
            const Piece ahead = close(alternation());
            if (ahead.one_char) {
                Bytes other = other_chars(*ahead.one_char);
                return assertion({{every_byte(), other.set(kEdge)}});
            }
            return assertion(anywhere());
        }
        if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
            const bool negative = peek(2) == '!';
            i_ += 3;
            const Piece behind = close(alternation());
            if (!negative && behind.last) {
                return assertion({{*behind.last, every_byte()}});
            }
            if (negative && behind.one_char) {
                Bytes other = other_chars(*behind.one_char);
                return assertion({{other.set(kEdge), every_byte()}});
            }
            return assertion(anywhere());
        }
        if (kind == '<' || kind == '\'') { // a named group
            const std::size_t name_end = s_.find(kind == '<' ? '>' : '\'', i_ + 2);
            if (name_end == std::string_view::npos) {
                return fail();
            }
            i_ = name_end + 1;
            return close(alternation());
        }
        if (kind == '#') {
            const std::size_t end = s_.find(')', i_);
            if (end == std::string_view::npos) {
                return fail();
            }
            i_ = end + 1;
            return nothing();
        }
        return fail(); // options, conditionals, absence operators
    }

    Piece close(Piece inner) {
        if (failed_ || peek() != ')') {
            return fail();
        }
        ++i_;
        return inner;
    }

    // Skips the arguments of an escape that stands for some character;
    // false for one this reader does not know.
    bool skip_char_escape(char e) {
        const bool with_character = e == 'x' || e == 'u' || e == 'p' || e == 'P';
        return with_character && pattern_syntax::skip_escape_arguments(s_, i_, e);
    }

    Piece escape() {
        ++i_; // '\'
        if (at_end()) {
            return fail();
        }
        const char e = peek();
        ++i_;
        if (const auto chars = class_escape(e)) {
            return one_of(*chars);
        }
        if (const auto c = pattern_syntax::char_escape(e)) {
            return one_of(Bytes().set(*c));
        }
        const Bytes word = word_chars();
        Bytes not_word = other_chars(word);
        not_word.set(kEdge);
        switch (e) {
        case 'b':
            return assertion({{word, not_word}, {not_word, word}});
        case 'B':
            return assertion({{word, word}, {not_word, not_word}});
        case 'A':
            return assertion({{Bytes().set(kEdge), every_byte()}}, Bytes().set(kEdge));
        case 'z':
            return assertion({{every_byte(), Bytes().set(kEdge)}});
        case 'Z':
            return assertion({{every_byte(), line_edge()}});
        case 'G': // the search start: any position as far as this filter knows
            return assertion(anywhere());
        case 'x':
        case 'u':
        case 'p':
        case 'P':
            return skip_char_escape(e) ? one_of(every_char(), false) : fail();
        default:
            break;
        }
        // Back-references and calls of groups may match anything here.
        if (e >= '0' && e <= '9') {
            while (peek() >= '0' && peek() <= '9') {
                ++i_;
            }
            return unknown();
        }
        if (e == 'k' || e == 'g') {
            return pattern_syntax::skip_escape_arguments(s_, i_, e) ? unknown() : fail();
        }
        // "\K" (which moves the match start), "\X", "\R" and the rest.
        if (is_letter(e)) {
            return fail();
        }
        --i_;
        return literal_char();
    }

    // Reads "[...]" at i_; the classes of the characters it matches, or
    // more (then `exact` is cleared).
    std::optional<Bytes> char_class(bool& exact) {
        if (++depth_ > kMaxDepth) {
            fail();
            return std::nullopt;
        }
        ++i_; // '['
        bool negated = false;
        bool vague = false; // holds something this reader does not follow
        Bytes chars;
        if (peek() == '^') {
            negated = true;
            ++i_;
        }
        bool first = true;
        for (;;) {
            if (at_end()) {
                fail();
                return std::nullopt;
            }
            const char c = peek();
            if (c == ']' && !first) {
                ++i_;
                break;
            }
            first = false;
            if (c == '[') {
                vague = true;
                if (peek(1) == ':') {
                    const std::size_t end = s_.find(":]", i_ + 2);
                    if (end == std::string_view::npos) {
                        fail();
                        return std::nullopt;
                    }
                    i_ = end + 2;
                } else if (!char_class(exact)) {
                    return std::nullopt;
                }
                continue;
            }
            if (c == '&' && peek(1) == '&') {
                vague = true;
                i_ += 2;
                continue;
            }
            std::optional<unsigned char> from;
            if (!class_member(chars, vague, from)) {
                return std::nullopt;
            }
            if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
                ++i_;
                std::optional<unsigned char> to;
                Bytes ignored;
                if (!class_member(ignored, vague, to)) {
                    return std::nullopt;
                }
                if (from && to && *from <= *to) {
                    chars |= ascii_range(*from, *to);
                } else {
                    vague = true;
                }
            }
        }
        --depth_;
        if (vague) {
            exact = false;
            return every_char();
        }
        return negated ? other_chars(chars) : chars;
    }

    // Reads one member of a class into `chars`; `single` is set when it is
    // one ASCII character (which may start or end a range).
    bool class_member(Bytes& chars, bool& vague, std::optional<unsigned char>& single) {
        const char c = peek();
        if (c != '\\') {
            const std::size_t len = utf8_length(c);
            if (len == 1) {
                single = static_cast<unsigned char>(c);
                chars.set(*single);
            } else {
                chars.set(kNonAscii);
                vague = vague || peek(len) == '-'; // a range beyond ASCII
            }
            i_ = std::min(i_ + len, s_.size());
            return true;
        }
        ++i_;
        if (at_end()) {
            fail();
            return false;
        }
        const char e = peek();
        ++i_;
        if (const auto set = class_escape(e)) {
            chars |= *set;
        } else if (const auto code = pattern_syntax::char_escape(e)) {
            single = *code;
            chars.set(*code);
        } else if (e == 'b') {
            single = '\b';
            chars.set('\b');
        } else if (is_letter(e) || (e >= '0' && e <= '9')) {
            vague = true;
            if ((e == 'x' || e == 'u' || e == 'p' || e == 'P') && skip_char_escape(e)) {
                return true;
            }
            if (e >= '0' && e <= '9') {
                while (peek() >= '0' && peek() <= '9') {
                    ++i_;
                }
                return true;
            }
            fail();
            return false;
        } else if (static_cast<unsigned char>(e) < 0x80) {
            single = static_cast<unsigned char>(e);
            chars.set(*single);
        } else {
            chars.set(kNonAscii);
            i_ = std::min(i_ + utf8_length(e) - 1, s_.size());
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool failed_ = false;
};

} // namespace

StartFilter StartFilter::of(std::string_view pattern) {
    StartFilter filter;
    const auto piece = Reader(pattern).read();
    if (!piece) {
        return filter;
    }
    Conditions where = piece->consuming;
    join(where, piece->empty);
    std::vector<Bytes> rows;
    for (std::size_t before = 0; before <= kEdge; ++before) {
        Bytes row;
        for (const Condition& c : where) {
            if (c.before[before]) {
                row |= c.at;
            }
        }
        std::size_t index = 0;
        while (index < rows.size() && rows[index] != row) {
            ++index;
        }
        if (index == rows.size()) {
            rows.push_back(row);
        }
        filter.row_of_[before] = static_cast<std::uint8_t>(index);
    }
    if (rows.size() == 1 && rows.front().all()) {
        return filter; // every position passes
    }
    filter.rows_ = std::move(rows);
    return filter;
}

} // namespace quillet::highlight
