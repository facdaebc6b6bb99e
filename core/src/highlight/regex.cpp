/*
 * Compiles TextMate patterns with Oniguruma on demand and runs them against a line of text. A
 * compiled form, like the literal filter, is built by whichever thread needs it first and
 * published through an atomic pointer, so readers take no lock. Compilation is a chain of
 * fallbacks that ends in a pattern matching nothing. Library setup happens inside compilation, so
 * a form exists only once Oniguruma is ready. Timings reported by callers add up in relaxed
 * counters, from which the cost per position is worked out.
 */
#include "highlight/regex.h"

#include "highlight/keyword_lookaround.h"
#include "highlight/pattern_rewrite.h"

#include <algorithm>
#include <mutex>
#include <oniguruma.h>

namespace quillet::highlight {

namespace {

// Threads that arrive during the first call wait in call_once until it is done, so none can
// compile with a half-initialized library.
void init_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
        register_keyword_callout();
    });
}

// One match parameter block per thread carries the retry limits, so the
// limits hold without touching Oniguruma's process-wide settings.
OnigMatchParam* match_param() {
    struct Holder {
        OnigMatchParam* param = onig_new_match_param();
        Holder() {
            onig_initialize_match_param(param);
            onig_set_retry_limit_in_match_of_match_param(param, kRetryLimitInMatch);
            onig_set_retry_limit_in_search_of_match_param(param, kRetryLimitInSearch);
        }
        ~Holder() { onig_free_match_param(param); }
    };
    // Built on a thread's first search and freed when that thread ends, so searches on different
    // threads never share a block.
    thread_local Holder holder;
    return holder.param;
}

// Scans for "\A" or "\G" outside escapes of other characters.
bool uses_escape(std::string_view source, char letter) {
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\') {
            if (source[i + 1] == letter) {
                return true;
            }
            // Skips the escaped character, so that in two backslashes followed by "A" the second
            // backslash does not start an anchor of its own.
            ++i;
        }
    }
    return false;
}

// Copies the pattern escape by escape, so an anchor letter after an escaped backslash stays as it
// is. Each replacement turns two bytes into four; the 8 spare bytes cover four of them before the
// string has to grow. A lone backslash at the very end is copied unchanged.
std::string disable_anchors(std::string_view source, bool disable_a, bool disable_g) {
    std::string out;
    out.reserve(source.size() + 8);
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
            const char next = source[i + 1];
            if ((next == 'A' && disable_a) || (next == 'G' && disable_g)) {
                out += "(?!)";
            } else {
                out += source[i];
                out += next;
            }
            ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

// Counts attempts, not successes: a rejected rewrite and the compile of the original that follows
// add two.
std::atomic<std::uint64_t> compiled_count{0};

regex_t* try_compile(std::string_view source) {
    compiled_count.fetch_add(1, std::memory_order_relaxed);
    regex_t* re = nullptr;
    OnigErrorInfo info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(source.data());
    // With this option plain groups capture even when the pattern also has named groups, so group
    // numbers stay as written.
    const int rc = onig_new(&re, begin, begin + source.size(), ONIG_OPTION_CAPTURE_GROUP,
                            ONIG_ENCODING_UTF8, ONIG_SYNTAX_ONIGURUMA, &info);
    return rc == ONIG_NORMAL ? re : nullptr;
}

// Tries the rewrite, then the source, then a group that never matches. The caller owns the result
// and frees it with onig_free, as Variant does.
regex_t* compile(std::string_view source, bool speedups) {
    init_oniguruma();
    if (speedups) {
        // Should Oniguruma reject a rewrite, the pattern is compiled as written.
        const std::string rewritten = rewrite_pattern(source);
        if (rewritten != source) {
            if (regex_t* re = try_compile(rewritten)) {
                return re;
            }
        }
    }
    if (regex_t* re = try_compile(source)) {
        return re;
    }
    return try_compile("(?!)");
}

} // namespace

MatchRegion::MatchRegion() : region_(onig_region_new()) {}
MatchRegion::~MatchRegion() {
    // The 1 frees the region struct itself along with its position arrays.
    onig_region_free(region_, 1);
}
int MatchRegion::count() const {
    return region_->num_regs;
}
// Group 0 is the whole match. A number past the last group gives -1, like an unset group; a
// negative one is not checked for.
int MatchRegion::begin(int group) const {
    return group < region_->num_regs ? region_->beg[group] : -1;
}
int MatchRegion::end(int group) const {
    return group < region_->num_regs ? region_->end[group] : -1;
}

// Only a view of the source is kept, and compiling happens later, so the text must outlive the
// pattern.
Pattern::Pattern(std::string_view source, bool speedups)
    : source_(source), uses_g_(uses_escape(source, 'G')), uses_a_(uses_escape(source, 'A')),
      speedups_(speedups) {}

Pattern::Variant::~Variant() {
    onig_free(re);
}

// Relaxed loads are enough because no other thread may still use the pattern here. Slots never
// filled hold null, which delete ignores.
Pattern::~Pattern() {
    for (auto& v : variants_) {
        delete v.load(std::memory_order_relaxed);
    }
    delete filter_.load(std::memory_order_relaxed);
}

bool Pattern::may_match(std::string_view rest, const LineBytes* line) const {
    const LiteralFilter* filter = filter_.load(std::memory_order_acquire);
    if (filter == nullptr) {
        auto* fresh = new LiteralFilter(LiteralFilter::of(source_));
        LiteralFilter* expected = nullptr;
        // If the exchange fails, it stores the winner's pointer in `expected`, so both threads go
        // on with the same filter.
        if (filter_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
            filter = fresh;
        } else {
            delete fresh; // another thread read it first
            filter = expected;
        }
    }
    return filter->may_match(rest, line);
}

