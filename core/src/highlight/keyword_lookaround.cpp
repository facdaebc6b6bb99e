#include "highlight/keyword_lookaround.h"

#include "highlight/pattern_syntax.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <oniguruma.h>
#include <optional>
#include <tuple>
#include <vector>

namespace quillet::highlight {

namespace {

// Shorter lists cost Oniguruma little; rewriting them gains nothing.
constexpr std::size_t kMinWords = 4;
constexpr std::size_t kMinGroupWords = 8;
constexpr std::size_t kMaxGuards = 4096;
constexpr std::string_view kCalloutName = "quillet_keywords";

bool is_ascii_word(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Word characters as "\w" and "\b" see them: Unicode letters, marks,
// digits and connectors.
bool word_at(const OnigUChar* at, const OnigUChar* end) {
    if (at >= end) {
        return false;
    }
    if (*at < 0x80) {
        return is_ascii_word(*at);
    }
    return ONIGENC_IS_MBC_WORD(ONIG_ENCODING_UTF8, at, end);
}

bool word_before(const OnigUChar* start, const OnigUChar* at) {
    if (at <= start) {
        return false;
    }
    if (at[-1] < 0x80) {
        return is_ascii_word(at[-1]);
    }
    const OnigUChar* head = onigenc_get_prev_char_head(ONIG_ENCODING_UTF8, start, at);
    return head != nullptr && ONIGENC_IS_MBC_WORD(ONIG_ENCODING_UTF8, head, at);
}

bool boundary(const OnigUChar* start, const OnigUChar* end, const OnigUChar* at) {
    return word_before(start, at) != word_at(at, end);
}

// One guard: "(?!" ["\b"] words ["\b"] ")" looks ahead, "(?<!" ["(?:\W|^)"]
// words ")" looks behind. The callout fails where the guard would. A group
// of words ("(w1|w2|...)") gets a required guard at its start instead: the
// callout fails where none of its words starts, before Oniguruma tries them
// one by one.
struct KeywordGuard {
    bool required = false;
    bool behind = false;
    bool edge_before = false; // "\b" before the words ahead, "(?:\W|^)" before them behind
    bool edge_after = false;  // "\b" after the words ahead
    std::vector<std::string> words;
    // Words by their first byte (ahead) or last byte (behind); all are ASCII.
    std::array<std::vector<std::string_view>, 128> by_byte;

    void index() {
        for (const std::string& w : words) {
            by_byte[static_cast<unsigned char>(behind ? w.back() : w.front())].push_back(w);
        }
    }

    // True when one of the words stands at `at` as the guard describes it.
    bool found(const OnigUChar* start, const OnigUChar* end, const OnigUChar* at) const {
        return behind ? found_behind(start, at) : found_ahead(start, end, at);
    }

    bool found_ahead(const OnigUChar* start, const OnigUChar* end, const OnigUChar* at) const {
        if (at >= end || *at >= 0x80 || (edge_before && !boundary(start, end, at))) {
            return false;
        }
        const auto room = static_cast<std::size_t>(end - at);
        for (std::string_view w : by_byte[*at]) {
            if (w.size() <= room && std::memcmp(at, w.data(), w.size()) == 0 &&
                (!edge_after || boundary(start, end, at + w.size()))) {
                return true;
            }
        }
        return false;
    }

    bool found_behind(const OnigUChar* start, const OnigUChar* at) const {
        if (at <= start || at[-1] >= 0x80) {
            return false;
        }
        const auto room = static_cast<std::size_t>(at - start);
        for (std::string_view w : by_byte[at[-1]]) {
            const OnigUChar* from = at - w.size();
            // "\W" before the word, or "^" (the start, or after a line
            // break, which "\W" covers).
            if (w.size() <= room && std::memcmp(from, w.data(), w.size()) == 0 &&
                (!edge_before || !word_before(start, from))) {
                return true;
            }
        }
        return false;
    }
};

// Guards are shared by every pattern with the same list and kept for the
// life of the process (the grammars hold a few dozen lists); the callout
// finds them by number.
struct Guards {
    std::mutex mutex;
    std::map<std::tuple<bool, bool, bool, bool, std::vector<std::string>>, long> numbers;
    std::vector<std::unique_ptr<KeywordGuard>> owned;
    std::array<std::atomic<const KeywordGuard*>, kMaxGuards> by_number{};

    // The number of a guard, or -1 when the table is full.
    long intern(KeywordGuard guard) {
        std::sort(guard.words.begin(), guard.words.end());
        guard.words.erase(std::unique(guard.words.begin(), guard.words.end()), guard.words.end());
        auto key = std::make_tuple(guard.required, guard.behind, guard.edge_before,
                                   guard.edge_after, guard.words);
        std::lock_guard lock(mutex);
        if (const auto it = numbers.find(key); it != numbers.end()) {
            return it->second;
        }
        if (owned.size() >= kMaxGuards) {
            return -1;
        }
        auto fresh = std::make_unique<KeywordGuard>(std::move(guard));
        fresh->index();
        const auto number = static_cast<long>(owned.size());
        by_number[static_cast<std::size_t>(number)].store(fresh.get(), std::memory_order_release);
        owned.push_back(std::move(fresh));
        numbers.emplace(std::move(key), number);
        return number;
    }
};

Guards& guards() {
    static Guards table;
    return table;
}

int keyword_callout(OnigCalloutArgs* args, void* /*user_data*/) {
    OnigType type = ONIG_TYPE_VOID;
    OnigValue value{};
    if (onig_get_arg_by_callout_args(args, 0, &type, &value) != ONIG_NORMAL || value.l < 0 ||
        value.l >= static_cast<long>(kMaxGuards)) {
        return ONIG_CALLOUT_SUCCESS;
    }
    const KeywordGuard* guard =
        guards().by_number[static_cast<std::size_t>(value.l)].load(std::memory_order_acquire);
    if (guard == nullptr) {
        return ONIG_CALLOUT_SUCCESS;
    }
    const bool found = guard->found(onig_get_string_by_callout_args(args),
                                    onig_get_string_end_by_callout_args(args),
                                    onig_get_current_by_callout_args(args));
    return found == guard->required ? ONIG_CALLOUT_SUCCESS : ONIG_CALLOUT_FAIL;
}

// Reads a pattern just far enough to find the guards outside classes.
class GuardReader {
public:
    explicit GuardReader(std::string_view s) : s_(s) {}

    // Where the next guard starts and ends (`end` past its ')') and what it
    // tests; for a group of words, where its words start and end. False when
    // there is none, or when the pattern holds options or verbs that could
    // change what the words match.
    bool next(std::size_t& start, std::size_t& end, KeywordGuard& guard, std::size_t& words_start,
              std::size_t& words_end) {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\') {
                i_ += 2;
            } else if (c == '[') {
                skip_class();
            } else if (c == '(') {
                if (!plain_group()) {
                    unsafe_ = true;
                    return false;
                }
                const std::size_t at = i_;
                // Oniguruma allows no callouts inside lookbehinds.
                if (lookbehinds_ == 0 && read_guard(guard, words_start, words_end)) {
                    start = at;
                    end = i_;
                    return true;
                }
                i_ = at;
                const bool behind = take("(?<=") || take("(?<!");
                opened_.push_back(behind);
                lookbehinds_ += behind ? 1 : 0;
                if (!behind) {
                    ++i_;
                }
            } else if (c == ')') {
                if (!opened_.empty()) {
                    lookbehinds_ -= opened_.back() ? 1 : 0;
                    opened_.pop_back();
                }
                ++i_;
            } else {
                ++i_;
            }
        }
        return false;
    }

