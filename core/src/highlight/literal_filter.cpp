#include "highlight/literal_filter.h"

#include "highlight/pattern_syntax.h"

#include <algorithm>
#include <optional>

namespace quillet::highlight {

namespace {

using Strings = std::vector<std::string>; // sorted, without duplicates

// Sets of alternatives grow by cross products; past these sizes a set is no
// longer worth its lookups and the reader stops extending it.
constexpr std::size_t kMaxExact = 32;
constexpr std::size_t kMaxAlternatives = 64;
constexpr std::size_t kMaxFilterSets = 4;
constexpr int kMaxDepth = 200;

// What a piece of pattern is known to consume.
struct Info {
    // When set, every match of the piece consumes exactly one of `exact`.
    bool exact_known = false;
    Strings exact;
    // Each entry: every match contains (in consumed text or a lookahead)
    // one of its strings.
    std::vector<Strings> required;
};

Info empty_match() {
    return {true, {""}, {}};
}

Info unknown() {
    return {};
}

Info literal(std::string text) {
    return {true, {std::move(text)}, {}};
}

void normalise(Strings& strings) {
    std::sort(strings.begin(), strings.end());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
}

// A set is useful when it holds no empty string: every text holds "".
bool useful(const Strings& strings) {
    return !strings.empty() &&
           std::none_of(strings.begin(), strings.end(), [](const auto& s) { return s.empty(); });
}

// How selective a set is: its shortest string's length (0: useless).
std::size_t score(const Strings& strings) {
    if (!useful(strings)) {
        return 0;
    }
    std::size_t shortest = SIZE_MAX;
    for (const auto& s : strings) {
        shortest = std::min(shortest, s.size());
    }
    return shortest;
}

void add_required(std::vector<Strings>& required, Strings strings) {
    if (useful(strings)) {
        normalise(strings);
        required.push_back(std::move(strings));
    }
}

// The most selective set that every match of `info` contains one of.
std::optional<Strings> best_set(const Info& info) {
    const Strings* best = nullptr;
    std::size_t best_score = 0;
    auto consider = [&](const Strings& set) {
        const std::size_t s = score(set);
        if (s > best_score || (s == best_score && s > 0 && set.size() < best->size())) {
            best = &set;
            best_score = s;
        }
    };
    for (const auto& set : info.required) {
        consider(set);
    }
    if (info.exact_known) {
        consider(info.exact);
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return *best;
}

using pattern_syntax::is_letter;
using pattern_syntax::utf8_length;

class Reader {
public:
    explicit Reader(std::string_view source) : s_(source) {}

    std::optional<Info> read() {
        Info info = alternation();
        if (failed_ || i_ != s_.size()) {
            return std::nullopt;
        }
        return info;
    }

    // True when some part of the pattern ignores case.
    bool ignores_case() const { return ignore_case_; }

private:
    bool at_end() const { return i_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    Info fail() {
        failed_ = true;
        i_ = s_.size();
        return unknown();
    }

    Info alternation() {
        if (++depth_ > kMaxDepth) {
            return fail();
        }
        std::vector<Info> alternatives;
        alternatives.push_back(sequence());
        while (!failed_ && peek() == '|') {
            ++i_;
            alternatives.push_back(sequence());
        }
        --depth_;
        if (alternatives.size() == 1) {
            return std::move(alternatives.front());
        }
        Info out;
        out.exact_known = true;
        for (const Info& a : alternatives) {
            if (!a.exact_known) {
                out.exact_known = false;
                out.exact.clear();
                break;
            }
            out.exact.insert(out.exact.end(), a.exact.begin(), a.exact.end());
        }
        normalise(out.exact);
        if (out.exact.size() > kMaxExact) {
            out.exact_known = false;
            out.exact.clear();
        }
        // Every alternative holds one of its own best set, so every match
        // holds one of their union.
        Strings any;
        for (const Info& a : alternatives) {
            const auto set = best_set(a);
            if (!set) {
                return out;
            }
            any.insert(any.end(), set->begin(), set->end());
        }
        normalise(any);
        if (any.size() <= kMaxAlternatives) {
            add_required(out.required, std::move(any));
        }
        return out;
    }

    Info sequence() {
        Info out;
        Strings run{""};
        bool whole_exact = true;
        while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
            Info piece = quantified(atom());
            for (auto& set : piece.required) {
                out.required.push_back(std::move(set));
            }
            if (piece.exact_known) {
                Strings joined;
                for (const auto& a : run) {
                    for (const auto& b : piece.exact) {
                        joined.push_back(a + b);
                    }
                }
                normalise(joined);
                if (joined.size() <= kMaxExact) {
                    run = std::move(joined);
                    continue;
                }
                add_required(out.required, std::move(run));
                run = std::move(piece.exact);
            } else {
                add_required(out.required, std::move(run));
                run = {""};
            }
            whole_exact = false;
        }
        if (whole_exact) {
            out.exact_known = true;
            out.exact = std::move(run);
        } else {
            add_required(out.required, std::move(run));
        }
        return out;
    }

    // Applies the quantifiers after an atom.
    Info quantified(Info atom) {
        bool repeated = false;
        bool optional = false;
        bool several = false;
        for (;;) {
            const char c = peek();
            if (c == '*' || c == '?') {
                optional = true;
                several = several || c == '*';
                ++i_;
            } else if (c == '+') {
                several = true;
                ++i_;
            } else if (c == '{') {
                std::size_t min = 0;
                std::size_t max = 0;
                if (!interval(min, max)) {
                    break; // a literal '{', read as the next atom
                }
                optional = optional || min == 0;
                several = several || max != 1;
            } else {
                break;
            }
            repeated = true;
        }
        if (!repeated || failed_) {
            return atom;
        }
        if (optional) {
            if (!several && atom.exact_known) {
                atom.exact.push_back("");
                normalise(atom.exact);
                atom.required.clear();
                return atom;
            }
            return unknown();
        }
        if (atom.exact_known) {
            add_required(atom.required, std::move(atom.exact));
        }
        atom.exact_known = false;
        atom.exact.clear();
        return atom;
    }

    bool interval(std::size_t& min, std::size_t& max) {
        return pattern_syntax::read_interval(s_, i_, min, max);
    }

    Info atom() {
        const char c = peek();
        switch (c) {
        case '(':
            return group();
        case '[':
            return char_class();
        case '\\':
            return escape();
        case '.':
            ++i_;
            return unknown();
        case '^':
        case '$':
            ++i_;
            return empty_match();
        case '*':
        case '+':
        case '?':
            return fail(); // nothing to repeat
        default: {
            const std::size_t len = std::min(utf8_length(c), s_.size() - i_);
            Info out = literal(std::string(s_.substr(i_, len)));
            i_ += len;
            return out;
        }
        }
    }

    Info group() {
        ++i_; // '('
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
            Info ahead = close(alternation());
            Info out = empty_match();
            out.required = std::move(ahead.required);
            if (ahead.exact_known) {
                add_required(out.required, std::move(ahead.exact));
            }
            return out;
        }
        if (kind == '!') {
            i_ += 2;
            close(alternation());
            return empty_match();
        }
        if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
            i_ += 3;
            close(alternation());
            return empty_match();
        }
        if (kind == '<' || kind == '\'') {
            const char end = kind == '<' ? '>' : '\'';
            const std::size_t name_end = s_.find(end, i_ + 2);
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
            return empty_match();
        }
        // Options. Extended parts are beyond this reader; "m" (dot matches a
        // line break) and switching off are harmless. Case-insensitive parts
        // make the whole filter case-insensitive (weaker, never wrong).
        i_ += 1;
        bool on = true;
        while (!at_end() && peek() != ':' && peek() != ')') {
            const char option = peek();
            if (option == '-') {
                on = false;
            } else if (on && option == 'i') {
                ignore_case_ = true;
            } else if (!(option == 'm' || (!on && (option == 'i' || option == 'x')))) {
                return fail();
            }
            ++i_;
        }
        if (at_end()) {
            return fail();
        }
        if (peek() == ')') {
            ++i_;
            return empty_match();
        }
        ++i_; // ':'
        return close(alternation());
    }