// Above this time per position searched, a pattern is tried position by
// position (about 100 ns a call) rather than searched when only a few
// positions matter.
constexpr std::uint64_t kCostlyNanosecondsPerPosition = 300;

bool Pattern::costly() const {
    return nanoseconds_per_position() > kCostlyNanosecondsPerPosition;
}

std::uint64_t Pattern::nanoseconds_per_position() const {
    if (learning()) {
        return 0;
    }
    // The divisor is at least 1 because learning can end with no sample at all, after too many
    // short searches; the result is then 0. For example, 40,000 ns over 100 positions gives 400,
    // which costly() puts above its limit of 300.
    return sampled_ns_.load(std::memory_order_relaxed) /
           std::max<std::uint64_t>(sampled_positions_.load(std::memory_order_relaxed), 1);
}

void Pattern::note_search(std::size_t positions, std::uint64_t nanoseconds) const {
    // Counted before the length check, so a pattern that only sees short searches still reaches
    // kLearningMaxSearches and stops being timed.
    searches_timed_.fetch_add(1, std::memory_order_relaxed);
    // Short searches mostly time the call itself.
    if (positions < kLearningMinPositions) {
        return;
    }
    sampled_positions_.fetch_add(positions, std::memory_order_relaxed);
    sampled_ns_.fetch_add(nanoseconds, std::memory_order_relaxed);
    samples_.fetch_add(1, std::memory_order_relaxed);
}

bool Pattern::has_back_references() const {
    for (std::size_t i = 0; i + 1 < source_.size(); ++i) {
        if (source_[i] == '\\') {
            if (source_[i + 1] >= '0' && source_[i + 1] <= '9') {
                return true;
            }
            ++i;
        }
    }
    return false;
}

// Bit 0 of the slot index means "\A" is disabled and bit 1 means "\G" is. A pattern that uses only
// "\G", asked for with neither allowed, lands in slot 2. compiled() works out the same index and
// must change together with this one.
const Pattern::Variant& Pattern::variant(bool allow_a, bool allow_g) const {
    const bool disable_a = uses_a_ && !allow_a;
    const bool disable_g = uses_g_ && !allow_g;
    auto& slot = variants_[(disable_a ? 1 : 0) | (disable_g ? 2 : 0)];
    if (const Variant* v = slot.load(std::memory_order_acquire)) {
        return *v;
    }
    const std::string source = (disable_a || disable_g)
                                   ? disable_anchors(source_, disable_a, disable_g)
                                   : std::string(source_);
    auto* fresh = new Variant{compile(source, speedups_), {}};
    // The start filter has to be filled in before the exchange below, since other threads read the
    // variant without a lock once it is published.
    if (speedups_) {
        fresh->starts = StartFilter::of(source);
    }
    Variant* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh; // another thread compiled it first
        return *expected;
    }
    return *fresh;
}

void Pattern::prepare() const {
    for (const bool allow_a : {true, false}) {
        for (const bool allow_g : {true, false}) {
            // Disallowing an anchor the pattern does not use leads to a slot already covered, so
            // that combination is skipped: one form without anchors, two with one, four with both.
            if ((allow_a || uses_a_) && (allow_g || uses_g_)) {
                variant(allow_a, allow_g);
            }
        }
    }
    // The answer is dropped; the call is made only to build the literal filter.
    may_match({});
}

const StartFilter& Pattern::starts(const regex_t* re) const {
    for (const auto& slot : variants_) {
        const Variant* v = slot.load(std::memory_order_acquire);
        if (v != nullptr && v->re == re) {
            return v->starts;
        }
    }
    // For a form that is not among this pattern's slots, a default filter is returned, which lets
    // every position pass.
    static const StartFilter kAll;
    return kAll;
}

int search(regex_t* re, std::string_view line, std::size_t from, MatchRegion& region) {
    // `from` may equal the line's length, where an empty match is still possible.
    if (re == nullptr || from > line.size()) {
        return -1;
    }
    // The range is always the whole rest of the line: Oniguruma also ends
    // matches where the range ends.
    const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
    const auto* end = str + line.size();
    // The subject starts at the line's beginning rather than at `from`, so lookbehinds can see the
    // bytes before the search start.
    const int rc = onig_search_with_param(re, str, end, str + from, end, region.raw(),
                                          ONIG_OPTION_NONE, match_param());
    return rc >= 0 ? rc : -1;
}

bool match_at(regex_t* re, std::string_view line, std::size_t at, MatchRegion& region) {
    if (re == nullptr || at > line.size()) {
        return false;
    }
    const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
    // The call returns the length of the match, and an empty match has length 0, hence the test
    // for zero or more.
    return onig_match_with_param(re, str, str + line.size(), str + at, region.raw(),
                                 ONIG_OPTION_NONE, match_param()) >= 0;
}

std::uint64_t patterns_compiled() {
    return compiled_count.load(std::memory_order_relaxed);
}

std::string escape_for_pattern(std::string_view text) {
    static constexpr std::string_view kSpecial = "-\\{}*+?|^$.,[]()#/";
    std::string out;
    // Twice the length is the worst case, when every byte needs a backslash. "a.b" becomes "a\.b".
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace quillet::highlight
