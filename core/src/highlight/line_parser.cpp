/*
 * Turns a line into scope pushes and pops by matching grammar rules with Oniguruma, carrying open
 * frames and scopes in st_ from line to line. check_while first drops begin/while regions that do
 * not continue; tokenize then repeats one step: scan finds the earliest match, which closes the
 * top frame, scopes its own span or opens a new frame. Captures with patterns of their own run
 * tokenize again, one nesting level deeper. Search results are kept in cache_, and groups_ points
 * at the groups of the latest hit, so it has to be read before the next search. With ops_ null the
 * state still advances, but no operations are recorded.
 */
#include "highlight/line_parser.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <unordered_map>

namespace quillet::highlight {

namespace {

// A group number written in decimal; absurdly large ones saturate (no
// match has that many groups).
std::size_t group_number(std::string_view digits) {
    std::size_t n = 0;
    for (char c : digits) {
        // Clamping at each digit keeps the product from overflowing: n is at most 1,000,000 before
        // a step, so n * 10 + 9 always fits. "12" goes 0, 1, 12. The subtraction relies on callers
        // passing only the characters 0 to 9.
        n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), 1'000'000);
    }
    return n;
}

// Frames deeper than this are not opened: a grammar that never closes what
// it opens must not grow the state without bound.
constexpr std::size_t kMaxFrames = 1000;
// When an earlier match is already known this close, a costly pattern is
// tried position by position up to it instead of searched over the rest of
// the line: Oniguruma tries such a pattern at every position either way.
constexpr int kStepwiseSpan = 32;
// End and while patterns made from begin matches, kept for reuse per thread.
constexpr std::size_t kMaxMadePatterns = 256;
// What a call into Oniguruma costs beside trying the pattern.
constexpr std::uint64_t kCallNanoseconds = 100;

} // namespace

// check_while has to come first, because it settles which frames are still open and where tokenize
// starts. The flag `first` begins as first_line_ and turns false once text is consumed, so on
// later lines it is false throughout.
void LineParser::run(std::string_view line) {
    whole_line_ = line;
    int pos = 0;
    int anchor = -1;
    bool first = st_.first_line_;
    check_while(line, pos, anchor, first);
    tokenize(line, pos, anchor, first);
    // Both fields are offsets into the line just parsed. Left in place, a frame entered at offset
    // 0 of this line would look as if it had been entered at offset 0 of the next one, and
    // tokenize would take it for a frame that closes without moving on.
    for (auto& frame : st_.frames_) {
        frame.enter_pos = -1;
        frame.anchor_pos = -1;
    }
}

// The index is the distance from rule 0, so the argument must be a reference into the set's own
// contiguous storage; a copy of a rule would give a meaningless number.
std::uint32_t LineParser::index_of(const detail::Rule& rule) const {
    return static_cast<std::uint32_t>(&rule - &set_.rule(0));
}

void LineParser::emit(std::size_t pos, ScopeOpKind kind, std::string_view scope) {
    if (ops_ == nullptr) {
        return;
    }
    // Positions in the list never go backwards. If the last operation was at 7 and one is now
    // asked for at 5, it is recorded at 7.
    pos = std::max(pos, last_pos_);
    last_pos_ = pos;
    ops_->push_back({pos, kind, scope});
}

// scopes_ holds views, not strings, so the text must outlive the state. It comes either from a
// rule's name or from the names_ set that substitute fills.
void LineParser::push_scope(std::size_t pos, std::string_view scope) {
    emit(pos, ScopeOpKind::push, scope);
    st_.scopes_.push_back(scope);
}

// Closes scopes innermost first, all at the same position. When the stack is already at or below
// the depth nothing happens, so callers may call it without checking.
void LineParser::pop_to(std::size_t pos, std::size_t depth) {
    while (st_.scopes_.size() > depth) {
        st_.scopes_.pop_back();
        emit(pos, ScopeOpKind::pop, {});
    }
}