    Info close(Info inner) {
        if (failed_ || peek() != ')') {
            return fail();
        }
        ++i_;
        return inner;
    }

    bool skip_escape_arguments(char e) { return pattern_syntax::skip_escape_arguments(s_, i_, e); }

    Info escape() {
        ++i_; // '\'
        if (at_end()) {
            return fail();
        }
        const char e = peek();
        ++i_;
        if (e >= '0' && e <= '9') { // a back-reference or an octal code
            while (peek() >= '0' && peek() <= '9') {
                ++i_;
            }
            return unknown();
        }
        if (const auto c = pattern_syntax::char_escape(e)) {
            return literal(std::string(1, static_cast<char>(*c)));
        }
        switch (e) {
        case 'b':
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'K':
            return empty_match();
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'd':
        case 'D':
        case 'h':
        case 'H':
        case 'R':
        case 'X':
        case 'N':
        case 'O':
        case 'x':
        case 'u':
        case 'p':
        case 'P':
        case 'k':
        case 'g':
            return skip_escape_arguments(e) ? unknown() : fail();
        default:
            break;
        }
        if (is_letter(e)) {
            return fail();
        }
        --i_;
        const std::size_t len = std::min(utf8_length(e), s_.size() - i_);
        Info out = literal(std::string(s_.substr(i_, len)));
        i_ += len;
        return out;
    }

