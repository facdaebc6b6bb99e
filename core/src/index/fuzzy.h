// Fuzzy matching of a typed pattern against labels (paths, commands): the
// Skim-style (version 2) scoring, case-insensitive, and the ranking of a list
// of items by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::fuzzy {

// Score settings. A matched character earns kMatch; a gap costs kGapStart for
// its first skipped character and kGapExtension for each further one; a match
// earns the bonus of where it sits in the text (start of a word after a hard
// separator, after a soft separator, a camel-case hump), the first character
// of the text doubles its bonus, and a run of matches earns at least
// kBonusConsecutive per character.
inline constexpr std::int64_t kMatch = 16;
inline constexpr std::int64_t kGapStart = -3;
inline constexpr std::int64_t kGapExtension = -1;
inline constexpr std::int64_t kBonusFirstCharMultiplier = 2;
inline constexpr std::int64_t kBonusHead = 8;
inline constexpr std::int64_t kBonusBreak = 7;
inline constexpr std::int64_t kBonusCamel = 6;
inline constexpr std::int64_t kBonusConsecutive = 4;
inline constexpr std::int64_t kPenaltyCaseMismatch = -2;

struct Match {
    std::int64_t score = 0;
    // Indices of the matched characters (Unicode scalar values) of the text,
    // ascending, one per pattern character.
    std::vector<std::size_t> indices;
    bool operator==(const Match&) const = default;
};

// Scores one pattern against many texts. Letters match regardless of case (a
// differing case costs kPenaltyCaseMismatch). Each call of `match` is
// independent of the ones before it; the object only keeps scratch space.
class Matcher {
public:
    // The longest pattern scored in one pass (see score).
    static constexpr std::size_t kOnePassLength = 64;

    explicit Matcher(std::string_view pattern);

    // None when the pattern's characters do not occur in order in `text`.
    // An empty pattern matches everything with score 0 and no indices.
    std::optional<Match> match(std::string_view text);

    // The score of `match` alone, without working out the positions: one
    // pass over the text for patterns of up to kOnePassLength characters.
    std::optional<std::int64_t> score(std::string_view text);
    // The same for a text known to be all ASCII.
    std::optional<std::int64_t> ascii_score(std::string_view text);

    // A score that `score(text)` never exceeds for an all-ASCII text: every
    // pattern character at the best place the pattern allows. Once the worst
    // kept hit has it, no further text needs a look.
    std::int64_t ascii_limit() const;
    // The same for a text whose first character is not the pattern's first
    // (folded): the doubled bonus of the text's first place is out of reach.
    std::int64_t ascii_limit_past_start() const;

private:
    // Fills the score rows for `text`; the column of the best end in the
    // last row, or none without a match.
    std::optional<std::size_t> fill(std::string_view text, bool record_moves);
    Match backtrack(std::size_t best_col) const;
    template <class CharAt>
    std::optional<std::int64_t> score_in_one_pass(CharAt char_at, std::size_t n);
    // The pattern positions of a folded character, as bits.
    std::uint64_t positions_of(char32_t folded) const;

    std::u32string pattern_;
    std::u32string pattern_folded_;
    std::u32string text_;
    std::u32string folded_;
    std::vector<std::size_t> first_;
    std::vector<std::int64_t> bonus_;
    std::vector<std::int64_t> prev_m_, prev_p_, cur_m_, cur_p_;
    std::vector<std::uint8_t> moves_;
    // For score: the pattern positions of each folded ASCII character, as
    // bits, and per pattern position its score matched at the previous
    // place and at this one, and the best start of a gap after it.
    std::array<std::uint64_t, 0x80> ascii_positions_{};
    std::array<std::int64_t, kOnePassLength> matched_{};
    std::array<std::int64_t, kOnePassLength> next_{};
    std::array<std::int64_t, kOnePassLength> gap_from_{};
};

// One-off form of Matcher::match.
std::optional<Match> match(std::string_view pattern, std::string_view text);

} // namespace quillet::index::fuzzy

namespace quillet::index::quick_open {

// A UTF-16 range [start, end) into a label.
struct MatchRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const MatchRange&) const = default;
};

struct FuzzyItem {
    std::string id;
    std::string text;
};

struct FuzzyHit {
    std::string id;
    std::int64_t score = 0;
    std::vector<MatchRange> match_ranges;
    bool operator==(const FuzzyHit&) const = default;
};

// True when the query holds nothing but Unicode white space: such a query
// lists instead of matching. Any other query is matched exactly as given.
bool is_empty_query(std::string_view query);

// The UTF-16 ranges covered by the matched character indices of `text`:
// runs of consecutive indices merge into one range, so ranges are ascending
// and never touch. An index past the end stands for the end of the text.
std::vector<MatchRange> utf16_match_ranges(std::string_view text,
                                           std::span<const std::size_t> char_indices);

// Items whose text matches the query, best score first, equal scores by id
// (byte order). An empty query returns every item with score 0, by id.
std::vector<FuzzyHit> fuzzy_rank(std::span<const FuzzyItem> items, std::string_view query);

} // namespace quillet::index::quick_open
