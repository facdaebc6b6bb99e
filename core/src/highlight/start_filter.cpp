#include "highlight/start_filter.h"

#include "highlight/pattern_walk.h"

#include <optional>
#include <span>

namespace quillet::highlight {

namespace {

using Bytes = StartFilter::Bytes;
constexpr std::size_t kNonAscii = StartFilter::kNonAscii;
constexpr std::size_t kEdge = StartFilter::kEdge;

// Conditions grow by products of alternatives; past this many, they are
// merged into one (which only lets more through).
constexpr std::size_t kMaxConditions = 24;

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

// One character of `chars`; `exact` when no ASCII character outside them
// matches.
Piece one_of(const Bytes& chars, bool exact = true) {
    return {{{every_byte(), chars}}, {}, exact ? std::optional(chars) : std::nullopt, chars};
}

Piece assertion(Conditions where, std::optional<Bytes> last = std::nullopt) {
    return {{}, std::move(where), std::nullopt, last};
}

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

// What the start filter learns from each piece of a pattern (the visitor of
// pattern_syntax::Walk). It rejects what it does not fully understand:
// options, "\K" (which moves the match start), "\X", "\R" and the like.
class Starts {
public:
    using Piece = highlight::Piece;

    explicit Starts(std::string_view pattern) : pattern_(pattern) {}

    struct Class {
        Bytes chars;
        bool negated = false;
        bool vague = false; // holds something this reader does not follow
    };

    Piece unknown() { return {anywhere(), anywhere(), std::nullopt, std::nullopt}; }
    Piece empty() { return {{}, anywhere(), std::nullopt, std::nullopt}; }
    Piece never() { return {}; }

    Piece literal(std::string_view c) {
        return one_of(pattern_syntax::utf8_length(c.front()) == 1
                          ? Bytes().set(static_cast<unsigned char>(c.front()))
                          : Bytes().set(kNonAscii));
    }
    Piece dot() { return one_of(every_char().reset('\n')); } // any character but a line feed
    Piece line_start() { return assertion({{line_edge(), every_byte()}}, line_edge()); }
    Piece line_end() { return assertion({{every_byte(), line_edge()}}); }
    Piece coded_char() { return one_of(every_char(), false); }

    std::optional<Piece> escape(char e) {
        if (const auto chars = class_escape(e)) {
            return one_of(*chars);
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
        default:
            return std::nullopt;
        }
    }

    Piece lookahead(const Piece& ahead) {
        Conditions where = ahead.consuming;
        join(where, ahead.empty);
        return assertion(std::move(where));
    }
    Piece negative_lookahead(const Piece& ahead) {
        if (ahead.one_char) {
            Bytes other = other_chars(*ahead.one_char);
            return assertion({{every_byte(), other.set(kEdge)}});
        }
        return assertion(anywhere());
    }
    Piece lookbehind(const Piece& behind, bool negative) {
        if (!negative && behind.last) {
            return assertion({{*behind.last, every_byte()}});
        }
        if (negative && behind.one_char) {
            Bytes other = other_chars(*behind.one_char);
            return assertion({{other.set(kEdge), every_byte()}});
        }
        return assertion(anywhere());
    }
    bool options(std::string_view) { return false; } // also conditionals, absence operators

    Piece sequence(std::vector<Piece>& pieces) {
        Piece out = empty();
        std::size_t count = 0;
        for (const Piece& next : pieces) {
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

    Piece alternation(std::vector<Piece>& alternatives) {
        Piece out = std::move(alternatives.front());
        for (std::size_t k = 1; k < alternatives.size(); ++k) {
            const Piece& next = alternatives[k];
            join(out.consuming, next.consuming);
            join(out.empty, next.empty);
            out.one_char = out.one_char && next.one_char
                               ? std::optional<Bytes>(*out.one_char | *next.one_char)
                               : std::nullopt;
            out.last =
                out.last && next.last ? std::optional<Bytes>(*out.last | *next.last) : std::nullopt;
        }
        return out;
    }

    // Lazy and possessive quantifiers start where greedy ones do.
    Piece repeat(Piece piece, std::span<const pattern_syntax::Quantifier> quantifiers) {
        for (const auto& q : quantifiers) {
            if (q.max == 0) {
                piece = empty();
            } else if (q.min == 0) {
                piece.empty = anywhere();
                piece.one_char = std::nullopt;
                piece.last = std::nullopt;
            } else if (!(q.min == 1 && q.max == 1)) {
                piece.one_char = std::nullopt;
            }
        }
        return piece;
    }

    // A class: the classes of the characters it matches, or every character
    // when it holds something this reader does not follow.
    Class class_open(bool negated) { return {{}, negated, false}; }
    bool class_member(Class& cls, pattern_syntax::ClassMember m) {
        std::optional<unsigned char> single;
        return add(cls, m, cls.chars, single);
    }
    bool class_range(Class& cls, pattern_syntax::ClassMember from_member,
                     pattern_syntax::ClassMember to_member) {
        std::optional<unsigned char> from;
        std::optional<unsigned char> to;
        Bytes ignored;
        if (!add(cls, from_member, cls.chars, from) || !add(cls, to_member, ignored, to)) {
            return false;
        }
        if (from && to && *from <= *to) {
            cls.chars |= ascii_range(*from, *to);
        } else {
            cls.vague = true;
        }
        return true;
    }
    void class_set(Class& cls) { cls.vague = true; }
    Piece class_close(const Class& cls) {
        if (cls.vague) {
            return one_of(every_char(), false);
        }
        return one_of(cls.negated ? other_chars(cls.chars) : cls.chars);
    }

private:
    // Adds what a member matches to `chars`; `single` is set when it is one
    // ASCII character (which may start or end a range).
    bool add(Class& cls, pattern_syntax::ClassMember m, Bytes& chars,
             std::optional<unsigned char>& single) {
        const char c = m.text.front();
        if (!m.escaped) {
            if (pattern_syntax::utf8_length(c) == 1) {
                single = static_cast<unsigned char>(c);
                chars.set(*single);
            } else {
                chars.set(kNonAscii);
                // A range beyond ASCII, or so it may seem: "[é-]" too.
                const std::size_t after = static_cast<std::size_t>(m.text.end() - pattern_.begin());
                cls.vague = cls.vague || (after < pattern_.size() && pattern_[after] == '-');
            }
            return true;
        }
        if (const auto set = class_escape(c)) {
            chars |= *set;
        } else if (const auto code = pattern_syntax::char_escape(c)) {
            single = *code;
            chars.set(*code);
        } else if (c == 'b') {
            single = '\b';
            chars.set('\b');
        } else if (c == 'x' || c == 'u' || c == 'p' || c == 'P' || (c >= '0' && c <= '9')) {
            cls.vague = true;
        } else if (pattern_syntax::is_letter(c)) {
            return false;
        } else if (static_cast<unsigned char>(c) < 0x80) {
            single = static_cast<unsigned char>(c);
            chars.set(*single);
        } else {
            chars.set(kNonAscii);
        }
        return true;
    }

    std::string_view pattern_;
};

} // namespace

StartFilter StartFilter::of(std::string_view pattern) {
    StartFilter filter;
    Starts reader(pattern);
    const auto piece = pattern_syntax::Walk(pattern, reader).read();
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
