/*
 * Rewrites a pattern in one recursive pass that copies its text and wraps neighbouring
 * alternatives that consume nothing in an atomic group. The reader calls itself through
 * alternation, sequence and group, sharing one position, a count of capturing groups and a failure
 * flag. Syntax it does not follow abandons the whole pass, and the caller gets the source back
 * unchanged. Keyword guards are rewritten afterwards, on the result.
 */
#include "highlight/pattern_rewrite.h"

#include "highlight/keyword_lookaround.h"
#include "highlight/pattern_syntax.h"

#include <optional>
#include <vector>

namespace quillet::highlight {

namespace {

// Bounds the recursion. The whole pattern takes the first level, so 199 nested groups are read and
// a 200th gives up.
constexpr int kMaxDepth = 200;

class AlternativeGrouper {
public:
    explicit AlternativeGrouper(std::string_view s) : s_(s) {}

    // The rewritten pattern, or nothing when the reader gave up.
    std::optional<std::string> read() {
        // A stray ')' ends the outermost alternation early, which the position check catches.
        // fail() also moves to the end, so the flag has to be tested as well.
        std::string out = alternation(false);
        if (failed_ || i_ != s_.size()) {
            return std::nullopt;
        }
        return out;
    }

private:
    // Gives '\0' past the end, which matches no syntax character, so callers can look ahead
    // without a bounds check.
    char peek(std::size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    bool at_end() const { return i_ >= s_.size(); }
    // Jumping to the end stops the reading loops, so the recursion unwinds by itself. The partial
    // text built so far is dropped by read().
    std::string fail() {
        failed_ = true;
        i_ = s_.size();
        return {};
    }

    // Alternatives up to the ')' closing the current group (not read).
    std::string alternation(bool behind) {
        if (++depth_ > kMaxDepth) {
            return fail();
        }
        struct Alternative {
            std::string text;
            bool empty_only;
        };
        std::vector<Alternative> alternatives;
        for (;;) {
            bool empty_only = true;
            std::string text = sequence(behind, empty_only);
            alternatives.push_back({std::move(text), empty_only});
            if (failed_ || peek() != '|') {
                break;
            }
            ++i_;
        }
        --depth_;
        std::string out;
        // Joins runs of two or more neighbours and keeps the order, which decides what the pattern
        // matches. "a|^|$|b" becomes "a|(?>^|$)|b", while "^|a|$" stays as it is because its
        // anchors are not adjacent. The added group does not capture, so group numbers hold.
        for (std::size_t a = 0; a < alternatives.size();) {
            std::size_t run = a;
            // Oniguruma allows no atomic groups inside lookbehinds.
            while (!behind && run < alternatives.size() && alternatives[run].empty_only) {
                ++run;
            }
            if (a > 0) {
                out += '|';
            }
            if (run - a >= 2) {
                out += "(?>";
                for (std::size_t k = a; k < run; ++k) {
                    out += (k > a ? "|" : "") + alternatives[k].text;
                }
                out += ')';
                a = run;
            } else {
                out += alternatives[a].text;
                ++a;
            }
        }
        return out;
    }

    // One alternative; `empty_only` is cleared unless it holds nothing but
    // anchors and lookarounds without groups.
    std::string sequence(bool behind, bool& empty_only) {
        std::string out;
        while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
            const std::size_t begin = i_;
            const char c = peek();
            if (c == '(') {
                out += group(behind, empty_only);
            } else if (c == '[') {
                skip_class();
                empty_only = false;
                out.append(s_.substr(begin, i_ - begin));
            } else if (c == '\\') {
                if (i_ + 1 >= s_.size()) {
                    return fail();
                }
                ++i_;
                const char e = peek();
                ++i_;
                if (e >= '0' && e <= '9') {
                    while (peek() >= '0' && peek() <= '9') {
                        ++i_;
                    }
                } else if (!pattern_syntax::skip_escape_arguments(s_, i_, e)) {
                    return fail();
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    // The escaped character may take several bytes. For a backslash and a two-byte
                    // character, i_ ends at begin + 3; stopping at begin + 2 would leave a
                    // continuation byte that the next round takes for a lead byte, swallowing the
                    // byte after it, perhaps a '|' or ')'.
                    i_ = std::min(begin + 1 + pattern_syntax::utf8_length(e), s_.size());
                }
                // Other escapes, back-references among them, may consume text or change the match,
                // so they rule the alternative out.
                const bool anchor =
                    e == 'A' || e == 'z' || e == 'Z' || e == 'b' || e == 'B' || e == 'G';
                empty_only = empty_only && anchor;
                out.append(s_.substr(begin, i_ - begin));
            } else if (c == '^' || c == '$') {
                ++i_;
                out += c;
            } else {
                i_ = std::min(i_ + pattern_syntax::utf8_length(c), s_.size());
                empty_only = false;
                out.append(s_.substr(begin, i_ - begin));
            }
            const std::size_t quantifier_start = i_;
            // A quantified atom rules the alternative out even when it is an anchor: "^|$?" is
            // left alone.
            if (quantifier()) {
                empty_only = false;
                out.append(s_.substr(quantifier_start, i_ - quantifier_start));
            }
        }
        return out;
    }