// Expands "$1" and "${1:/downcase}" with the text of the match's groups. With group 1 holding
// "DIV", "${1:/downcase}" becomes "div". Anything that does not form a full placeholder is copied
// as it stands.
std::string_view LineParser::substitute(std::string_view name, std::string_view line,
                                        std::span<const Group> groups) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] != '$' || i + 1 >= name.size()) {
            out += name[i++];
            continue;
        }
        std::size_t j = i + 1;
        const bool braced = name[j] == '{';
        if (braced) {
            ++j;
        }
        std::size_t digits_end = j;
        while (digits_end < name.size() && name[digits_end] >= '0' && name[digits_end] <= '9') {
            ++digits_end;
        }
        if (digits_end == j) {
            out += name[i++];
            continue;
        }
        const std::size_t group = group_number(name.substr(j, digits_end - j));
        std::string_view command;
        std::size_t next = digits_end;
        if (braced) {
            const std::size_t close = name.find('}', digits_end);
            // Without a closing brace only the '$' is copied here; the loop then goes on at the
            // '{' and copies the rest as plain text.
            if (close == std::string_view::npos) {
                out += name[i++];
                continue;
            }
            command = name.substr(digits_end, close - digits_end);
            next = close + 1;
        }
        // A group that does not exist or took no part in the match leaves the whole placeholder in
        // the name, braces and command included.
        if (group >= groups.size() || groups[group].begin < 0) {
            out.append(name.substr(i, next - i));
            i = next;
            continue;
        }
        std::string text(
            line.substr(static_cast<std::size_t>(groups[group].begin),
                        static_cast<std::size_t>(groups[group].end - groups[group].begin)));
        // Leading dots are stripped so that the text cannot start with an empty scope segment:
        // "..css" gives "css". For text made only of dots find_first_not_of returns npos, and the
        // min turns that into erasing everything.
        text.erase(0, std::min(text.find_first_not_of('.'), text.size()));
        for (char& c : text) {
            if (command == ":/downcase" && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            } else if (command == ":/upcase" && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        out += text;
        i = next;
    }
    // Built names are interned in the state's set and a view of the stored string is returned,
    // since `out` dies here. The same name built again yields the string already there.
    return *st_.names_->insert(std::move(out)).first;
}

// The name is split at spaces before placeholders are filled in, so captured text that contains a
// space stays inside one scope. Runs of spaces give empty parts, which are skipped. One name may
// therefore push several scopes, which is why callers note the depth beforehand and use pop_to.
void LineParser::push_name(std::size_t pos, std::string_view name, std::string_view line,
                           std::span<const Group> groups) {
    while (!name.empty()) {
        const std::size_t space = name.find(' ');
        std::string_view part = name.substr(0, space);
        name = space == std::string_view::npos ? std::string_view{} : name.substr(space + 1);
        if (part.empty()) {
            continue;
        }
        if (part.find('$') != std::string_view::npos) {
            part = substitute(part, line, groups);
        }
        push_scope(pos, part);
    }
}

// Builds an end or while pattern by putting the text its begin match captured in place of "\1",
// "\2" and so on. The text is escaped, so a captured "*" matches a literal star. A group that is
// missing or unset contributes nothing.
std::shared_ptr<OwnedPattern> LineParser::resolve_back_references(std::string_view source,
                                                                  bool speedups,
                                                                  std::string_view line,
                                                                  std::span<const Group> groups) {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
            std::size_t j = i + 1;
            while (j < source.size() && source[j] >= '0' && source[j] <= '9') {
                ++j;
            }
            // An escape that is not a number is copied as a pair. This keeps an escaped backslash
            // followed by a digit intact: both backslashes are taken together, and the digit after
            // them is then copied as a plain character.
            if (j == i + 1) {
                out += source[i];
                out += source[i + 1];
                ++i;
                continue;
            }
            const std::size_t group = group_number(source.substr(i + 1, j - i - 1));
            if (group < groups.size() && groups[group].begin >= 0) {
                out += escape_for_pattern(
                    line.substr(static_cast<std::size_t>(groups[group].begin),
                                static_cast<std::size_t>(groups[group].end - groups[group].begin)));
            }
            i = j - 1;
        } else {
            out += source[i];
        }
    }
    // The same begin text makes the same pattern: the patterns made lately
    // are kept (per thread, a bounded number), so that a region opened again
    // and again (a tag, a delimiter) compiles its end pattern once.
    struct Made {
        std::unordered_map<std::string, std::shared_ptr<OwnedPattern>> by_source[2];
        std::size_t count = 0;
    };
    thread_local Made made;
    // The speedups flag selects the map, since the same source built with the other setting is a
    // different pattern.
    auto& known = made.by_source[speedups ? 1 : 0];
    if (const auto it = known.find(out); it != known.end()) {
        return it->second;
    }
    // The count spans both maps. The 257th pattern empties them and becomes the first of a new
    // round. Frames that still use a dropped pattern hold it by shared_ptr, so it lives on until
    // they close.
    if (++made.count > kMaxMadePatterns) {
        made.by_source[0].clear();
        made.by_source[1].clear();
        made.count = 1;
    }
    auto fresh = std::make_shared<OwnedPattern>(out, speedups);
    known.emplace(std::move(out), fresh);
    return fresh;
}

