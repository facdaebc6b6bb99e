// One reader of Oniguruma pattern syntax for the filters that learn something
// from a pattern (literal_filter.h, start_filter.h). The walk knows the
// syntax: alternation, sequences, quantifiers, groups and lookarounds,
// escapes and their arguments, bracketed classes. A visitor knows what each
// piece means to its filter and builds its own summary (a `Piece`) bottom up.
//
// A visitor provides:
//
//   using Piece = ...;                   // what a piece of pattern is known to do
//   struct Class;                        // a bracketed class being read
//
//   Piece unknown();                     // anything (back-references, failures)
//   Piece empty();                       // the empty string ("(?#...)", "(?i)")
//   Piece never();                       // "(?!)", which matches nothing
//   Piece literal(std::string_view c);   // one character: its UTF-8 bytes (maybe
//                                        // cut short at the end of the pattern)
//   Piece dot();                         // "."
//   Piece line_start();                  // "^"
//   Piece line_end();                    // "$"
//   Piece coded_char();                  // "\x41", "\u00e9", "\p{Alpha}", "\P{...}"
//   std::optional<Piece> escape(char e); // any other "\" and letter: "\b", "\w",
//                                        // "\K"...; nothing for one it rejects
//   Piece lookahead(Piece inner);        // "(?=...)"
//   Piece negative_lookahead(Piece inner);            // "(?!...)"
//   Piece lookbehind(Piece inner, bool negative);     // "(?<=...)", "(?<!...)"
//   bool options(std::string_view letters);           // "(?imx-imx" before ")" or
//                                        // ":"; false rejects the pattern
//   Piece sequence(std::vector<Piece>& pieces);       // pieces one after another
//   Piece alternation(std::vector<Piece>& choices);   // two or more choices
//   Piece repeat(Piece atom, std::span<const Quantifier> quantifiers);
//
//   Class class_open(bool negated);      // "[" or "[^"
//   bool class_member(Class&, ClassMember m);         // false rejects the pattern
//   bool class_range(Class&, ClassMember from, ClassMember to);
//   void class_set(Class&);              // a nested class, "[:alpha:]" or "&&"
//   Piece class_close(Class&);           // "]"
//
// read() gives nothing for a pattern the walk cannot read (unbalanced,
// unknown syntax, nested too deeply) or that the visitor rejects.
#pragma once

#include "highlight/pattern_syntax.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::highlight::pattern_syntax {

// One quantifier after an atom: "*", "+", "?" or an interval, and the lazy
// "?" or possessive "+" that may follow it ('\0' when none does).
struct Quantifier {
    std::size_t min = 0;
    std::size_t max = 0;
    char modifier = '\0';
};

// One member of a bracketed class: a character, or with `escaped` the
// character after a backslash ("w" for "\w", "]" for "\]"). A letter or digit
// escape's arguments ("{41}" of "\x{41}") are read past already.
struct ClassMember {
    std::string_view text;
    bool escaped = false;
};