    // Reads the quantifiers after an atom; true when there were any.
    bool quantifier() {
        const std::size_t start = i_;
        for (;;) {
            const char c = peek();
            std::size_t min = 0;
            std::size_t max = 0;
            if (c == '*' || c == '+' || c == '?') {
                ++i_;
            } else if (c != '{' || !pattern_syntax::read_interval(s_, i_, min, max)) {
                break;
            }
        }
        return i_ > start;
    }

    // Copies the opener as written, rewrites the body through alternation and puts the two back
    // together. Only a lookaround can leave empty_only set; even "(?:^)" clears it.
    std::string group(bool behind, bool& empty_only) {
        const std::size_t begin = i_;
        ++i_; // '('
        std::string opener = "(";
        bool lookaround = false;
        bool lookbehind = false;
        if (peek() == '*') {
            return fail(); // verbs and callouts
        }
        if (peek() == '?') {
            const char kind = peek(1);
            if (kind == ':' || kind == '>') {
                i_ += 2;
            } else if (kind == '=' || kind == '!') {
                lookaround = true;
                i_ += 2;
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                lookaround = true;
                lookbehind = true;
                i_ += 3;
            } else if (kind == '<' || kind == '\'') {
                const std::size_t name_end = s_.find(kind == '<' ? '>' : '\'', i_ + 2);
                if (name_end == std::string_view::npos) {
                    return fail();
                }
                i_ = name_end + 1;
                ++groups_;
            } else if (kind == '#') {
                const std::size_t end = s_.find(')', i_);
                if (end == std::string_view::npos) {
                    return fail();
                }
                i_ = end + 1;
                // A comment has no body to rewrite and matches nothing of its own, so empty_only
                // stays as it was.
                return std::string(s_.substr(begin, i_ - begin));
            } else {
                return fail(); // options, conditionals, absence operators
            }
            opener = std::string(s_.substr(begin, i_ - begin));
        } else {
            ++groups_;
        }
        // Taken after this group's own count, so a difference means a capture inside the body.
        // Such a lookaround cannot join a run: its alternatives may leave different captures, and
        // an atomic group would drop all but the first that matches.
        const int groups_before = groups_;
        // Stays set for everything nested below, so "(?<=(?:^|$))" gets no atomic group either.
        std::string inner = alternation(behind || lookbehind);
        if (failed_ || peek() != ')') {
            return fail();
        }
        ++i_;
        empty_only = empty_only && lookaround && groups_ == groups_before;
        return opener + inner + ")";
    }

    void skip_class() {
        if (!pattern_syntax::skip_class(s_, i_)) {
            fail();
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    int groups_ = 0; // groups that capture, read so far
    bool failed_ = false;
};

} // namespace

std::string group_empty_alternatives(std::string_view source) {
    auto out = AlternativeGrouper(source).read();
    // Falls back to the source as a whole, never to a half-rewritten pattern.
    return out ? std::move(*out) : std::string(source);
}

std::string rewrite_pattern(std::string_view source) {
    // Grouping goes first because its reader gives up on callouts, which the second rewrite puts
    // in.
    return rewrite_keyword_lookarounds(group_empty_alternatives(source));
}

} // namespace quillet::highlight