// Refills an existing vector so that its memory is reused from match to match. Groups that took no
// part have a negative begin, which users of the groups test for.
void LineParser::fill_groups(const MatchRegion& region, std::vector<Group>& groups) {
    groups.resize(static_cast<std::size_t>(std::max(region.count(), 0)));
    for (int i = 0; i < region.count(); ++i) {
        groups[static_cast<std::size_t>(i)] = {region.begin(i), region.end(i)};
    }
}

// Makes a vector of its own, needed for an injected match: its groups must survive the further
// searches that overwrite the region.
std::vector<Group> LineParser::groups_of(const MatchRegion& region) const {
    std::vector<Group> groups(static_cast<std::size_t>(std::max(region.count(), 0)));
    for (int i = 0; i < region.count(); ++i) {
        groups[static_cast<std::size_t>(i)] = {region.begin(i), region.end(i)};
    }
    return groups;
}

// Returns the start of the first match at or after pos, or -1, and points groups_ at its groups.
// `last` is the furthest start still of use to the caller, so -1 may only mean that there is none
// up to there. With "\G" active the answer depends on pos, so it is neither looked up nor stored.
int LineParser::find(const Pattern& pattern, re_pattern_buffer* re, bool g_active, bool cacheable,
                     std::string_view line, int pos, int last, SearchCache::Entry* local) {
    cacheable = cacheable && !g_active && remembered(line);
    SearchCache::Entry* entry = cacheable ? &cache_.slot(re) : nullptr;
    int from = pos;
    int scan_from = pos;
    if (entry != nullptr && entry->key == re && entry->from <= pos) {
        // An entry from an earlier start still answers in two cases: its match lies at or after
        // pos, so it is also the first one from here, or it found none and looked at least as far
        // as `last`. A match that now lies before pos says nothing about what follows, so a new
        // search is made.
        if (entry->start >= pos || (entry->start < 0 && entry->limit >= last)) {
            groups_ = entry->groups;
            if (local != nullptr) {
                *local = *entry;
            }
            return entry->start;
        }
        if (entry->start < 0) { // nothing up to its limit: go on after it
            from = entry->from;
            // Keeping the old `from` lets the new entry cover both stretches. With from 0, limit 9
            // and pos 4, scanning resumes at 10 and the result is stored as valid from 0. The
            // limit is below `last` here, so adding 1 cannot overflow.
            scan_from = std::max(pos, entry->limit + 1);
        }
    }
    auto remember = [&](int start, int limit) {
        groups_ = start >= 0 ? &cache_.region : nullptr;
        if (entry != nullptr) {
            *entry = {re, cache_.generation(), from, start, limit};
            if (start >= 0) {
                // The region is overwritten by the next search, so a stored match needs groups
                // kept apart from it.
                entry->groups = cache_.keep(cache_.region);
                groups_ = entry->groups;
            }
            if (local != nullptr) {
                *local = *entry;
            }
        }
        return start;
    };
    const auto size = static_cast<int>(line.size());
    // The size test must come first, as substr throws when its start lies past the end. If
    // may_match rules out the rest of the line, kNoLimit records that, and later positions are
    // answered from the entry.
    if (scan_from > size ||
        !pattern.may_match(line.substr(static_cast<std::size_t>(scan_from)), &bytes())) {
        return remember(-1, SearchCache::kNoLimit);
    }
    // No match starts before the first position the start filter lets through.
    const StartFilter& starts = pattern.starts(re);
    scan_from = static_cast<int>(starts.next_start(line, static_cast<std::size_t>(scan_from)));
    if (scan_from > size) {
        return remember(-1, SearchCache::kNoLimit);
    }
    // Tries the positions up to `to` where a match may start, one by one.
    auto stepwise = [&](int to) {
        // `to` may equal the line's size, so that an empty match at the very end is still found.
        for (auto at = static_cast<std::size_t>(scan_from); at <= static_cast<std::size_t>(to);
             at = starts.next_start(line, at + 1)) {
            // UTF-8 continuation bytes have the top bits 10. In the pair 0xC3 0xA9 the second byte
            // masked with 0xC0 gives 0x80, so no match is tried there.
            if (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xc0) == 0x80) {
                continue; // inside a character
            }
            if (match_at(re, line, at, cache_.region)) {
                return remember(static_cast<int>(at), SearchCache::kNoLimit);
            }
        }
        // A failure short of the line's end only proves that no match starts up to `to`; claiming
        // more would hide later matches from calls with a larger `last`.
        return remember(-1, to >= size ? SearchCache::kNoLimit : to);
    };
    if (!g_active && stepwise_pays(pattern, starts, line, scan_from, std::min(last, size))) {
        return stepwise(std::min(last, size));
    }
    if (!pattern.learning()) {
        return remember(search(re, line, static_cast<std::size_t>(scan_from), cache_.region),
                        SearchCache::kNoLimit);
    }
    const auto began = std::chrono::steady_clock::now();
    const int start = search(re, line, static_cast<std::size_t>(scan_from), cache_.region);
    const auto took = std::chrono::steady_clock::now() - began;
    // Counts the start positions the search went through, both ends included. From 4 to a match at
    // 9 that is 6; without a match on a line of 20 bytes it is 17, since the end itself is a
    // possible start.
    pattern.note_search(static_cast<std::size_t>((start < 0 ? size : start) - scan_from + 1),
                        static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
    return remember(start, SearchCache::kNoLimit);
}

