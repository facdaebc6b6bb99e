/*
 * Turns a binary bundle into rules and grammars, then answers lookups and builds the ordered
 * pattern lists a parse needs. from_bundle() runs Reader::header() first, since the other readers
 * depend on the section positions it works out, and it checks references as it fills the rules and
 * grammars. Names and reference lists stay views into the bundle's memory. After loading,
 * scanner() expands a rule's includes on demand and caches the result under a lock, and prepare()
 * uses those scanners to compile a grammar's top-level patterns ahead of time.
 */
#include "highlight/grammar_set.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

// A const at namespace scope has internal linkage by default, so extern is what lets these two
// names refer to definitions in another object file.
extern const char quillet_grammar_bundle[];
extern const std::size_t quillet_grammar_bundle_size;

namespace quillet::highlight {

namespace {

static_assert(std::endian::native == std::endian::little, "the bundle is little-endian");

// The bytes 51 47 42 31 in file order, read as one little-endian word.
constexpr std::uint32_t kMagic = 0x31424751; // "QGB1"
constexpr std::size_t kHeaderWords = 5;
constexpr std::size_t kRuleWords = 12;
constexpr std::size_t kGrammarWords = 8;

// Applied to tokens both when stored and when looked up, so the two sides agree: "CPP" and "cpp"
// meet at "cpp". Bytes beyond ASCII pass through unchanged, whatever the locale.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Reads the bundle's sections, checking every count and reference.
class Reader {
public:
    // The set keeps views into `bytes` (names, reference lists), so they
    // outlive it. Words are read in place when aligned, as the bundle built
    // into the library is; other bytes are copied into `aligned_copy`.
    Reader(std::string_view bytes, std::vector<std::uint32_t>& aligned_copy) : bytes_(bytes) {
        // A trailing partial word is dropped: 22 bytes give 5 words.
        const std::size_t count = bytes.size() / 4;
        if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint32_t) == 0) {
            words_ = {reinterpret_cast<const std::uint32_t*>(bytes.data()), count};
        } else {
            aligned_copy.resize(count);
            if (count > 0) {
                std::memcpy(aligned_copy.data(), bytes.data(), count * 4);
            }
            // The span points into the caller's vector, which from_bundle() keeps as a member of
            // the set. It must not be resized after this, or the rules' reference lists would
            // dangle. Strings are still cut from the original bytes.
            words_ = aligned_copy;
        }
    }

    std::string error;

    // Walks the sections in file order, with `at` counted in words: header, string table (offset
    // and length per string), text padded to a whole word, rules, references, grammars. With 2
    // strings, the last at offset 5 with length 4, the table ends at word 9, the text starts at
    // byte 36 and holds 9 bytes, which take 3 words, so the rules start at word 12.
    bool header() {
        if (words_.size() < kHeaderWords || words_[0] != kMagic) {
            return fail("not a grammar bundle");
        }
        strings_ = words_[1];
        rules_ = words_[2];
        refs_ = words_[3];
        grammars_ = words_[4];
        std::size_t at = kHeaderWords;
        // Must come before the text length is worked out, which reads the table's last entry.
        if (!fits(at, std::size_t{strings_} * 2)) {
            return fail("truncated string table");
        }
        string_table_ = at;
        at += std::size_t{strings_} * 2;
        std::size_t text_len = 0;
        if (strings_ > 0) {
            // The last string's offset plus its length is taken as the end of the whole text;
            // string() still checks each string's own range.
            text_len = std::size_t{word(at - 2)} + word(at - 1);
        }
        text_ = at * 4;
        if (text_ + text_len > bytes_.size()) {
            return fail("truncated text");
        }
        at += (text_len + 3) / 4;
        rule_at_ = at;
        at += std::size_t{rules_} * kRuleWords;
        ref_at_ = at;
        at += refs_;
        grammar_at_ = at;
        at += std::size_t{grammars_} * kGrammarWords;
        // Positions only grow, so this one check covers the rules, references and grammars
        // together. It is what lets rule_word() and grammar_word() read without checks for indexes
        // below their counts.
        if (at > words_.size()) {
            return fail("truncated sections");
        }
        return true;
    }

    std::uint32_t rule_count() const { return rules_; }
    std::uint32_t grammar_count() const { return grammars_; }
    std::uint32_t rule_word(std::uint32_t rule, std::size_t field) const {
        return word(rule_at_ + std::size_t{rule} * kRuleWords + field);
    }
    std::uint32_t grammar_word(std::uint32_t g, std::size_t field) const {
        return word(grammar_at_ + std::size_t{g} * kGrammarWords + field);
    }

