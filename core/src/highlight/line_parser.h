// The line parser's parts: the frames a parse state keeps open, the
// patterns a step tries, what this line's searches found, and the parser
// that turns one line into scope operations (line_parser.cpp).
#pragma once

#include "highlight/parse_state.h"
#include "highlight/start_filter.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::highlight {

// An end or while pattern with the begin match's captured text put in for
// its back-references; owned by the frame it ends.
struct OwnedPattern {
    OwnedPattern(std::string text, bool speedups)
        : source(std::move(text)), pattern(source, speedups) {}
    std::string source;
    Pattern pattern;
};

struct Group {
    int begin = -1;
    int end = -1;
};

// A capture whose scopes close at `end`, back to `depth` open scopes.
struct OpenCapture {
    int end = 0;
    std::size_t depth = 0;
};

// Captured text is parsed again at most this deep: a capture whose patterns
// match the same text again would otherwise recurse without end.
inline constexpr int kMaxCaptureNesting = 16;

using detail::Candidate;

// What searches found on the current line, by pattern: the first match from
// `from` starts at `start`; -1 when none starts in [from, limit]. Entries of
// earlier lines are told apart by their generation, so nothing is cleared
// per line.
class SearchCache {
public:
    static constexpr int kNoLimit = std::numeric_limits<int>::max();

    struct Entry {
        const void* key = nullptr;
        std::uint32_t generation = 0;
        int from = 0;
        int start = -1;
        int limit = kNoLimit;
        // The groups of the match at `start`, when kept.
        const MatchRegion* groups = nullptr;
    };

    // Scratch of the line parser, reused from token to token. Groups and
    // open captures have one buffer per level of captured text parsed again;
    // all levels exist from the start, as outer levels hold on to theirs.
    std::vector<std::vector<Group>> groups;
    std::vector<std::vector<OpenCapture>> captures;
    // The groups of the last match tried, and of the best match of a scan.
    MatchRegion region;
    MatchRegion best_region;

    SearchCache()
        : groups(kMaxCaptureNesting + 1), captures(kMaxCaptureNesting + 1), entries_(kInitialSize) {
    }

    // The bytes of the line being parsed, read on first use.
    const LineBytes& line_bytes(std::string_view line) {
        if (line_bytes_generation_ != generation_) {
            line_bytes_.read(line);
            line_bytes_generation_ = generation_;
        }
        return line_bytes_;
    }

    // Keeps the groups `region` holds for the rest of the line, so that a
    // remembered match that wins later needs no matching again; `region`
    // gets a spare one in exchange. Null once a line has kept very many.
    const MatchRegion* keep(MatchRegion& region) {
        if (kept_used_ == kept_.size()) {
            if (kept_.size() >= kMaxKept) {
                return nullptr;
            }
            kept_.push_back(std::make_unique<MatchRegion>());
        }
        MatchRegion& kept = *kept_[kept_used_++];
        kept.swap(region);
        return &kept;
    }

    void next_line() {
        kept_used_ = 0;
        if (++generation_ == 0) { // wrapped: forget everything
            std::fill(entries_.begin(), entries_.end(), Entry{});
            locals_.clear();
            generation_ = 1;
        }
        used_ = 0;
    }

    // What one scanner's candidates found on this line, by their place in
    // its list: copies of their entries, found without hashing, and which
    // of them may still match from `pos` on (a candidate with no match from
    // some position has none after it either).
    struct Local {
        std::uint32_t generation = 0;
        int pos = 0;
        std::vector<Entry> entries;
        std::vector<std::uint32_t> live; // in order
    };
    Local& local(const detail::Scanner& scanner, std::size_t count, int pos) {
        if (locals_.size() <= scanner.id) {
            locals_.resize(scanner.id + 1);
        }
        Local& local = locals_[scanner.id];
        if (local.entries.size() < count) {
            local.entries.resize(count);
        }
        // Captured text parsed again may step back to an earlier position.
        if (local.generation != generation_ || pos < local.pos) {
            local.generation = generation_;
            local.pos = pos;
            local.live.resize(count);
            std::iota(local.live.begin(), local.live.end(), 0u);
        }
        return local;
    }
    // Every candidate of a list of `count`, in order.
    std::span<std::uint32_t> every(std::size_t count) {
        if (every_.size() < count) {
            every_.resize(count);
            std::iota(every_.begin(), every_.end(), 0u);
        }
        return std::span(every_).first(count);
    }
    std::uint32_t generation() const { return generation_; }