// Decides between separate tries up to `to` and one search. A pattern still being measured is
// always searched, because only whole searches are timed.
bool LineParser::stepwise_pays(const Pattern& pattern, const StartFilter& starts,
                               std::string_view line, int from, int to) {
    if (pattern.learning()) {
        return false;
    }
    if (to - from < kStepwiseSpan && pattern.costly()) {
        return true;
    }
    // A filter that lets every position through saves no tries, so each position would just pay
    // the call cost on top.
    if (starts.passes_all()) {
        return false;
    }
    const std::uint64_t per_position = pattern.nanoseconds_per_position();
    const std::uint64_t search_cost = static_cast<std::uint64_t>(to - from + 1) * per_position;
    std::uint64_t cost = 0;
    for (std::size_t at = static_cast<std::size_t>(from); at <= static_cast<std::size_t>(to);
         at = starts.next_start(line, at + 1)) {
        cost += kCallNanoseconds + per_position;
        // Stops counting as soon as separate tries are no cheaper. At 50 ns per position over 100
        // positions a search costs 5000, and each try 150: 33 tries (4950) pay, a 34th (5100) does
        // not.
        if (cost >= search_cost) {
            return false;
        }
    }
    return true;
}

// Reports only a match that is already known and never searches. A valid local entry for this
// pattern settles the answer even when it has no match to offer; the shared slot is then not
// asked.
std::optional<int> LineParser::known_start(re_pattern_buffer* re, std::string_view line, int pos,
                                           const SearchCache::Entry* local) {
    if (!remembered(line)) {
        return std::nullopt;
    }
    if (local != nullptr && local->key == re && local->generation == cache_.generation()) {
        if (local->from <= pos && local->start >= pos) {
            groups_ = local->groups;
            return local->start;
        }
        return std::nullopt;
    }
    const SearchCache::Entry& entry = cache_.slot(re);
    if (entry.key == re && entry.from <= pos && entry.start >= pos) {
        groups_ = entry.groups;
        return entry.start;
    }
    return std::nullopt;
}

// Finds the first match strictly after pos, for a pattern whose "\G" variant has just failed at
// pos itself. A remembered match at pos is therefore no answer, and a remembered failure counts
// only if it reached the end of the line.
int LineParser::find_after(const Pattern& pattern, re_pattern_buffer* re, std::string_view line,
                           int pos) {
    SearchCache::Entry* entry = remembered(line) ? &cache_.slot(re) : nullptr;
    if (entry != nullptr && entry->key == re && entry->from <= pos &&
        (entry->start > pos || (entry->start < 0 && entry->limit == SearchCache::kNoLimit))) {
        groups_ = entry->groups;
        return entry->start;
    }
    const auto upos = static_cast<std::size_t>(pos);
    if (upos >= line.size()) {
        return -1;
    }
    const auto lead = static_cast<unsigned char>(line[upos]);
    // Steps over one whole UTF-8 character, whose length the lead byte tells: 0xE2 lies below 0xF0
    // and gives 3. At a cut-off character this can pass the end of the line, hence the size test
    // before substr.
    const int next = pos + (lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4);
    const auto unext = static_cast<std::size_t>(next);
    const std::size_t from = unext <= line.size() && pattern.may_match(line.substr(unext), &bytes())
                                 ? pattern.starts(re).next_start(line, unext)
                                 : line.size() + 1;
    const int start = from <= line.size() ? search(re, line, from, cache_.region) : -1;
    groups_ = start >= 0 ? &cache_.region : nullptr;
    if (entry != nullptr) {
        *entry = {re, cache_.generation(), next, start, SearchCache::kNoLimit};
        if (start >= 0) {
            entry->groups = cache_.keep(cache_.region);
            groups_ = entry->groups;
        }
    }
    return start;
}

bool LineParser::still_holds(const SearchCache::Entry& entry, int pos, int last) {
    return entry.from <= pos && (entry.start >= pos || (entry.start < 0 && entry.limit >= last));
}

// The furthest start at which candidate `index` could still beat the best match. If candidate 3
// matched at 12, candidate 1 wins a tie and must look up to 12, while candidate 5 has to start by
// 11.
int LineParser::search_limit(const Found& best, std::size_t index, std::size_t best_index) {
    return best.start < 0       ? SearchCache::kNoLimit
           : index < best_index ? best.start
                                : best.start - 1;
}