    // kNone stands for an absent string and succeeds with an empty view, so callers cannot tell it
    // from a string of length zero.
    bool string(std::uint32_t id, std::string_view& out) {
        if (id == detail::kNone) {
            out = {};
            return true;
        }
        if (id >= strings_) {
            return fail("bad string reference");
        }
        const std::size_t offset = word(string_table_ + std::size_t{id} * 2);
        const std::size_t length = word(string_table_ + std::size_t{id} * 2 + 1);
        if (text_ + offset + length > bytes_.size()) {
            return fail("bad string range");
        }
        out = bytes_.substr(text_ + offset, length);
        return true;
    }

    bool refs(std::uint32_t at, std::uint32_t count, std::span<const std::uint32_t>& out) {
        if (std::size_t{at} + count > refs_) {
            return fail("bad reference list");
        }
        out = std::span<const std::uint32_t>(words_.data() + ref_at_ + at, count);
        return true;
    }

    // kNone passes everywhere as "no rule"; kBase passes only where the caller can resolve it
    // against a starting grammar. Forward references are fine, because the test is against the
    // total count.
    bool rule_ref(std::uint32_t ref, bool base_allowed) {
        if (ref == detail::kNone || (base_allowed && ref == detail::kBase) || ref < rules_) {
            return true;
        }
        return fail("bad rule reference");
    }

    // Goes through one more level than refs(): `ref` locates a pair of words in the reference
    // section, the list's start and its count. A pair {40, 3} gives references 40 to 42, one per
    // group, with kNone for a group without a rule.
    bool captures(std::uint32_t ref, std::span<const std::uint32_t>& out) {
        if (ref == detail::kNone) {
            out = {};
            return true;
        }
        if (std::size_t{ref} + 2 > refs_) {
            return fail("bad capture table");
        }
        if (!refs(word(ref_at_ + ref), word(ref_at_ + ref + 1), out)) {
            return false;
        }
        for (std::uint32_t r : out) {
            if (!rule_ref(r, false)) {
                return false;
            }
        }
        return true;
    }

private:
    bool fail(const char* what) {
        error = what;
        return false;
    }
    bool fits(std::size_t at, std::size_t count) const { return at + count <= words_.size(); }
    std::uint32_t word(std::size_t at) const { return words_[at]; }

    std::string_view bytes_;
    std::span<const std::uint32_t> words_;
    std::uint32_t strings_ = 0;
    std::uint32_t rules_ = 0;
    std::uint32_t refs_ = 0;
    std::uint32_t grammars_ = 0;
    std::size_t string_table_ = 0;
    // A byte offset into the bundle, whereas the other section positions are word indexes.
    std::size_t text_ = 0;
    std::size_t rule_at_ = 0;
    std::size_t ref_at_ = 0;
    std::size_t grammar_at_ = 0;
};

} // namespace

GrammarSet::~GrammarSet() = default;