    // The entry for `key` on this line; a fresh one (key unset) when absent.
    Entry& slot(const void* key) {
        if ((used_ + 1) * 2 > entries_.size()) {
            grow();
        }
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Entry& e = entries_[i];
            if (e.generation != generation_) {
                ++used_;
                e = Entry{nullptr, generation_, 0, -1, kNoLimit};
                return e;
            }
            if (e.key == key || e.key == nullptr) {
                return e;
            }
        }
    }

private:
    static constexpr std::size_t kInitialSize = 256;
    static constexpr std::size_t kMaxKept = 4096;
    static std::size_t hash(const void* key) {
        auto v = reinterpret_cast<std::uintptr_t>(key);
        v ^= v >> 17;
        v *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(v >> 20);
    }
    void grow() {
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        used_ = 0;
        for (const Entry& e : old) {
            if (e.generation == generation_ && e.key != nullptr) {
                slot(e.key) = e;
            }
        }
    }

    std::vector<Entry> entries_;
    std::vector<Local> locals_; // by scanner id
    std::vector<std::unique_ptr<MatchRegion>> kept_;
    std::size_t kept_used_ = 0;
    std::vector<std::uint32_t> every_;
    LineBytes line_bytes_;
    std::uint32_t line_bytes_generation_ = 0;
    std::uint32_t generation_ = 1;
    std::size_t used_ = 0;
};

struct ParseState::Frame {
    std::uint32_t rule = detail::kNone;
    int enter_pos = -1;
    int anchor_pos = -1; // the anchor before this frame was opened
    bool captured_eol = false;
    std::shared_ptr<OwnedPattern> end_pattern;
    mutable const detail::Scanner* scanner = nullptr; // looked up on first use
    std::size_t name_depth = 0;                       // open scopes before the frame's name
    std::size_t content_depth = 0;                    // open scopes before its content name
};

class LineParser {
public:
    // Without `ops`, only the state is carried on: what matches and captures
    // open and close again within the line is not followed.
    LineParser(ParseState& state, SearchCache& cache, std::vector<ScopeOp>* ops,
               std::size_t line_size)
        : st_(state), cache_(cache), set_(state.grammar_->set()), base_(*state.grammar_), ops_(ops),
          line_size_(line_size) {}

    void run(std::string_view line);

private:
    using Frame = ParseState::Frame;

    struct Found {
        int start = -1;
        const detail::Rule* rule = nullptr;
        bool is_end = false;
        re_pattern_buffer* re = nullptr;
        // An injection's groups, copied at once. Otherwise the groups are in
        // `region` when known, or the match is matched again at its start.
        const MatchRegion* region = nullptr;
        std::vector<Group> groups;
    };

    std::uint32_t index_of(const detail::Rule& rule) const;

    void emit(std::size_t pos, ScopeOpKind kind, std::string_view scope);

    void push_scope(std::size_t pos, std::string_view scope);

    void pop_to(std::size_t pos, std::size_t depth);

    // "$1", "${1:/downcase}" and "${1:/upcase}" in a scope name stand for
    // captured text.
    std::string_view substitute(std::string_view name, std::string_view line,
                                std::span<const Group> groups);

    void push_name(std::size_t pos, std::string_view name, std::string_view line,
                   std::span<const Group> groups);

    std::shared_ptr<OwnedPattern> resolve_back_references(std::string_view source, bool speedups,
                                                          std::string_view line,
                                                          std::span<const Group> groups);

    static void fill_groups(const MatchRegion& region, std::vector<Group>& groups);