// "\G" may match only when pos is the anchor; an anchor of -1 switches it off, as no position is
// negative. The scanner is looked up once per frame and kept there. Injections come last, because
// whether they win depends on the grammar's own best match.
LineParser::Found LineParser::scan(std::string_view line, int pos, int anchor, bool first,
                                   const Frame& top) {
    const bool allow_g = pos == anchor;
    if (top.scanner == nullptr) {
        top.scanner = &set_.scanner(top.rule, base_);
    }
    Found best = scan_candidates(*top.scanner, line, pos, first, allow_g, top);
    offer_injections(best, line, pos, first, allow_g);
    return best;
}

void LineParser::offer_match(Found& best, std::size_t& best_index, std::size_t index, int start,
                             const Candidate& c, re_pattern_buffer* re, const MatchRegion* groups) {
    if (start < 0 ||
        (best.start >= 0 && (start > best.start || (start == best.start && index > best_index)))) {
        return;
    }
    // Swapping saves the winning groups without copying them. best_region then belongs to the
    // current best match until a better one replaces both together.
    if (groups == &cache_.region) { // the next search reuses it
        cache_.region.swap(cache_.best_region);
        groups = &cache_.best_region;
    }
    best = {start, c.rule, c.is_end, re, groups, {}};
    best_index = index;
}

// Tries the candidates in order, keeping the earliest match and narrowing later searches to what
// could still beat it. For a whole line it also keeps a shrinking list of live candidates, so that
// one with no match left on the line is not tried again at later positions.
LineParser::Found LineParser::scan_candidates(const detail::Scanner& scanner, std::string_view line,
                                              int pos, bool first, bool allow_g, const Frame& top) {
    // A frame whose end pattern was made for it tries that one in place of
    // its rule's.
    const std::span<const Candidate> listed = scanner.candidates;
    std::optional<Candidate> own_end;
    // The copy is marked dynamic and not stable because another frame of the same rule can have a
    // different end pattern. Its results must not be stored under, or answered from, the entry of
    // the shared candidate.
    if (top.end_pattern != nullptr && scanner.end_index != detail::Scanner::kNoEnd) {
        own_end.emplace(listed[scanner.end_index]);
        own_end->pattern = &top.end_pattern->pattern;
        own_end->dynamic = true;
        own_end->stable = false;
    }
    auto candidate = [&](std::size_t i) -> const Candidate& {
        return own_end && i == scanner.end_index ? *own_end : listed[i];
    };
    // Searches of the whole line are remembered per candidate as well.
    SearchCache::Local* local_scan =
        remembered(line) ? &cache_.local(scanner, listed.size(), pos) : nullptr;
    std::vector<SearchCache::Entry>* locals = local_scan ? &local_scan->entries : nullptr;
    const std::uint32_t generation = cache_.generation();
    const std::span<std::uint32_t> order =
        local_scan ? std::span(local_scan->live) : cache_.every(listed.size());

    // The earliest match wins, and on a tie the candidate first in order.
    Found best;
    std::size_t best_index = 0;
    auto offer = [&](std::size_t index, int start, const Candidate& c, re_pattern_buffer* re,
                     const MatchRegion* groups) {
        offer_match(best, best_index, index, start, c, re, groups);
    };
    auto plain = [&](const Candidate& c) { return c.dynamic || !(c.uses_g && allow_g); };
    // Before a costly pattern is searched, the matches this line's
    // searches already know of bound it: it only has to look before them.
    bool probed = false;
    auto probe = [&] {
        probed = true;
        for (const std::uint32_t i : order) {
            const Candidate& c = candidate(i);
            if (!c.dynamic && plain(c)) {
                // Only the variant compiled for the present anchors is looked up, since another
                // variant's matches need not hold here.
                re_pattern_buffer* re = c.compiled(first, allow_g);
                const SearchCache::Entry* local = locals ? &(*locals)[i] : nullptr;
                if (const auto start = known_start(re, line, pos, local)) {
                    offer(i, *start, c, re, groups_);
                }
            }
        }
    };
    // Tries candidate i; true when it has no match on the rest of the line.
    auto try_candidate = [&](std::size_t i) {
        const Candidate& c = candidate(i);
        // The probe has already found this candidate's first match and made it the best, so a
        // search could bring nothing new. It stays in the list, as it does have a match.
        if (best.start >= 0 && i == best_index) {
            return false;
        }
        const Pattern& pattern = *c.pattern;
        re_pattern_buffer* re = c.compiled(first, allow_g);
        int start = -1;
        if (!plain(c)) {
            // "\G" holds only at pos: try there; past it the variant
            // without "\G" matches alike, and its searches are remembered.
            const auto upos = static_cast<std::size_t>(pos);
            if (pattern.may_match(line.substr(std::min(upos, line.size())), &bytes()) &&
                pattern.starts(re).may_start(line, upos) &&
                match_at(re, line, upos, cache_.region)) {
                start = pos;
                groups_ = &cache_.region;
            } else {
                re = c.compiled(first, false);
                start = find_after(pattern, re, line, pos);
            }
            offer(i, start, c, re, groups_);
            return false;
        }
        if (!probed && pattern.costly()) {
            probe();
            if (best.start >= 0 && i == best_index) {
                return false;
            }
        }
        // Computed only now, because the probe may have brought the best match closer and so
        // shortened the search.
        const int last = search_limit(best, i, best_index);
        SearchCache::Entry* local = locals && !c.dynamic ? &(*locals)[i] : nullptr;
        if (local != nullptr && local->key == re && local->generation == generation &&
            still_holds(*local, pos, last)) {
            groups_ = local->groups;
            start = local->start;
        } else {
            start = find(pattern, re, c.dynamic && pattern.uses_g() && allow_g, !c.dynamic, line,
                         pos, last, local);
        }
        offer(i, start, c, re, groups_);
        // Patterns with anchors that differ by position are kept.
        return local != nullptr && start < 0 && c.stable && !(c.uses_a && st_.first_line_) &&
               local->key == re && local->generation == generation && local->from <= pos &&
               local->start < 0 && local->limit == SearchCache::kNoLimit;
    };
    std::size_t kept = 0;
    std::size_t k = 0;
    for (; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        if (best.start == pos && i >= best_index) {
            break; // nothing later in the list can start earlier
        }
        // What this line's searches found still holds: taken as it is.
        const Candidate& c = candidate(i);
        // On the first line a pattern with `uses_a` is left out, because its compiled variant
        // changes once `first` turns false. The current best is skipped too, as its limit would be
        // derived from its own match.
        if (locals != nullptr && c.stable && !(c.uses_a && st_.first_line_) &&
            !(best.start >= 0 && i == best_index)) {
            const SearchCache::Entry& e = (*locals)[i];
            if (e.generation == generation && e.key != nullptr &&
                still_holds(e, pos, search_limit(best, i, best_index))) {
                offer(i, e.start, c, static_cast<re_pattern_buffer*>(const_cast<void*>(e.key)),
                      e.groups);
                // A candidate is dropped only if its failure reached the end of the line; one that
                // failed up to a limit may still match further on.
                if (e.start >= 0 || e.limit != SearchCache::kNoLimit) {
                    order[kept++] = i;
                }
                continue;
            }
        }
        if (!try_candidate(i)) {
            order[kept++] = i;
        }
    }
    // After an early break the untried candidates must stay live. From {0, 2, 5, 7}, with 0
    // dropped and 2 matching at pos, the loop breaks at 5 and this leaves {2, 5, 7}. The order is
    // preserved, which the break relies on.
    if (local_scan != nullptr) {
        for (; k < order.size(); ++k) {
            order[kept++] = order[k];
        }
        local_scan->live.resize(kept);
        local_scan->pos = pos;
    }
    return best;
}