std::expected<std::unique_ptr<GrammarSet>, std::string>
GrammarSet::from_bundle(std::string_view bytes, bool speedups) {
    std::unique_ptr<GrammarSet> set(new GrammarSet());
    set->speedups_ = speedups;
    Reader in(bytes, set->unaligned_words_);
    // Reads the error when called, so the message has to be set before this runs.
    auto failed = [&] { return std::unexpected("grammar bundle: " + in.error); };
    if (!in.header()) {
        return failed();
    }
    set->rule_count_ = in.rule_count();
    set->rules_ = std::make_unique<detail::Rule[]>(set->rule_count_);
    for (std::uint32_t i = 0; i < in.rule_count(); ++i) {
        detail::Rule& rule = set->rules_[i];
        const std::uint32_t kind = in.rule_word(i, 0);
        // Checked before the cast; it relies on include being the last enumerator.
        if (kind > static_cast<std::uint32_t>(detail::RuleKind::include)) {
            in.error = "bad rule kind";
            return failed();
        }
        rule.kind = static_cast<detail::RuleKind>(kind);
        rule.end_pattern_last = (in.rule_word(i, 1) & 1) != 0;
        std::string_view first;
        std::string_view second;
        if (!in.string(in.rule_word(i, 2), rule.name) ||
            !in.string(in.rule_word(i, 3), rule.content_name) ||
            !in.string(in.rule_word(i, 4), first) || !in.string(in.rule_word(i, 5), second) ||
            !in.captures(in.rule_word(i, 6), rule.first_captures) ||
            !in.captures(in.rule_word(i, 7), rule.second_captures) ||
            !in.rule_ref(in.rule_word(i, 8), true) ||
            !in.refs(in.rule_word(i, 9), in.rule_word(i, 10), rule.patterns)) {
            return failed();
        }
        // refs() checked only where the list lies. Its entries are checked here because collect()
        // later uses them as indexes without a test.
        for (std::uint32_t r : rule.patterns) {
            if (!in.rule_ref(r, true)) {
                return failed();
            }
        }
        rule.target = in.rule_word(i, 8);
        const bool has_begin =
            rule.kind == detail::RuleKind::begin_end || rule.kind == detail::RuleKind::begin_while;
        // Containers and includes keep both patterns null; the other kinds have `first`, which
        // scanner() counts on when it makes candidates.
        if (rule.kind == detail::RuleKind::match || has_begin) {
            rule.first = std::make_unique<Pattern>(first, speedups);
        }
        if (has_begin) {
            rule.second = std::make_unique<Pattern>(second, speedups);
        }
    }

    // Sized once, before any pointer is taken: the lookup maps hold addresses of these elements,
    // so the vector must not grow later.
    set->grammars_.resize(in.grammar_count());
    set->prepared_ = std::make_unique<std::atomic<bool>[]>(in.grammar_count());
    for (std::uint32_t g = 0; g < in.grammar_count(); ++g) {
        Grammar& grammar = set->grammars_[g];
        grammar.set_ = set.get();
        grammar.index_ = g;
        grammar.root_ = in.grammar_word(g, 2);
        std::span<const std::uint32_t> tokens;
        std::span<const std::uint32_t> injections;
        if (!in.string(in.grammar_word(g, 0), grammar.name_) ||
            !in.string(in.grammar_word(g, 1), grammar.scope_name_) ||
            grammar.root_ >= in.rule_count() ||
            !in.refs(in.grammar_word(g, 3), in.grammar_word(g, 4), tokens) ||
            !in.refs(in.grammar_word(g, 5), in.grammar_word(g, 6) * 2, injections)) {
            // A root out of range fails without setting a message, unlike the Reader's checks, so
            // it gets one here.
            if (in.error.empty()) {
                in.error = "bad grammar root";
            }
            return failed();
        }
        for (std::uint32_t t : tokens) {
            std::string_view token;
            if (!in.string(t, token)) {
                return failed();
            }
            grammar.tokens_.push_back(token);
        }
        // Injections are stored as pairs of selector string and rule, so a count of 3 covers 6
        // words.
        for (std::size_t k = 0; k + 1 < injections.size(); k += 2) {
            std::string_view selector;
            if (!in.string(injections[k], selector) || !in.rule_ref(injections[k + 1], false)) {
                return failed();
            }
            grammar.injections_.push_back({ScopeSelector::parse(selector), injections[k + 1]});
        }
    }
    // Lookups: the first grammar with a name or token wins.
    for (const Grammar& grammar : set->grammars_) {
        set->by_name_.emplace(grammar.name_, &grammar);
        for (std::string_view token : grammar.tokens_) {
            set->by_token_.emplace(lower_ascii(token), &grammar);
        }
    }
    // A second pass, so that a listed token beats a name: if grammar 0 is named "Shell" and
    // grammar 3 lists "shell", the token finds grammar 3.
    for (const Grammar& grammar : set->grammars_) {
        set->by_token_.emplace(lower_ascii(grammar.name_), &grammar);
    }
    return set;
}