    // A bracketed class. A few plain characters become their exact set;
    // anything else is some character.
    Info char_class() {
        Strings chars;
        const bool plain = class_body(chars);
        if (failed_) {
            return unknown();
        }
        if (plain && !chars.empty() && chars.size() <= 8) {
            normalise(chars);
            return {true, std::move(chars), {}};
        }
        return unknown();
    }

    // Reads "[...]" at i_, nested classes included; collects its characters
    // and returns true when it is a plain list of ASCII punctuation, letters
    // and digits.
    bool class_body(Strings& chars) {
        if (++depth_ > kMaxDepth) {
            fail();
            return false;
        }
        ++i_; // '['
        bool plain = true;
        if (peek() == '^') {
            plain = false;
            ++i_;
        }
        if (peek() == ']') {
            chars.emplace_back("]");
            ++i_;
        }
        for (;;) {
            if (at_end()) {
                fail();
                return false;
            }
            const char c = peek();
            if (c == ']') {
                ++i_;
                break;
            }
            if (c == '[') {
                plain = false;
                if (peek(1) == ':') {
                    const std::size_t end = s_.find(":]", i_ + 2);
                    if (end == std::string_view::npos) {
                        fail();
                        return false;
                    }
                    i_ = end + 2;
                } else {
                    Strings ignored;
                    class_body(ignored);
                    if (failed_) {
                        return false;
                    }
                }
                continue;
            }
            if (c == '\\') {
                i_ += 1;
                if (at_end()) {
                    fail();
                    return false;
                }
                const char e = peek();
                ++i_;
                if (is_letter(e) || (e >= '0' && e <= '9')) {
                    plain = false;
                    if (!skip_escape_arguments(e)) {
                        fail();
                        return false;
                    }
                } else if (static_cast<unsigned char>(e) < 0x80) {
                    chars.emplace_back(1, e);
                } else {
                    plain = false;
                    i_ += utf8_length(e) - 1;
                }
                continue;
            }
            if (c == '-' || c == '&' || static_cast<unsigned char>(c) >= 0x80) {
                plain = false;
                i_ += utf8_length(c);
                continue;
            }
            chars.emplace_back(1, c);
            ++i_;
        }
        --depth_;
        return plain;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    bool ignore_case_ = false;
};

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Finds `lowered` (lower-case ASCII) in ASCII `text`, ignoring case.
bool contains_ignoring_case(std::string_view text, std::string_view lowered) {
    if (lowered.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + lowered.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < lowered.size() && lower_ascii(text[i + k]) == lowered[k]) {
            ++k;
        }
        if (k == lowered.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

LiteralFilter LiteralFilter::of(std::string_view pattern) {
    LiteralFilter filter;
    Reader reader(pattern);
    auto info = reader.read();
    if (!info) {
        return filter;
    }
    std::vector<Strings> sets = std::move(info->required);
    if (info->exact_known) {
        add_required(sets, std::move(info->exact));
    }
    if (reader.ignores_case()) {
        // Compared ignoring ASCII case; a set with other characters is
        // dropped, as Unicode case folding may match them in other forms.
        filter.ignore_case_ = true;
        std::erase_if(sets, [](const Strings& set) {
            return !std::all_of(set.begin(), set.end(), is_ascii);
        });
        for (auto& set : sets) {
            for (auto& text : set) {
                std::transform(text.begin(), text.end(), text.begin(), lower_ascii);
            }
            normalise(set);
        }
    }
    std::erase_if(sets, [](const Strings& s) { return !useful(s); });
    std::stable_sort(sets.begin(), sets.end(), [](const Strings& a, const Strings& b) {
        return score(a) != score(b) ? score(a) > score(b) : a.size() < b.size();
    });
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    if (sets.size() > kMaxFilterSets) {
        sets.resize(kMaxFilterSets);
    }
    filter.all_of_ = std::move(sets);
    filter.flatten();
    return filter;
}

void LiteralFilter::flatten() {
    for (const auto& set : all_of_) {
        for (const std::string& s : set) {
            literals_.push_back({static_cast<std::uint32_t>(text_.size()),
                                 static_cast<std::uint32_t>(s.size()), LineBytes::key(s)});
            text_ += s;
        }
        set_ends_.push_back(static_cast<std::uint32_t>(literals_.size()));
    }
}

void LineBytes::read(std::string_view line) {
    bytes_.reset();
    pairs_.reset();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        bytes_.set(b);
        if (i + 1 < line.size()) {
            pairs_.set(pair(b, static_cast<unsigned char>(line[i + 1])));
        }
    }
}

LineBytes::Key LineBytes::key(std::string_view text) {
    Key key;
    key.first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    for (std::size_t i = 0; i + 1 < text.size() && key.pair_count < std::size(key.pairs); ++i) {
        key.pairs[key.pair_count++] = static_cast<std::uint16_t>(
            pair(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1])));
    }
    return key;
}

bool LineBytes::may_contain(const Key& key) const {
    if (!bytes_[key.first]) {
        return false;
    }
    for (std::uint8_t i = 0; i < key.pair_count; ++i) {
        if (!pairs_[key.pairs[i]]) {
            return false;
        }
    }
    return true;
}

bool LineBytes::may_contain(std::string_view text) const {
    return text.empty() || may_contain(key(text));
}

bool LiteralFilter::may_match(std::string_view text, const LineBytes* line) const {
    if (all_of_.empty()) {
        return true;
    }
    // Ignoring case, letters may also match characters beyond ASCII (the
    // Kelvin sign matches "k"), so such text is never ruled out.
    if (ignore_case_ && !is_ascii(text)) {
        return true;
    }
    std::size_t k = 0;
    for (const std::uint32_t end : set_ends_) {
        bool found = false;
        for (; k < end && !found; ++k) {
            const Literal& literal = literals_[k];
            const std::string_view s(text_.data() + literal.offset, literal.size);
            found = ignore_case_ ? contains_ignoring_case(text, s)
                                 : (line == nullptr || line->may_contain(literal.key)) &&
                                       text.find(s) != std::string_view::npos;
        }
        if (!found) {
            return false;
        }
        k = end;
    }
    return true;
}

} // namespace quillet::highlight