// Looks at the injections whose selector fits the current scopes and takes the earliest match, the
// first listed on a tie. Against the grammar's own match an injection wins if it starts earlier;
// at the same start it wins only with a negative priority.
void LineParser::offer_injections(Found& best, std::string_view line, int pos, bool first,
                                  bool allow_g) {
    Found injected;
    int injected_priority = 0;
    for (const auto& injection : base_.injections()) {
        if (!injection.selector.matches(st_.scopes_)) {
            continue;
        }
        for (const detail::Rule* candidate : set_.scanner(injection.rule, base_).rules) {
            re_pattern_buffer* re = candidate->first->compiled(first, allow_g);
            const int start =
                find(*candidate->first, re, candidate->first->uses_g() && allow_g, true, line, pos);
            if (start >= 0 && (injected.start < 0 || start < injected.start)) {
                injected = {start, candidate, false, re, nullptr, {}};
                if (groups_ != nullptr) {
                    injected.groups = groups_of(*groups_);
                }
                injected_priority = injection.selector.priority();
            }
        }
    }
    if (injected.start >= 0 && (best.start < 0 || injected.start < best.start ||
                                (injected.start == best.start && injected_priority < 0))) {
        best = std::move(injected);
    }
}

// Adds the scopes of the captures inside a match. It relies on groups being numbered by their
// opening parenthesis, so that an outer group comes before the ones within it.
void LineParser::handle_captures(std::string_view line, std::span<const std::uint32_t> captures,
                                 std::span<const Group> groups, bool first) {
    // Captures close where their match ends, so they leave the state as it was.
    if (captures.empty() || groups.empty() || ops_ == nullptr) {
        return;
    }
    // Each nesting level has its own stack, because the nested tokenize below comes back into this
    // method while this one is in use.
    std::vector<OpenCapture>& open = cache_.captures[static_cast<std::size_t>(nesting_)];
    open.clear();
    const int match_begin = groups[0].begin;
    const int match_end = groups[0].end;
    const std::size_t n = std::min(captures.size(), groups.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (captures[i] == detail::kNone) {
            continue;
        }
        // Groups set inside a look-ahead can lie outside the match and are cut to it. With a match
        // of 3 to 6 and a group of 6 to 9, both bounds become 6 and the group is skipped as empty.
        const int begin = std::max(groups[i].begin, match_begin);
        const int end = std::min(groups[i].end, match_end);
        if (groups[i].begin < 0 || end <= begin) {
            continue;
        }
        // Closes captures that end before this one begins. With groups 0-10, 2-4 and 5-8, the
        // third closes the second at 4 and opens inside the first.
        while (!open.empty() && open.back().end <= begin) {
            pop_to(static_cast<std::size_t>(open.back().end), open.back().depth);
            open.pop_back();
        }
        const detail::Rule& rule = set_.rule(captures[i]);
        const std::size_t depth = st_.scopes_.size();
        push_name(static_cast<std::size_t>(begin), rule.name, line, groups);
        if (rule.patterns.empty() || nesting_ >= kMaxCaptureNesting) {
            open.push_back({end, depth});
            continue;
        }
        // Captured text with patterns of its own is parsed again on its own.
        Frame frame;
        frame.rule = captures[i];
        frame.enter_pos = begin;
        frame.name_depth = depth;
        frame.content_depth = st_.scopes_.size();
        push_name(static_cast<std::size_t>(begin), rule.content_name, line, groups);
        const std::size_t floor = st_.frames_.size();
        st_.frames_.push_back(std::move(frame));
        ++nesting_;
        // The text is cut at the capture's end but not at its beginning, so offsets remain those
        // of the line and look-behind can see what comes before. The anchor -1 turns "\G" off.
        tokenize(line.substr(0, static_cast<std::size_t>(end)), begin, -1, first && begin == 0);
        --nesting_;
        // Rules the captured text left open end with it: their frames are dropped here and their
        // scopes closed by pop_to, so nothing leaks into the frame outside.
        st_.frames_.resize(floor);
        pop_to(static_cast<std::size_t>(end), depth);
    }
    while (!open.empty()) {
        pop_to(static_cast<std::size_t>(open.back().end), open.back().depth);
        open.pop_back();
    }
}

