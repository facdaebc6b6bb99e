#include "index/fuzzy.h"

#include "index/text_props.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace quillet::index::fuzzy {

namespace {

// Stands for "no way to get here". Far enough from zero that no score built
// from real matches, on any text length, comes near it, and far enough from
// the type's minimum that adding bonuses and penalties to it cannot overflow.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min() / 4;

enum class CharType { Empty, HardSep, SoftSep, Number, Upper, Lower };

constexpr CharType classify_char(char32_t c) {
    switch (c) {
    case U'\0':
        return CharType::Empty;
    case U' ':
    case U'/':
    case U'\\':
    case U'|':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
        return CharType::HardSep;
    default:
        break;
    }
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
        (c >= 0x7B && c <= 0x7E)) {
        return CharType::SoftSep;
    }
    if (c >= U'0' && c <= U'9') {
        return CharType::Number;
    }
    if (c >= U'A' && c <= U'Z') {
        return CharType::Upper;
    }
    return CharType::Lower;
}

// Paths are mostly ASCII: its types are looked up, every other character
// is a lower-case letter.
constexpr auto kAsciiTypes = [] {
    std::array<CharType, 0x80> types{};
    for (char32_t c = 0; c < 0x80; ++c) {
        types[c] = classify_char(c);
    }
    return types;
}();

CharType char_type(char32_t c) {
    return c < 0x80 ? kAsciiTypes[c] : CharType::Lower;
}

// The bonus a match earns at a character, from its type and its
// predecessor's.
std::int64_t position_bonus(CharType prev, CharType cur) {
    if (prev == CharType::Empty || prev == CharType::HardSep) {
        return kBonusHead;
    }
    if (prev == CharType::SoftSep) {
        return kBonusBreak;
    }
    if ((prev == CharType::Lower || prev == CharType::Number) && cur == CharType::Upper) {
        return kBonusCamel;
    }
    return 0;
}

void decode_into(std::string_view s, std::u32string& out) {
    out.clear();
    bool ascii = std::all_of(s.begin(), s.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii) {
        out.assign(s.begin(), s.end());
    } else {
        out = text::decode(s);
    }
}

// simple_lower with ASCII done inline: paths are mostly ASCII.
char32_t fold(char32_t c) {
    if (c < 0x80) {
        return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
    }
    return text::simple_lower(c);
}

// Move bits kept per cell for the backtrack.
constexpr std::uint8_t kMFromMatch = 1;
constexpr std::uint8_t kPFromMatch = 2;

} // namespace

Matcher::Matcher(std::string_view pattern) {
    decode_into(pattern, pattern_);
    pattern_folded_.reserve(pattern_.size());
    for (char32_t c : pattern_) {
        pattern_folded_.push_back(text::simple_lower(c));
    }
    if (pattern_folded_.size() <= kOnePassLength) {
        for (std::size_t i = 0; i < pattern_folded_.size(); ++i) {
            if (pattern_folded_[i] < 0x80) {
                ascii_positions_[pattern_folded_[i]] |= std::uint64_t{1} << i;
            }
        }
    }
}

std::optional<std::int64_t> Matcher::score(std::string_view text) {
    if (pattern_.empty()) {
        return 0;
    }
    if (pattern_.size() > kOnePassLength) {
        auto best = fill(text, false);
        if (!best) {
            return std::nullopt;
        }
        return prev_m_[*best];
    }
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii) {
        return ascii_score(text);
    }
    decode_into(text, text_);
    return score_in_one_pass([&](std::size_t k) { return text_[k]; }, text_.size());
}

std::optional<std::int64_t> Matcher::ascii_score(std::string_view text) {
    if (pattern_.empty() || pattern_.size() > kOnePassLength) {
        return score(text);
    }
    return score_in_one_pass(
        [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); },
        text.size());
}

