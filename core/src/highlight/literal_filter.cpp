#include "highlight/literal_filter.h"

#include "highlight/pattern_walk.h"

#include <algorithm>
#include <optional>
#include <span>

namespace quillet::highlight {

namespace {

using Strings = std::vector<std::string>; // sorted, without duplicates

// Sets of alternatives grow by cross products; past these sizes a set is no
// longer worth its lookups and the reader stops extending it.
constexpr std::size_t kMaxExact = 32;
constexpr std::size_t kMaxAlternatives = 64;
constexpr std::size_t kMaxFilterSets = 4;

// What a piece of pattern is known to consume.
struct Info {
    // When set, every match of the piece consumes exactly one of `exact`.
    bool exact_known = false;
    Strings exact;
    // Each entry: every match contains (in consumed text or a lookahead)
    // one of its strings.
    std::vector<Strings> required;
};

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

// Drops each string that holds another of the set: a text that holds it
// holds the shorter one too, so the set asks the same with fewer lookups.
void drop_redundant(Strings& strings) {
    std::sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) {
        return a.size() < b.size() || (a.size() == b.size() && a < b);
    });
    Strings kept;
    for (auto& s : strings) {
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const auto& k) { return s.find(k) != std::string::npos; })) {
            kept.push_back(std::move(s));
        }
    }
    strings = std::move(kept);
    normalise(strings);
}

void add_required(std::vector<Strings>& required, Strings strings) {
    if (useful(strings)) {
        drop_redundant(strings);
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

// What the literal filter learns from each piece of a pattern (the visitor
// of pattern_syntax::Walk).
class Literals {
public:
    using Piece = Info;
    struct Class {
        Strings chars;
        bool plain = true; // only ASCII punctuation, letters and digits
    };

    // True when some part of the pattern ignores case.
    bool ignores_case() const { return ignore_case_; }

    Info unknown() { return {}; }
    Info empty() { return {true, {""}, {}}; }
    Info never() { return empty(); }
    Info literal(std::string_view c) { return {true, {std::string(c)}, {}}; }
    Info dot() { return unknown(); }
    Info line_start() { return empty(); }
    Info line_end() { return empty(); }
    Info coded_char() { return unknown(); }

    std::optional<Info> escape(char e) {
        switch (e) {
        case 'b':
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'K':
            return empty();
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
            return unknown();
        default:
            return std::nullopt;
        }
    }

    Info lookahead(Info ahead) {
        Info out = empty();
        out.required = std::move(ahead.required);
        if (ahead.exact_known) {
            add_required(out.required, std::move(ahead.exact));
        }
        return out;
    }
    Info negative_lookahead(Info) { return empty(); }
    Info lookbehind(Info, bool) { return empty(); }

    // Extended parts are beyond this reader; "m" (dot matches a line break)
    // and switching off are harmless. Case-insensitive parts make the whole
    // filter case-insensitive (weaker, never wrong).
    bool options(std::string_view letters) {
        bool on = true;
        for (const char option : letters) {
            if (option == '-') {
                on = false;
            } else if (on && option == 'i') {
                ignore_case_ = true;
            } else if (!(option == 'm' || (!on && (option == 'i' || option == 'x')))) {
                return false;
            }
        }
        return true;
    }

    Info sequence(std::vector<Info>& pieces) {
        Info out;
        Strings run{""};
        bool whole_exact = true;
        for (Info& piece : pieces) {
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

    Info alternation(std::vector<Info>& alternatives) {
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
        if (useful(any)) {
            drop_redundant(any);
        }
        if (any.size() <= kMaxAlternatives) {
            add_required(out.required, std::move(any));
        }
        return out;
    }

    // A lazy "?" counts as one more "?", a possessive "+" as one more "+".
    Info repeat(Info atom, std::span<const pattern_syntax::Quantifier> quantifiers) {
        bool optional = false;
        bool several = false;
        for (const auto& q : quantifiers) {
            optional = optional || q.min == 0 || q.modifier == '?';
            several = several || q.max != 1 || q.modifier == '+';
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

    // A class of a few plain characters becomes their exact set; anything
    // else is some character.
    Class class_open(bool negated) { return {{}, !negated}; }
    bool class_member(Class& cls, pattern_syntax::ClassMember m) {
        const char c = m.text.front();
        const bool letter_or_digit = pattern_syntax::is_letter(c) || (c >= '0' && c <= '9');
        const bool special = m.escaped ? letter_or_digit : c == '-' || c == '&';
        if (special || static_cast<unsigned char>(c) >= 0x80) {
            cls.plain = false;
        } else {
            cls.chars.emplace_back(1, c);
        }
        return true;
    }
    bool class_range(Class& cls, pattern_syntax::ClassMember, pattern_syntax::ClassMember) {
        cls.plain = false;
        return true;
    }
    void class_set(Class& cls) { cls.plain = false; }
    Info class_close(Class& cls) {
        if (cls.plain && !cls.chars.empty() && cls.chars.size() <= 8) {
            normalise(cls.chars);
            return {true, std::move(cls.chars), {}};
        }
        return unknown();
    }

private:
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
    Literals reader;
    auto info = pattern_syntax::Walk(pattern, reader).read();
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