// Walks the frames from the outside in, each while pattern continuing where the previous one
// stopped. If two nested patterns each match "> ", the line "> > a" leaves pos and anchor at 4.
// The first one that fails closes its frame and everything inside it.
void LineParser::check_while(std::string_view line, int& pos, int& anchor, bool& first) {
    anchor = st_.frames_.back().captured_eol ? 0 : -1;
    for (std::size_t i = 0; i < st_.frames_.size(); ++i) {
        const Frame& frame = st_.frames_[i];
        const detail::Rule& rule = set_.rule(frame.rule);
        if (rule.kind != detail::RuleKind::begin_while) {
            continue;
        }
        const Pattern& pattern = frame.end_pattern ? frame.end_pattern->pattern : *rule.second;
        re_pattern_buffer* re = pattern.compiled(first, anchor == pos);
        const auto upos = static_cast<std::size_t>(pos);
        const std::size_t from =
            pattern.may_match(line.substr(std::min(upos, line.size())), &bytes())
                ? pattern.starts(re).next_start(line, upos)
                : line.size() + 1;
        const int start = from <= line.size() ? search(re, line, from, cache_.region) : -1;
        if (start < 0) {
            // The scopes go first, because resize destroys the frame that holds the depth.
            pop_to(static_cast<std::size_t>(pos), frame.name_depth);
            st_.frames_.resize(i);
            return;
        }
        std::vector<Group>& groups = cache_.groups[static_cast<std::size_t>(nesting_)];
        fill_groups(cache_.region, groups);
        handle_captures(line, rule.second_captures, groups, first);
        anchor = groups[0].end;
        if (groups[0].end > pos) {
            pos = groups[0].end;
            first = false;
        }
    }
}