    // True when the scan stopped at something the rewrite must not touch.
    bool unsafe() const { return unsafe_; }

private:
    bool at(std::string_view text) const { return s_.substr(i_).starts_with(text); }
    bool take(std::string_view text) {
        if (!at(text)) {
            return false;
        }
        i_ += text.size();
        return true;
    }

    // Groups, lookarounds, named groups and comments; not options,
    // conditionals, absence operators or "(*" verbs and callouts.
    bool plain_group() const {
        if (i_ + 1 >= s_.size()) {
            return true;
        }
        const char next = s_[i_ + 1];
        if (next == '*') {
            return false;
        }
        if (next != '?') {
            return true;
        }
        const char kind = i_ + 2 < s_.size() ? s_[i_ + 2] : '\0';
        return kind == ':' || kind == '=' || kind == '!' || kind == '<' || kind == '>' ||
               kind == '\'' || kind == '#';
    }

    void skip_class() { pattern_syntax::skip_class(s_, i_); }

    bool read_words(std::vector<std::string>& words) {
        for (;;) {
            const std::size_t begin = i_;
            while (i_ < s_.size() && is_ascii_word(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
            }
            if (i_ == begin) {
                return false;
            }
            words.emplace_back(s_.substr(begin, i_ - begin));
            if (!take("|")) {
                return true;
            }
        }
    }

    bool read_guard(KeywordGuard& guard, std::size_t& words_start, std::size_t& words_end) {
        guard = KeywordGuard{};
        if (take("(?<!")) {
            guard.behind = true;
            guard.edge_before = take("(?:\\W|^)");
        } else if (take("(?!")) {
            guard.edge_before = take("\\b");
        } else if (take("(?:") || (peek(1) != '?' && take("("))) {
            guard.required = true;
            words_start = i_;
            if (!read_words(guard.words)) {
                return false;
            }
            words_end = i_;
            return take(")") && guard.words.size() >= kMinGroupWords;
        } else {
            return false;
        }
        // Without a group, an edge would belong to the first or last word only.
        if (take("(?:")) {
            if (!read_words(guard.words) || !take(")")) {
                return false;
            }
            guard.edge_after = !guard.behind && take("\\b");
        } else if (guard.edge_before || !read_words(guard.words)) {
            return false;
        }
        return take(")") && guard.words.size() >= kMinWords;
    }

    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    std::string_view s_;
    std::size_t i_ = 0;
    bool unsafe_ = false;
    std::vector<bool> opened_; // the open groups: lookbehinds or not
    int lookbehinds_ = 0;
};

} // namespace

void register_keyword_callout() {
    unsigned int arg_types[] = {ONIG_TYPE_LONG};
    auto* name = reinterpret_cast<OnigUChar*>(const_cast<char*>(kCalloutName.data()));
    onig_set_callout_of_name(ONIG_ENCODING_UTF8, ONIG_CALLOUT_TYPE_SINGLE, name,
                             name + kCalloutName.size(), ONIG_CALLOUT_IN_PROGRESS, keyword_callout,
                             nullptr, 1, arg_types, 0, nullptr);
}

std::string rewrite_keyword_lookarounds(std::string_view source) {
    GuardReader reader(source);
    std::string out;
    std::size_t copied = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t words_start = 0;
    std::size_t words_end = 0;
    KeywordGuard guard;
    while (reader.next(start, end, guard, words_start, words_end)) {
        const bool required = guard.required;
        const long number = guards().intern(std::move(guard));
        if (number < 0) {
            continue;
        }
        const std::string callout =
            "(*" + std::string(kCalloutName) + '{' + std::to_string(number) + "})";
        out.append(source.substr(copied, start - copied));
        if (required) {
            // "(w1|w2)" becomes "((*callout)(?:w1|w2))": the same groups.
            out.append(source.substr(start, words_start - start));
            out += callout + "(?:";
            out.append(source.substr(words_start, words_end - words_start));
            out += "))";
        } else {
            out += callout;
        }
        copied = end;
    }
    if (reader.unsafe() || copied == 0) {
        return std::string(source);
    }
    out.append(source.substr(copied));
    return out;
}

} // namespace quillet::highlight