// The score rows of fill, kept only where the text holds a pattern
// character. Row i matched at k scores kMatch (less the case penalty) plus
// the larger of: the row before matched at k - 1, plus the bonus at k and
// at least kBonusConsecutive; and the row before matched at some j < k - 1,
// plus the bonus at k less the gap of k - j - 1 characters (kGapStart and
// kGapExtension each). The first row starts from the free skip of -1. The
// best gap start for row i is the largest M(j) + j so far, so each place
// costs only its pattern positions.
template <class CharAt>
std::optional<std::int64_t> Matcher::score_in_one_pass(CharAt char_at, std::size_t n) {
    const std::size_t m = pattern_folded_.size();
    const std::size_t last = m - 1;
    std::int64_t best = kNone;
    // Rows matched at the previous place, as bits, and their scores there.
    std::uint64_t prev_at = 0;
    std::fill_n(gap_from_.begin(), m, kNone);
    // Nothing before the first place of the first pattern character counts.
    std::size_t from = 0;
    while (from < n && (positions_of(fold(char_at(from))) & 1) == 0) {
        ++from;
    }
    CharType prev = from == 0 ? CharType::Empty : char_type(char_at(from - 1));
    for (std::size_t k = from; k < n; ++k) {
        const char32_t c = char_at(k);
        const CharType cur = char_type(c);
        const std::uint64_t at = positions_of(fold(c));
        const auto here = static_cast<std::int64_t>(k);
        if (at != 0) {
            std::int64_t bonus = position_bonus(prev, cur);
            if (k == 0) {
                bonus *= kBonusFirstCharMultiplier;
            }
            const std::int64_t after_run = std::max(bonus, kBonusConsecutive);
            // kGapStart + kGapExtension for the first skipped character, one
            // kGapExtension for each further.
            const std::int64_t after_gap = bonus + kGapStart + kGapExtension * (here - 1);
            for (std::uint64_t bits = at; bits != 0; bits &= bits - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(bits));
                std::int64_t from;
                if (i == 0) {
                    from = -1 + bonus;
                } else {
                    from = gap_from_[i - 1] + after_gap;
                    if ((prev_at >> (i - 1) & 1) != 0) {
                        from = std::max(from, matched_[i - 1] + after_run);
                    }
                }
                next_[i] = from + kMatch + (c != pattern_[i] ? kPenaltyCaseMismatch : 0);
            }
            if ((at >> last & 1) != 0) {
                best = std::max(best, next_[last]);
            }
        }
        // The matches at k - 1 become gap starts for the place after k.
        for (std::uint64_t bits = prev_at; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(bits));
            gap_from_[i] = std::max(gap_from_[i], matched_[i] + here - 1);
        }
        for (std::uint64_t bits = at; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(bits));
            matched_[i] = next_[i];
        }
        prev_at = at;
        prev = cur;
    }
    // Far below any real score: no way to match every pattern character.
    if (best < kNone / 2) {
        return std::nullopt;
    }
    return best;
}

std::uint64_t Matcher::positions_of(char32_t folded) const {
    if (folded < 0x80) {
        return ascii_positions_[folded];
    }
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < pattern_folded_.size(); ++i) {
        if (pattern_folded_[i] == folded) {
            at |= std::uint64_t{1} << i;
        }
    }
    return at;
}

std::int64_t Matcher::ascii_limit() const {
    const std::size_t m = pattern_folded_.size();
    if (m == 0) {
        return 0;
    }
    constexpr std::int64_t best_bonus =
        std::max({kBonusHead, kBonusBreak, kBonusCamel, std::int64_t{0}});
    // The ASCII characters that fold to a pattern character: the character
    // itself and, for a letter, its upper case.
    auto foldings = [](char32_t folded) {
        std::array<char32_t, 2> chars{folded, folded};
        if (folded >= U'a' && folded <= U'z') {
            chars[1] = folded - U'a' + U'A';
        }
        return chars;
    };
    std::int64_t limit = -1 + kMatch + best_bonus * kBonusFirstCharMultiplier;
    for (std::size_t i = 1; i < m; ++i) {
        // After a gap, the best bonus; in a run, the bonus the two
        // characters allow, at least kBonusConsecutive.
        std::int64_t best = kMatch + best_bonus + kGapStart + kGapExtension;
        for (char32_t before : foldings(pattern_folded_[i - 1])) {
            for (char32_t c : foldings(pattern_folded_[i])) {
                const std::int64_t run =
                    kMatch + (c != pattern_[i] ? kPenaltyCaseMismatch : 0) +
                    std::max(position_bonus(char_type(before), char_type(c)), kBonusConsecutive);
                best = std::max(best, run);
            }
        }
        limit += best;
    }
    return limit;
}