// Works on the top frame until nothing more matches or a match would make no progress. The text
// left over simply stays in the scopes that are open.
void LineParser::tokenize(std::string_view line, int pos, int anchor, bool first) {
    // Every step advances or opens a rule not already open here, so this
    // bound is only a guard against grammars that defeat both checks.
    const std::size_t max_steps = line.size() * 4 + 512;
    for (std::size_t step = 0; step < max_steps; ++step) {
        const Frame& top = st_.frames_.back();
        Found found = scan(line, pos, anchor, first, top);
        if (found.start < 0) {
            return;
        }
        std::vector<Group>& groups = cache_.groups[static_cast<std::size_t>(nesting_)];
        // Injected matches bring their own groups, and other matches usually point to a region.
        // Both have to be taken over before the captures are handled, since nested parsing
        // searches again and overwrites the regions.
        if (!found.groups.empty()) {
            groups.swap(found.groups);
        } else if (found.region != nullptr) {
            fill_groups(*found.region, groups);
        } else {
            // A remembered match: matched again at its start for its groups.
            if (!match_at(found.re, line, static_cast<std::size_t>(found.start), cache_.region)) {
                return;
            }
            fill_groups(cache_.region, groups);
        }
        const int start = groups[0].begin;
        const int end = groups[0].end;
        const bool advanced = end > pos;
        const auto ustart = static_cast<std::size_t>(start);
        const auto uend = static_cast<std::size_t>(end);
        if (found.is_end) {
            // A copy, because handle_captures can push frames and so move the storage, and
            // pop_back then destroys the original while its fields are still needed.
            const Frame popped = top;
            // Opened and closed without moving on: it stays open.
            const bool reopen = !advanced && popped.enter_pos == pos;
            std::vector<std::string_view> popped_scopes;
            if (reopen) {
                popped_scopes.assign(st_.scopes_.begin() +
                                         static_cast<std::ptrdiff_t>(popped.name_depth),
                                     st_.scopes_.end());
            }
            // The content scopes end where the end match starts, while the name scopes cover the
            // end match and close after it. The captures come in between so that they nest inside
            // the name.
            pop_to(ustart, popped.content_depth);
            handle_captures(line, found.rule->second_captures, groups, first);
            pop_to(uend, popped.name_depth);
            st_.frames_.pop_back();
            // Brings back the anchor that was in force before the region was opened.
            anchor = popped.anchor_pos;
            if (reopen) {
                st_.frames_.push_back(popped); // and stop here

                for (std::string_view scope : popped_scopes) {
                    push_scope(uend, scope);
                }
                return;
            }
        } else if (found.rule->kind == detail::RuleKind::match) {
            if (ops_ != nullptr) { // its scopes close again here
                const std::size_t depth = st_.scopes_.size();
                push_name(ustart, found.rule->name, line, groups);
                handle_captures(line, found.rule->first_captures, groups, first);
                pop_to(uend, depth);
            }
            // An empty match would be found again at the same position on every further step, so
            // the line ends here.
            if (!advanced) {
                return;
            }
        } else {
            const detail::Rule& rule = *found.rule;
            Frame frame;
            frame.rule = index_of(rule);
            // This is where the scan began, not where the match starts. The checks for regions
            // that open or close without progress compare it with pos.
            frame.enter_pos = pos;
            frame.anchor_pos = anchor;
            frame.captured_eol = uend == line.size();
            frame.name_depth = st_.scopes_.size();
            // The name covers the begin match as well, while the content name starts after it.
            // Each depth is noted just before its push, so that closing can take off one without
            // the other.
            push_name(ustart, rule.name, line, groups);
            handle_captures(line, rule.first_captures, groups, first);
            frame.content_depth = st_.scopes_.size();
            push_name(uend, rule.content_name, line, groups);
            anchor = end;
            if (rule.second->has_back_references()) {
                frame.end_pattern = resolve_back_references(rule.second->source(),
                                                            rule.second->speedups(), line, groups);
            }
            // With an empty begin match a rule may open only once at a position. If A opens B and
            // B opens A again at offset 5, the walk back through the frames entered at 5 finds A
            // and stops; otherwise the two would nest until the cap.
            bool repeated = st_.frames_.size() >= kMaxFrames;
            if (!advanced) {
                for (auto it = st_.frames_.rbegin();
                     it != st_.frames_.rend() && it->enter_pos == pos; ++it) {
                    repeated = repeated || it->rule == frame.rule;
                }
            }
            if (repeated) {
                // Takes off the name and content scopes just pushed. The frame was not stored yet,
                // so the state is as it was before this match.
                pop_to(uend, frame.name_depth);
                return;
            }
            st_.frames_.push_back(std::move(frame));
        }
        // After an empty begin match pos stays put, and the next step tries the new frame's
        // patterns at the same place. `first` also stays set then, as no text has been consumed.
        if (advanced) {
            pos = end;
            first = false;
        }
    }
}

} // namespace quillet::highlight