const Grammar* GrammarSet::find_by_name(std::string_view name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

const Grammar* GrammarSet::find_by_token(std::string_view token) const {
    const auto it = by_token_.find(lower_ascii(token));
    return it == by_token_.end() ? nullptr : it->second;
}

// Expands depth first and marks a rule before descending into it. That ends include cycles and
// keeps a repeated rule at its first place, which matters because order decides how patterns
// compete.
void GrammarSet::collect(std::uint32_t index, const Grammar& base, std::vector<bool>& seen,
                         std::vector<const detail::Rule*>& out) const {
    // Resolved before the `seen` test, so "$base" and a direct reference to the root count as the
    // same rule.
    if (index == detail::kBase) {
        index = base.root();
    }
    if (index == detail::kNone || seen[index]) {
        return;
    }
    seen[index] = true;
    const detail::Rule& r = rules_[index];
    switch (r.kind) {
    case detail::RuleKind::include:
        collect(r.target, base, seen, out);
        break;
    case detail::RuleKind::container:
        for (std::uint32_t p : r.patterns) {
            collect(p, base, seen, out);
        }
        break;
    // A begin rule is added as itself; its inner patterns belong to its own scanner.
    default:
        out.push_back(&r);
        break;
    }
}

// The base is part of the key because "$base" expands differently for each starting grammar. Rule
// 7 with base 2 has key 0x0000000700000002.
const detail::Scanner& GrammarSet::scanner(std::uint32_t rule, const Grammar& base) const {
    const std::uint64_t key = (std::uint64_t{rule} << 32) | base.index();
    {
        std::shared_lock lock(scanners_mutex_);
        const auto it = scanners_.find(key);
        if (it != scanners_.end()) {
            return *it->second;
        }
    }
    // Built with no lock held, so two threads may build the same scanner at once; the insertion
    // below settles which one is kept.
    auto fresh = std::make_unique<detail::Scanner>();
    std::vector<bool> seen(rule_count_, false);
    const detail::Rule& own = rules_[rule];
    // Goes through the rule's own patterns rather than collecting the rule itself, which for a
    // begin rule would add only that rule.
    for (std::uint32_t p : own.patterns) {
        collect(p, base, seen, fresh->rules);
    }
    const bool has_end = own.kind == detail::RuleKind::begin_end;
    fresh->candidates.reserve(fresh->rules.size() + (has_end ? 1 : 0));
    if (has_end && !own.end_pattern_last) {
        fresh->end_index = 0;
        fresh->candidates.emplace_back(own.second.get(), &own, true);
    }
    for (const detail::Rule* r : fresh->rules) {
        fresh->candidates.emplace_back(r->first.get(), r, false);
    }
    if (has_end && own.end_pattern_last) {
        // Taken before the end pattern is appended, so it is that pattern's index: after 5 rules,
        // 5.
        fresh->end_index = fresh->candidates.size();
        fresh->candidates.emplace_back(own.second.get(), &own, true);
    }
    std::unique_lock lock(scanners_mutex_);
    // The size is read under the exclusive lock, which keeps ids consecutive. If another thread
    // got in first, try_emplace keeps its scanner and this one is discarded. The map holds
    // pointers, so returned references survive rehashing.
    fresh->id = scanners_.size();
    auto [it, inserted] = scanners_.try_emplace(key, std::move(fresh));
    return *it->second;
}

namespace detail {

Candidate::Candidate(const Pattern* pattern, const Rule* rule, bool is_end)
    : pattern(pattern), rule(rule), is_end(is_end), stable(!pattern->uses_g()),
      uses_a(pattern->uses_a()), uses_g(pattern->uses_g()) {}

// Atomics cannot be copied, so the slots are carried over one by one. The acquire load pairs with
// the release store in compiled(); relaxed is enough for the store, as no other thread can see the
// new object yet.
Candidate::Candidate(const Candidate& other)
    : pattern(other.pattern), rule(other.rule), is_end(other.is_end), dynamic(other.dynamic),
      stable(other.stable), uses_a(other.uses_a), uses_g(other.uses_g) {
    for (std::size_t i = 0; i < std::size(forms_); ++i) {
        forms_[i].store(other.forms_[i].load(std::memory_order_acquire), std::memory_order_relaxed);
    }
}

} // namespace detail

// Threads that arrive together may all do the work, since the flag is set only at the end; they
// still share the same scanners.
void GrammarSet::prepare(const Grammar& grammar) const {
    if (prepared(grammar)) {
        return;
    }
    const auto compile = [](const detail::Scanner& scanner) {
        for (const detail::Rule* rule : scanner.rules) {
            if (rule->first) {
                rule->first->prepare();
            }
            // An end or while pattern that refers to the begin match's
            // groups is compiled afresh for each match.
            if (rule->second && !rule->second->has_back_references()) {
                rule->second->prepare();
            }
        }
    };
    compile(scanner(grammar.root(), grammar));
    for (const detail::Injection& injection : grammar.injections()) {
        compile(scanner(injection.rule, grammar));
    }
    // Pairs with the acquire load in prepared(): a thread that sees true also sees what was
    // written before this store.
    prepared_[grammar.index()].store(true, std::memory_order_release);
}

bool GrammarSet::prepared(const Grammar& grammar) const {
    return prepared_[grammar.index()].load(std::memory_order_acquire);
}

std::string_view stock_bundle() {
    // The length is passed explicitly because the bundle may contain zero bytes, which would cut a
    // C string short.
    return std::string_view(quillet_grammar_bundle, quillet_grammar_bundle_size);
}

// Both sets are function-local statics, so the first call builds them once while other threads
// wait. If the embedded bundle fails to load, callers get a set with no grammars and lookups
// return null.
const GrammarSet& stock_grammars() {
    static const std::unique_ptr<GrammarSet> set = [] {
        auto loaded = GrammarSet::from_bundle(stock_bundle());
        // The bundle is made by the build; a broken one is a build fault.
        return loaded ? std::move(*loaded) : nullptr;
    }();
    static const std::unique_ptr<GrammarSet> empty = [] {
        // Just the 20-byte header, with all four counts zero. It is static because the set
        // requires its bytes to outlive it.
        static constexpr char kEmpty[] = {'Q', 'G', 'B', '1', 0, 0, 0, 0, 0, 0,
                                          0,   0,   0,   0,   0, 0, 0, 0, 0, 0};
        return std::move(*GrammarSet::from_bundle(std::string_view(kEmpty, sizeof kEmpty)));
    }();
    return set ? *set : *empty;
}

} // namespace quillet::highlight