std::int64_t Matcher::ascii_limit_past_start() const {
    if (pattern_folded_.empty()) {
        return 0;
    }
    return ascii_limit() - std::max({kBonusHead, kBonusBreak, kBonusCamel, std::int64_t{0}}) *
                               (kBonusFirstCharMultiplier - 1);
}

std::optional<Match> Matcher::match(std::string_view text) {
    if (pattern_.empty()) {
        return Match{};
    }
    auto best = fill(text, true);
    if (!best) {
        return std::nullopt;
    }
    return backtrack(*best);
}

std::optional<std::size_t> Matcher::fill(std::string_view text, bool record_moves) {
    const std::size_t m = pattern_.size();
    decode_into(text, text_);
    const std::size_t n = text_.size();
    if (n < m) {
        return std::nullopt;
    }

    // Leftmost place each pattern character can match; the pattern must
    // occur in order at all before any scoring is worth doing.
    folded_.resize(n);
    first_.resize(m);
    std::size_t j = 0;
    for (std::size_t i = 0; i < m; ++i) {
        while (j < n) {
            folded_[j] = fold(text_[j]);
            if (folded_[j] == pattern_folded_[i]) {
                break;
            }
            ++j;
        }
        if (j == n) {
            return std::nullopt;
        }
        first_[i] = j++;
    }
    for (std::size_t k = j; k < n; ++k) {
        folded_[k] = fold(text_[k]);
    }

    bonus_.resize(n);
    CharType prev = CharType::Empty;
    for (std::size_t k = 0; k < n; ++k) {
        CharType cur = char_type(text_[k]);
        bonus_[k] = position_bonus(prev, cur);
        prev = cur;
    }
    bonus_[0] *= kBonusFirstCharMultiplier;

    // Two score rows (M: the row's pattern character matched at this column;
    // P: it matched earlier and the text has been skipped since) and, for
    // the backtrack, which choice made each cell.
    const std::size_t width = n + 1;
    prev_m_.assign(width, kNone);
    prev_p_.assign(width, -1); // leading text is skipped for free
    cur_m_.resize(width);
    cur_p_.resize(width);
    if (record_moves) {
        moves_.assign((m + 1) * width, 0);
    }

    for (std::size_t i = 1; i <= m; ++i) {
        const std::size_t start = first_[i - 1];
        std::uint8_t* moves = record_moves ? moves_.data() + i * width : nullptr;
        std::fill(cur_m_.begin(), cur_m_.begin() + static_cast<std::ptrdiff_t>(start + 1), kNone);
        std::fill(cur_p_.begin(), cur_p_.begin() + static_cast<std::ptrdiff_t>(start + 1), kNone);
        const char32_t want = pattern_folded_[i - 1];
        const char32_t want_exact = pattern_[i - 1];
        for (std::size_t k = start; k < n; ++k) {
            const std::size_t col = k + 1;
            std::uint8_t move = 0;
            if (folded_[k] == want) {
                std::int64_t score = kMatch + (text_[k] != want_exact ? kPenaltyCaseMismatch : 0);
                std::int64_t from_match = prev_m_[k] + std::max(bonus_[k], kBonusConsecutive);
                std::int64_t from_skip = prev_p_[k] + bonus_[k];
                if (from_match >= from_skip) {
                    cur_m_[col] = from_match + score;
                    move |= kMFromMatch;
                } else {
                    cur_m_[col] = from_skip + score;
                }
            } else {
                cur_m_[col] = kNone;
            }
            std::int64_t gap_open = cur_m_[k] + kGapStart + kGapExtension;
            std::int64_t gap_extend = cur_p_[k] + kGapExtension;
            if (gap_open >= gap_extend) {
                cur_p_[col] = gap_open;
                move |= kPFromMatch;
            } else {
                cur_p_[col] = gap_extend;
            }
            if (moves != nullptr) {
                moves[col] = move;
            }
        }
        std::swap(prev_m_, cur_m_);
        std::swap(prev_p_, cur_p_);
    }

    // Best end of the last row; the rightmost of equal scores.
    std::size_t best_col = first_[m - 1] + 1;
    for (std::size_t col = best_col + 1; col <= n; ++col) {
        if (prev_m_[col] >= prev_m_[best_col]) {
            best_col = col;
        }
    }

    return best_col;
}

