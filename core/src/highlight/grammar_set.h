// A set of TextMate grammars read from a bundle made at build time by
// make_grammar_bundle.mjs. The stock set (the grammars the editor colours
// fenced code with) is embedded in the library and loaded once per process
// on first use; it is never changed afterwards, so any thread may read it.
// Patterns are compiled on first use and kept for the life of the set. The
// first line of a large grammar searches for its hundreds of top-level
// patterns, whose compiling takes tens of milliseconds; prepare() compiles
// them ahead, so that a caller that must not wait can leave that to another
// thread. The patterns of regions met later (a class body, a string) are few
// by comparison and compile on first use, as do the rest of the grammar's
// thousands, which most code never searches for.
#pragma once

#include "highlight/regex.h"
#include "highlight/scope_selector.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::highlight {

class GrammarSet;

namespace detail {

inline constexpr std::uint32_t kNone = 0xffffffff;
inline constexpr std::uint32_t kBase = 0xfffffffe; // "$base": the grammar a parse started with

enum class RuleKind : std::uint8_t { container, match, begin_end, begin_while, include };

struct Rule {
    RuleKind kind = RuleKind::container;
    bool end_pattern_last = false;
    std::string_view name;                         // scope names separated by spaces; may hold "$1"
    std::string_view content_name;                 // likewise
    std::unique_ptr<Pattern> first;                // match or begin
    std::unique_ptr<Pattern> second;               // end or while
    std::span<const std::uint32_t> first_captures; // captures or beginCaptures, by group
    std::span<const std::uint32_t> second_captures; // endCaptures or whileCaptures
    std::uint32_t target = kNone;                   // include
    std::span<const std::uint32_t> patterns;
};

// A pattern a scan of the line parser tries, in the order they compete.
struct Candidate {
    const Pattern* pattern = nullptr;
    const Rule* rule = nullptr;
    bool is_end = false;
    bool dynamic = false; // an end pattern made for its frame
    // One compiled form wherever it is tried on a line: no "\G", and no "\A"
    // unless it is the first line (where "\A" holds at first).
    bool stable = false;
    bool uses_a = false;
    bool uses_g = false;

    Candidate(const Pattern* pattern, const Rule* rule, bool is_end);
    Candidate(const Candidate& other);
    Candidate& operator=(const Candidate&) = delete;

    re_pattern_buffer* compiled(bool allow_a, bool allow_g) const {
        if (dynamic) {
            return pattern->compiled(allow_a, allow_g);
        }
        const std::size_t slot = ((uses_a && !allow_a) ? 1 : 0) | ((uses_g && !allow_g) ? 2 : 0);
        re_pattern_buffer* re = forms_[slot].load(std::memory_order_acquire);
        if (re == nullptr) {
            re = pattern->compiled(allow_a, allow_g);
            forms_[slot].store(re, std::memory_order_release);
        }
        return re;
    }

private:
    // The pattern's compiled forms, looked up once: trying a candidate then
    // reads this list rather than each pattern's own memory.
    mutable std::atomic<re_pattern_buffer*> forms_[4] = {};
};

// The rules a frame searches for: includes expanded, in order, each once.
struct Scanner {
    std::vector<const Rule*> rules;
    // The patterns tried inside the frame's rule, in the order they
    // compete: its end pattern (first or last, as the rule has it) and the
    // rules above.
    std::vector<Candidate> candidates;
    // Where the end pattern is in `candidates`; kNoEnd when the rule has none.
    static constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);
    std::size_t end_index = kNoEnd;
    // Numbers the set's scanners from 0, in the order they were made.
    std::size_t id = 0;
};

struct Injection {
    ScopeSelector selector;
    std::uint32_t rule = kNone;
};

} // namespace detail

class Grammar {
public:
    std::string_view name() const { return name_; }
    std::string_view scope_name() const { return scope_name_; }
    std::span<const std::string_view> tokens() const { return tokens_; }
    const GrammarSet& set() const { return *set_; }

    // Internals for the parser.
    std::uint32_t root() const { return root_; }
    std::uint32_t index() const { return index_; }
    std::span<const detail::Injection> injections() const { return injections_; }

private:
    friend class GrammarSet;
    const GrammarSet* set_ = nullptr;
    std::string_view name_;
    std::string_view scope_name_;
    std::vector<std::string_view> tokens_;
    std::uint32_t root_ = detail::kNone;
    std::uint32_t index_ = 0;
    std::vector<detail::Injection> injections_;
};

class GrammarSet {
public:
    // Reads a bundle; `bytes` must outlive the set. Fails on a malformed
    // bundle. Without `speedups` every pattern is searched as written
    // (Pattern) and parses remember no search, which gives the same results
    // more slowly: the reference the speedups are tested against.
    static std::expected<std::unique_ptr<GrammarSet>, std::string>
    from_bundle(std::string_view bytes, bool speedups = true);

    GrammarSet(const GrammarSet&) = delete;
    GrammarSet& operator=(const GrammarSet&) = delete;
    ~GrammarSet();

    // By the grammar's name, exactly ("C++", "Rust").
    const Grammar* find_by_name(std::string_view name) const;
    // By a file extension or short name ("rs", "cpp", "Makefile"), ignoring
    // ASCII case; a grammar's name also serves as a token.
    const Grammar* find_by_token(std::string_view token) const;

    std::span<const Grammar> grammars() const { return grammars_; }

    // Compiles the patterns a parse started with `grammar` searches at its
    // top level (those of other grammars it includes there too, and of its
    // injections), and the end patterns of the regions they begin. Any
    // thread; once per grammar.
    void prepare(const Grammar& grammar) const;
    // True once prepare() has finished for `grammar`.
    bool prepared(const Grammar& grammar) const;
    bool speedups() const { return speedups_; }

    // Internals for the parser.
    const detail::Rule& rule(std::uint32_t index) const { return rules_[index]; }
    std::size_t rule_count() const { return rule_count_; }
    // The rules searched inside `rule` when the parse started with `base`.
    const detail::Scanner& scanner(std::uint32_t rule, const Grammar& base) const;

private:
    GrammarSet() = default;
    void collect(std::uint32_t index, const Grammar& base, std::vector<bool>& seen,
                 std::vector<const detail::Rule*>& out) const;

    bool speedups_ = true;
    // The bundle's words when its bytes were not aligned to read in place.
    std::vector<std::uint32_t> unaligned_words_;
    std::unique_ptr<detail::Rule[]> rules_;
    std::size_t rule_count_ = 0;
    std::vector<Grammar> grammars_;
    std::unordered_map<std::string_view, const Grammar*> by_name_;
    std::unordered_map<std::string, const Grammar*> by_token_;

    // By grammar index.
    std::unique_ptr<std::atomic<bool>[]> prepared_;

    mutable std::shared_mutex scanners_mutex_;
    mutable std::unordered_map<std::uint64_t, std::unique_ptr<detail::Scanner>> scanners_;
};

// The grammars fenced code is coloured with, loaded on first use.
const GrammarSet& stock_grammars();
// The embedded bundle stock_grammars() reads.
std::string_view stock_bundle();

} // namespace quillet::highlight