template <class Visitor> class Walk {
public:
    using Piece = typename Visitor::Piece;

    Walk(std::string_view pattern, Visitor& visitor) : s_(pattern), v_(visitor) {}

    // The whole pattern's piece, or nothing when it cannot be read.
    std::optional<Piece> read() {
        Piece piece = alternation();
        if (failed_ || i_ != s_.size()) {
            return std::nullopt;
        }
        return piece;
    }

private:
    static constexpr int kMaxDepth = 200;

    bool at_end() const { return i_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    Piece fail() {
        failed_ = true;
        i_ = s_.size();
        return v_.unknown();
    }

    Piece alternation() {
        if (++depth_ > kMaxDepth) {
            return fail();
        }
        std::vector<Piece> choices;
        choices.push_back(sequence());
        while (!failed_ && peek() == '|') {
            ++i_;
            choices.push_back(sequence());
        }
        --depth_;
        if (choices.size() == 1) {
            return std::move(choices.front());
        }
        return v_.alternation(choices);
    }

    Piece sequence() {
        std::vector<Piece> pieces;
        while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
            pieces.push_back(quantified(atom()));
        }
        return v_.sequence(pieces);
    }

    Piece quantified(Piece atom) {
        quantifiers_.clear();
        for (;;) {
            const char c = peek();
            Quantifier q;
            if (c == '*' || c == '?' || c == '+') {
                q.min = c == '+' ? 1 : 0;
                q.max = c == '?' ? 1 : SIZE_MAX;
                ++i_;
            } else if (c != '{' || !read_interval(s_, i_, q.min, q.max)) {
                break; // after '{': a literal '{', read as the next atom
            }
            if (peek() == '?' || peek() == '+') {
                q.modifier = peek();
                ++i_;
            }
            quantifiers_.push_back(q);
        }
        if (quantifiers_.empty()) {
            return atom;
        }
        return v_.repeat(std::move(atom), quantifiers_);
    }

    Piece atom() {
        switch (peek()) {
        case '(':
            return group();
        case '[':
            return char_class();
        case '\\':
            return escape();
        case '.':
            ++i_;
            return v_.dot();
        case '^':
            ++i_;
            return v_.line_start();
        case '$':
            ++i_;
            return v_.line_end();
        case '*':
        case '+':
        case '?':
            return fail(); // nothing to repeat
        default:
            return literal_char();
        }
    }

    Piece literal_char() { return v_.literal(take_char()); }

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
            return v_.lookahead(close(alternation()));
        }
        if (kind == '!') {
            i_ += 2;
            if (peek() == ')') {
                ++i_;
                return v_.never();
            }
            return v_.negative_lookahead(close(alternation()));
        }
        if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
            const bool negative = peek(2) == '!';
            i_ += 3;
            return v_.lookbehind(close(alternation()), negative);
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
            return v_.empty();
        }
        // Options, alone ("(?i)") or for a group ("(?i:...)"); conditionals
        // and absence operators land here too and are the visitor's to reject.
        i_ += 1;
        const std::size_t letters = i_;
        while (!at_end() && peek() != ':' && peek() != ')') {
            ++i_;
        }
        if (at_end() || !v_.options(s_.substr(letters, i_ - letters))) {
            return fail();
        }
        if (peek() == ')') {
            ++i_;
            return v_.empty();
        }
        ++i_; // ':'
        return close(alternation());
    }

    Piece close(Piece inner) {
        if (failed_ || peek() != ')') {
            return fail();
        }
        ++i_;
        return inner;
    }

    Piece escape() {
        ++i_; // '\'
        if (at_end()) {
            return fail();
        }
        const char e = peek();
        ++i_;
        if (e >= '0' && e <= '9') { // a back-reference or an octal code
            skip_digits();
            return v_.unknown();
        }
        if (const auto c = char_escape(e)) {
            const char code = static_cast<char>(*c);
            return v_.literal(std::string_view(&code, 1));
        }
        switch (e) {
        case 'x':
        case 'u':
        case 'p':
        case 'P':
            return skip_escape_arguments(s_, i_, e) ? v_.coded_char() : fail();
        case 'k': // back-references and calls of groups, by name or number
        case 'g':
            return skip_escape_arguments(s_, i_, e) ? v_.unknown() : fail();
        default:
            break;
        }
        if (is_letter(e)) {
            auto piece = v_.escape(e);
            return piece ? std::move(*piece) : fail();
        }
        --i_;
        return literal_char();
    }

    void skip_digits() {
        while (peek() >= '0' && peek() <= '9') {
            ++i_;
        }
    }

    // "[...]" at i_, nested classes included.
    Piece char_class() {
        auto cls = read_class();
        return cls ? v_.class_close(*cls) : fail();
    }

    std::optional<typename Visitor::Class> read_class() {
        if (++depth_ > kMaxDepth) {
            return std::nullopt;
        }
        ++i_; // '['
        const bool negated = peek() == '^';
        if (negated) {
            ++i_;
        }
        auto cls = v_.class_open(negated);
        bool first = true; // a ']' right after "[" or "[^" is a member
        for (;;) {
            if (at_end()) {
                return std::nullopt;
            }
            const char c = peek();
            if (c == ']' && !first) {
                ++i_;
                break;
            }
            first = false;
            if (c == '[') {
                v_.class_set(cls);
                if (peek(1) == ':') {
                    const std::size_t end = s_.find(":]", i_ + 2);
                    if (end == std::string_view::npos) {
                        return std::nullopt;
                    }
                    i_ = end + 2;
                } else if (!read_class()) {
                    return std::nullopt;
                }
                continue;
            }
            if (c == '&' && peek(1) == '&') {
                v_.class_set(cls);
                i_ += 2;
                continue;
            }
            ClassMember from;
            if (!class_member(from)) {
                return std::nullopt;
            }
            // "a-z"; a '-' before ']', '[' or the end is itself.
            if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && peek(1) != '\0') {
                ++i_;
                ClassMember to;
                if (!class_member(to) || !v_.class_range(cls, from, to)) {
                    return std::nullopt;
                }
            } else if (!v_.class_member(cls, from)) {
                return std::nullopt;
            }
        }
        --depth_;
        return cls;
    }

    // One member of a class at i_: a character or an escape.
    bool class_member(ClassMember& member) {
        if (peek() != '\\') {
            member = {take_char(), false};
            return true;
        }
        ++i_;
        if (at_end()) {
            return false;
        }
        const char e = peek();
        if (e >= '0' && e <= '9') {
            member = {s_.substr(i_++, 1), true};
            skip_digits();
            return true;
        }
        if (is_letter(e)) {
            member = {s_.substr(i_++, 1), true};
            return skip_escape_arguments(s_, i_, e);
        }
        member = {take_char(), true};
        return true;
    }

    // The character at i_ (a whole UTF-8 sequence, cut at the end); moves past it.
    std::string_view take_char() {
        const std::size_t len = std::min(utf8_length(peek()), s_.size() - i_);
        const std::string_view c = s_.substr(i_, len);
        i_ += len;
        return c;
    }

    std::string_view s_;
    Visitor& v_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::vector<Quantifier> quantifiers_;
};

} // namespace quillet::highlight::pattern_syntax
