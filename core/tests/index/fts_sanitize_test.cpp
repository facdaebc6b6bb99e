#include "index/fts.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quillet::index {
namespace {

TEST(SanitizeQueryTest, Table) {
    struct Case {
        std::string text;
        std::optional<std::string> query;
    };
    const std::vector<Case> cases = {
        // Nothing searchable.
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"- ! ? \"\" ***", std::nullopt},
        {"\u3000\u00A0", std::nullopt},
        // Every term becomes one quoted phrase.
        {"foo", R"("foo")"},
        {"  foo   bar  ", R"("foo" "bar")"},
        {"foo-bar", R"("foo-bar")"},
        {"foo - bar", R"("foo" "bar")"},
        // FTS5 syntax stays literal text.
        {"AND OR NOT", R"("AND" "OR" "NOT")"},
        {"foo* ^bar col:val", R"("foo*" "^bar" "col:val")"},
        {"NEAR(a b)", R"q("NEAR(a" "b)")q"},
        {"say\"hi\"", R"("say""hi""")"},
        {"\"quoted phrase\"", R"("""quoted" "phrase""")"},
        // Unicode white space separates; Unicode letters and digits count.
        {"a\u3000b\u2003c", R"("a" "b" "c")"},
        {"café 日本 ١٢ — ½", "\"café\" \"日本\" \"١٢\" \"½\""},
        // A NUL would end the query text early: it becomes a space.
        {std::string("alp\0ha", 6), "\"alp ha\""},
        {std::string("\0", 1), std::nullopt},
        // Invalid UTF-8 is replaced, never passed on.
        {std::string("ab\xff", 3), "\"ab\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fts::sanitize_query(c.text), c.query);
    }
}

TEST(SanitizeQueryTest, KeepsAtMost32SearchableTerms) {
    std::string text;
    std::string expected;
    for (int i = 1; i <= 40; ++i) {
        // Punctuation-only terms in between are dropped and do not count.
        text += "w" + std::to_string(i) + " -- ";
        if (i <= 32) {
            expected += (i > 1 ? " " : "") + std::string("\"w") + std::to_string(i) + "\"";
        }
    }
    EXPECT_EQ(fts::sanitize_query(text), expected);
}

} // namespace
} // namespace quillet::index
