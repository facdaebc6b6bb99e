// A quick test that rules out lines a pattern cannot match. Many grammar
// patterns start with alternatives that match the empty string anywhere, so
// Oniguruma tries the whole pattern at every position of the line before it
// reports no match; most of them also need a keyword or a bracket that the
// line does not hold. The filter reads a pattern for the literal text every
// match must contain, and a search over text that holds none of it is known
// to fail without running it.
//
// Only consumed text and lookaheads count (both lie at or after the search
// start); lookbehinds, which may look before it, do not. A pattern with
// case-insensitive parts gets a filter that ignores ASCII case and lets
// text beyond ASCII through. A pattern the reader does not fully understand
// (extended parts, unknown escapes, conditionals) gets a filter that lets
// everything through.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::highlight {

// The bytes and pairs of neighbouring bytes a line holds (pairs hashed into
// a small table), read once per line so that most literals are ruled out
// without searching the line for each.
class LineBytes {
public:
    void read(std::string_view line);
    // False when `text` cannot occur in the line.
    bool may_contain(std::string_view text) const;

    // A non-empty text's first byte and first few pairs, as a line keeps them.
    struct Key {
        std::uint16_t pairs[4] = {};
        std::uint8_t pair_count = 0;
        unsigned char first = 0;
    };
    static Key key(std::string_view text);
    bool may_contain(const Key& key) const;

private:
    static std::size_t pair(unsigned char a, unsigned char b) { return ((a << 5) ^ b) & 4095; }
    std::bitset<256> bytes_;
    std::bitset<4096> pairs_;
};

class LiteralFilter {
public:
    // The filter of an Oniguruma pattern in the grammars' syntax.
    static LiteralFilter of(std::string_view pattern);

    // False when no match can start at or after the start of `text`, where
    // `text` runs to the end of the searched line.
    // `line`, when given, describes a line that holds `text`.
    bool may_match(std::string_view text, const LineBytes* line = nullptr) const;

    // Each entry lists strings one of which every match contains.
    const std::vector<std::vector<std::string>>& required() const { return all_of_; }
    bool ignores_case() const { return ignore_case_; }

private:
    void flatten();

    std::vector<std::vector<std::string>> all_of_;
    bool ignore_case_ = false;
    // The same strings in one block, for matching without chasing pointers:
    // set k holds literals_[set_ends_[k - 1]] to literals_[set_ends_[k] - 1].
    struct Literal {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        LineBytes::Key key;
    };
    std::string text_;
    std::vector<Literal> literals_;
    std::vector<std::uint32_t> set_ends_;
};

} // namespace quillet::highlight