    std::vector<Group> groups_of(const MatchRegion& region) const;

    // The first match of `pattern` (compiled as `re`) from `pos`: its start,
    // or -1 when none starts at or before `last` (a later start may come
    // back too). A pattern that does not depend on where the search starts
    // is searched once for as long as its last result still holds on this
    // line. With a near `last`, the positions up to it are tried one by one.
    // `g_active`: `re` holds a "\G", which anchors at the search start.
    // `local`, when given, gets a copy of the entry that remembers the result.
    int find(const Pattern& pattern, re_pattern_buffer* re, bool g_active, bool cacheable,
             std::string_view line, int pos, int last = SearchCache::kNoLimit,
             SearchCache::Entry* local = nullptr);

    // True when trying `pattern` at each position from `from` to `to` where
    // a match may start costs less than one search from `from`, which tries
    // every position on its way.
    static bool stepwise_pays(const Pattern& pattern, const StartFilter& starts,
                              std::string_view line, int from, int to);

    // What this line's searches already tell of `re` from `pos`: the first
    // match's start, or nothing.
    // Sets groups_ as find() does.
    std::optional<int> known_start(re_pattern_buffer* re, std::string_view line, int pos,
                                   const SearchCache::Entry* local);

    // The first match of `pattern` (compiled as `re`) starting after `pos`, or -1.
    int find_after(const Pattern& pattern, re_pattern_buffer* re, std::string_view line, int pos);

    // Whether a remembered search result still answers a search from `pos`
    // that only needs matches starting up to `last`.
    static bool still_holds(const SearchCache::Entry& entry, int pos, int last);

    // The earliest start a candidate must beat: before the best so far, or
    // at it for a candidate earlier in the list (which wins a tie).
    static int search_limit(const Found& best, std::size_t index, std::size_t best_index);

    // The next match on the line for the frame on top: the earliest among
    // its rule's candidates (phase one), then the injections (phase two).
    Found scan(std::string_view line, int pos, int anchor, bool first, const Frame& top);

    // Makes candidate `index`'s match at `start` the best when it starts
    // before the best so far, or at it and earlier in the list.
    // `groups`: where the match's groups are (null when unknown).
    void offer_match(Found& best, std::size_t& best_index, std::size_t index, int start,
                     const Candidate& c, re_pattern_buffer* re, const MatchRegion* groups);

    Found scan_candidates(const detail::Scanner& scanner, std::string_view line, int pos,
                          bool first, bool allow_g, const Frame& top);

    // Injections of the grammar the parse started with, where their selector
    // matches the open scopes: they win over `best` when they start earlier,
    // and on a tie too when marked "L:".
    void offer_injections(Found& best, std::string_view line, int pos, bool first, bool allow_g);

    void handle_captures(std::string_view line, std::span<const std::uint32_t> captures,
                         std::span<const Group> groups, bool first);

    void check_while(std::string_view line, int& pos, int& anchor, bool& first);

    void tokenize(std::string_view line, int pos, int anchor, bool first);

    ParseState& st_;
    SearchCache& cache_;
    const GrammarSet& set_;
    const Grammar& base_;
    std::vector<ScopeOp>* ops_;
    std::size_t last_pos_ = 0;
    // Where the groups of the match the last find() returned are: the
    // cache's scratch region after a search, a kept region, or null when a
    // remembered match has to be matched again for them.
    const MatchRegion* groups_ = nullptr;
    int nesting_ = 0; // captured text being parsed again inside captured text
    // Nested parses of captured text see a shorter line; only searches of the
    // whole line are remembered (and none without the set's speedups, so
    // that a parse without them serves as the reference).
    std::size_t line_size_;
    bool remember_ = set_.speedups();
    // The bytes of the whole line: every text the parser searches lies in it.
    std::string_view whole_line_;
    const LineBytes& bytes() { return cache_.line_bytes(whole_line_); }
    bool remembered(std::string_view line) const { return remember_ && line.size() == line_size_; }
};

} // namespace quillet::highlight
