// Oniguruma patterns as the grammars use them: compiled on first use, shared
// by every thread, with two anchors TextMate defines per search rather than
// per string. "\A" only holds on a document's first line and "\G" only at the
// anchor (where the last begin or while match ended), so a pattern that uses
// them has up to four compiled variants with the anchor replaced by a
// never-matching group where it must not hold. Every search runs under a
// retry limit: a pattern that backtracks too long counts as not matching.
// A pattern's literal filter (literal_filter.h) tells which searches cannot
// match before they run, and the time its first searches take tells whether
// it is costly enough to be tried position by position near a known match;
// its start filter (start_filter.h) tells which positions need no trying.
#pragma once

#include "highlight/literal_filter.h"
#include "highlight/start_filter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct re_registers;
struct re_pattern_buffer;

namespace quillet::highlight {

// Backtracking steps allowed for one match attempt and for one search.
inline constexpr unsigned long kRetryLimitInMatch = 200'000;
inline constexpr unsigned long kRetryLimitInSearch = 2'000'000;

// Capture group positions of the last match (byte offsets; -1 when unset).
class MatchRegion {
public:
    MatchRegion();
    ~MatchRegion();
    MatchRegion(const MatchRegion&) = delete;
    MatchRegion& operator=(const MatchRegion&) = delete;

    void swap(MatchRegion& other) noexcept { std::swap(region_, other.region_); }
    int count() const;
    int begin(int group) const;
    int end(int group) const;
    re_registers* raw() { return region_; }

private:
    re_registers* region_;
};

class Pattern {
public:
    // `speedups`: keyword guards are rewritten (keyword_lookaround.h) and
    // the search may skip positions no match can start at; off, the pattern
    // is searched exactly as written (for comparisons).
    explicit Pattern(std::string_view source, bool speedups = true);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    std::string_view source() const { return source_; }
    bool uses_g() const { return uses_g_; }
    bool uses_a() const { return uses_a_; }
    bool speedups() const { return speedups_; }
    // True when the pattern refers to groups of another match ("\1").
    bool has_back_references() const;

    // The compiled form for one search; never null (a pattern Oniguruma
    // rejects becomes one that never matches).
    re_pattern_buffer* compiled(bool allow_a, bool allow_g) const {
        const std::size_t slot = ((uses_a_ && !allow_a) ? 1 : 0) | ((uses_g_ && !allow_g) ? 2 : 0);
        if (const Variant* v = variants_[slot].load(std::memory_order_acquire)) {
            return v->re;
        }
        return variant(allow_a, allow_g).re;
    }
    // Compiles every form a search may ask for and reads the literal filter,
    // so that later searches compile nothing.
    void prepare() const;
    // Where matches of `re`, one of this pattern's compiled forms, can start.
    const StartFilter& starts(const re_pattern_buffer* re) const;

    // False when no match can start in `rest`, the line from the search
    // start on; read from the pattern on first use.
    // `line`, when given, describes the whole line `rest` is part of.
    bool may_match(std::string_view rest, const LineBytes* line = nullptr) const;

    // True when trying the pattern at one position costs several times what
    // a call into Oniguruma does, as learnt from the time its first long
    // searches took per position (patterns that may start with an empty
    // match anywhere, so Oniguruma tries all of them at every position).
    // False while it is still learning.
    bool costly() const;
    // The time a search took per position tried, as learnt (0 while learning).
    std::uint64_t nanoseconds_per_position() const;
    bool learning() const {
        return samples_.load(std::memory_order_relaxed) < kLearningSearches &&
               searches_timed_.load(std::memory_order_relaxed) < kLearningMaxSearches;
    }
    void note_search(std::size_t positions, std::uint64_t nanoseconds) const;

private:
    std::string_view source_;
    bool uses_g_ = false;
    bool uses_a_ = false;
    bool speedups_ = true;
    // One compiled form and where its matches can start.
    struct Variant {
        re_pattern_buffer* re = nullptr;
        StartFilter starts;
        ~Variant();
    };
    const Variant& variant(bool allow_a, bool allow_g) const;
    mutable std::atomic<Variant*> variants_[4] = {};
    mutable std::atomic<LiteralFilter*> filter_ = nullptr;
    static constexpr std::uint32_t kLearningSearches = 16;
    static constexpr std::size_t kLearningMinPositions = 8;
    // A pattern whose searches stay short learns nothing from them: it stops
    // timing them after this many (and is never costly).
    static constexpr std::uint32_t kLearningMaxSearches = 256;
    mutable std::atomic<std::uint32_t> samples_ = 0;
    mutable std::atomic<std::uint32_t> searches_timed_ = 0;
    mutable std::atomic<std::uint64_t> sampled_ns_ = 0;
    mutable std::atomic<std::uint64_t> sampled_positions_ = 0;
};

// Searches `line` from byte `from` for the first match of `re`; fills
// `region` and returns the match start, or -1 (also when a retry limit was hit).
int search(re_pattern_buffer* re, std::string_view line, std::size_t from, MatchRegion& region);
// Matches exactly at byte `at`; returns true on a match.
bool match_at(re_pattern_buffer* re, std::string_view line, std::size_t at, MatchRegion& region);

// Patterns compiled by this process so far (each form counts), for tests
// and benchmarks.
std::uint64_t patterns_compiled();

// Escapes text so that it matches itself inside a pattern.
std::string escape_for_pattern(std::string_view text);

} // namespace quillet::highlight