Match Matcher::backtrack(std::size_t best_col) const {
    const std::size_t m = pattern_.size();
    const std::size_t width = text_.size() + 1;
    Match result;
    result.score = prev_m_[best_col];
    result.indices.reserve(m);
    std::size_t i = m;
    std::size_t col = best_col;
    bool in_m = true;
    while (i > 0 && col > first_[0]) {
        std::uint8_t move = moves_[i * width + col];
        bool next_in_m;
        if (in_m) {
            result.indices.push_back(col - 1);
            next_in_m = (move & kMFromMatch) != 0;
            --i;
        } else {
            next_in_m = (move & kPFromMatch) != 0;
        }
        --col;
        in_m = next_in_m;
    }
    std::reverse(result.indices.begin(), result.indices.end());
    return result;
}

std::optional<Match> match(std::string_view pattern, std::string_view text) {
    return Matcher(pattern).match(text);
}

} // namespace quillet::index::fuzzy

namespace quillet::index::quick_open {

bool is_empty_query(std::string_view query) {
    return text::trim_white_space(query).empty();
}

std::vector<MatchRange> utf16_match_ranges(std::string_view text,
                                           std::span<const std::size_t> char_indices) {
    std::vector<MatchRange> ranges;
    if (char_indices.empty()) {
        return ranges;
    }
    // offsets[k]: UTF-16 units before character k; the last entry is the
    // total length.
    std::u32string chars = text::decode(text);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(chars.size() + 1);
    std::uint64_t units = 0;
    for (char32_t c : chars) {
        offsets.push_back(units);
        units += c > 0xFFFF ? 2 : 1;
    }
    offsets.push_back(units);
    auto offset_of = [&](std::size_t k) -> std::uint32_t {
        std::uint64_t v = k < offsets.size() ? offsets[k] : units;
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
    };

    std::size_t run_start = char_indices[0];
    std::size_t run_end = char_indices[0];
    for (std::size_t k = 1; k < char_indices.size(); ++k) {
        std::size_t idx = char_indices[k];
        if (run_end != std::numeric_limits<std::size_t>::max() && idx == run_end + 1) {
            run_end = idx;
            continue;
        }
        ranges.push_back({offset_of(run_start), offset_of(run_end + 1)});
        run_start = run_end = idx;
    }
    std::size_t past = run_end == std::numeric_limits<std::size_t>::max() ? run_end : run_end + 1;
    ranges.push_back({offset_of(run_start), offset_of(past)});
    return ranges;
}

std::vector<FuzzyHit> fuzzy_rank(std::span<const FuzzyItem> items, std::string_view query) {
    std::vector<FuzzyHit> hits;
    if (is_empty_query(query)) {
        hits.reserve(items.size());
        for (const FuzzyItem& item : items) {
            hits.push_back({item.id, 0, {}});
        }
        std::stable_sort(hits.begin(), hits.end(),
                         [](const FuzzyHit& a, const FuzzyHit& b) { return a.id < b.id; });
        return hits;
    }
    fuzzy::Matcher matcher(query);
    for (const FuzzyItem& item : items) {
        auto found = matcher.match(item.text);
        if (!found) {
            continue;
        }
        hits.push_back({item.id, found->score, utf16_match_ranges(item.text, found->indices)});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const FuzzyHit& a, const FuzzyHit& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return a.id < b.id;
    });
    return hits;
}

} // namespace quillet::index::quick_open
