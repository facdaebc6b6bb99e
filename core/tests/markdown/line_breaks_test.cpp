// The line-break searches against a byte-by-byte reading, over texts that
// put breaks at every position of the 16-byte blocks they are read in.
#include "markdown/line_breaks.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using namespace quillet::markdown;

constexpr auto npos = std::string_view::npos;

bool is_break(char c) {
    return c == '\n' || c == '\r';
}

TEST(MarkdownLineBreaks, SearchesFindTheNearestBreak) {
    std::mt19937 rng(7);
    // Other bytes near the break bytes, and one with the high bit set.
    const char alphabet[] = {'a', '\n', '\r', '\x0b', '\x0c', '\x8d'};
    for (int round = 0; round < 300; ++round) {
        std::string text(rng() % 70, 'a');
        const unsigned density = 1 + rng() % 20;
        for (char& c : text) {
            if (rng() % density == 0) {
                c = alphabet[rng() % std::size(alphabet)];
            }
        }
        for (std::size_t from = 0; from <= text.size(); ++from) {
            std::size_t first = from;
            while (first < text.size() && !is_break(text[first])) {
                ++first;
            }
            ASSERT_EQ(find_line_break(text, from), first) << round << " from " << from;
            std::size_t last = npos;
            for (std::size_t to = from; to <= text.size(); ++to) {
                ASSERT_EQ(find_last_line_break(text, from, to), last)
                    << round << " in [" << from << "," << to << ")";
                if (to < text.size() && is_break(text[to])) {
                    last = to;
                }
            }
        }
    }
}

TEST(MarkdownLineBreaks, CrLfIsOneBreak) {
    struct Case {
        std::string_view text;
        std::size_t at;
        std::size_t next;
    };
    const Case cases[] = {
        {"a\nb", 1, 2},     {"a\rb", 1, 2}, {"a\r\nb", 1, 3}, {"a\n\rb", 1, 2},
        {"a\r\r\nb", 1, 2}, {"a\r", 1, 2},  {"ab", 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_line_break(c.text, c.at), c.next) << ::testing::PrintToString(c.text);
    }
}

} // namespace
