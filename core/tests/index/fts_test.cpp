#include "index/fts.h"
#include "seeded_index.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace quillet::index {
namespace {

using fts::SearchCursor;
using fts::SearchPage;
using ::testing::ElementsAre;

class SearchTest : public testing::SeededIndex {
protected:
    SearchPage search(std::string_view text, std::uint32_t limit,
                      std::optional<SearchCursor> cursor = std::nullopt,
                      bool count_in_scan = true) {
        auto page = query([&](db::Connection& c) {
            return count_in_scan ? fts::search(c, text, limit, cursor)
                                 : fts::detail::search(c, text, limit, cursor, false);
        });
        EXPECT_TRUE(page.has_value()) << page.error().to_string();
        return page ? std::move(*page) : SearchPage{};
    }

    std::vector<std::string> paths(const SearchPage& page) {
        std::vector<std::string> out;
        for (const auto& h : page.hits) {
            out.push_back(h.path);
        }
        return out;
    }
};

TEST_F(SearchTest, NothingSearchableGivesAnEmptyPageWithoutQuerying) {
    // With the table gone any real query fails, so an empty answer for
    // these proves the database was not asked.
    exec("DROP TABLE fts");
    for (std::string text : {"", "   ", "- ! ?", "\"\"", "*"}) {
        auto page = query([&](db::Connection& c) { return fts::search(c, text, 10, {}); });
        ASSERT_TRUE(page.has_value()) << text;
        EXPECT_TRUE(page->hits.empty());
        EXPECT_FALSE(page->next.has_value());
    }
    auto failed = query([](db::Connection& c) { return fts::search(c, "plan", 10, {}); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<IndexError::Message>());
    EXPECT_THAT(failed.error().as<IndexError::Message>().message, ::testing::HasSubstr("fts"));
}

TEST_F(SearchTest, UserTextNeverActsAsQuerySyntax) {
    add_section("a.md", "", "say \"hello\" AND NOT near(x) col:val foo* ^start -minus OR plain", 0);
    add_section("b.md", "", "unrelated words only", 0);
    // Each of these would be FTS5 syntax (or a syntax error) if passed on;
    // here each is literal text that the document holds.
    for (std::string text : {"\"hello\"", "AND", "NOT", "OR", "near(x)", "col:val", "foo*",
                             "^start", "-minus", "say\"", "\"hello", "hello)", "(hello"}) {
        SCOPED_TRACE(text);
        auto page = query([&](db::Connection& c) { return fts::search(c, text, 10, {}); });
        ASSERT_TRUE(page.has_value()) << page.error().to_string();
        EXPECT_THAT(paths(*page), ElementsAre("a.md"));
    }
    // Column filters, groups and NEAR are never applied, and a NUL never
    // cuts the query short: none of them is an error.
    for (const std::string& text :
         std::vector<std::string>{std::string("say \"x\0\"", 8), std::string("hel\0lo", 6),
                                  std::string("NEAR(hello say)"), "body:unrelated",
                                  "{heading body}:say", "a OR b", "\"\"\"", "hello + say"}) {
        SCOPED_TRACE(text);
        auto page = query([&](db::Connection& c) { return fts::search(c, text, 10, {}); });
        ASSERT_TRUE(page.has_value()) << page.error().to_string();
    }
    EXPECT_TRUE(search("body:unrelated", 10).hits.empty());
    // A quote stays part of the term; the term still has to match.
    EXPECT_TRUE(search("nothing\"here", 10).hits.empty());
}

TEST_F(SearchTest, AllTermsMustMatchAndOnlyTheFirst32Count) {
    std::string first32;
    for (int i = 1; i <= 32; ++i) {
        first32 += "w" + std::to_string(i) + " ";
    }
    add_section("all32.md", "", first32, 0);
    add_section("some.md", "", "w1 w2 w3", 0);
    std::string forty = first32;
    for (int i = 33; i <= 40; ++i) {
        forty += "w" + std::to_string(i) + " ";
    }
    EXPECT_THAT(paths(search(forty, 10)), ElementsAre("all32.md"));
    EXPECT_THAT(paths(search("w2 w3", 10)).size(), 2u);
    EXPECT_TRUE(search("w1 absent", 10).hits.empty());
}

TEST_F(SearchTest, HitFieldsSnippetHeadingAndOffset) {
    std::string body;
    for (int i = 0; i < 40; ++i) {
        body += (i == 20 ? std::string("needle") : "filler" + std::to_string(i)) + " ";
    }
    add_section("notes/long.md", "Details", body, 1234);
    add_section("short.md", "", "a needle here", -5);
    auto page = search("needle", 10);
    ASSERT_EQ(page.hits.size(), 2u);
    // The shorter section ranks first under bm25.
    const auto& first = page.hits[0];
    EXPECT_EQ(first.path, "short.md");
    EXPECT_FALSE(first.heading.has_value());
    EXPECT_EQ(first.offset, 0u); // negative stored offsets read as 0
    EXPECT_EQ(first.snippet, "a needle here");
    const auto& second = page.hits[1];
    EXPECT_EQ(second.path, "notes/long.md");
    EXPECT_EQ(second.heading, "Details");
    EXPECT_EQ(second.offset, 1234u);
    // At most 12 tokens around the match, cut marks where text was left out,
    // and no markers around the match itself.
    EXPECT_THAT(second.snippet, ::testing::HasSubstr("needle"));
    EXPECT_TRUE(second.snippet.starts_with("…")) << second.snippet;
    EXPECT_TRUE(second.snippet.ends_with("…")) << second.snippet;
    auto words = std::count(second.snippet.begin(), second.snippet.end(), ' ') + 1;
    EXPECT_LE(words, 12);
}

TEST_F(SearchTest, PathAndHeadingMatchTooAndTermsAreStemmed) {
    add_section("projects/roadmap.md", "", "nothing relevant", 0);
    add_section("x.md", "Quarterly roadmaps", "still nothing", 0);
    add_section("y.md", "", "she runs daily", 0);
    EXPECT_THAT(paths(search("roadmap", 10)),
                ::testing::UnorderedElementsAre("projects/roadmap.md", "x.md"));
    EXPECT_THAT(paths(search("running", 10)), ElementsAre("y.md"));
}

TEST_F(SearchTest, LimitsAreClamped) {
    for (int i = 0; i < 250; ++i) {
        add_section("n" + std::to_string(i) + ".md", "", "common text", 0);
    }
    EXPECT_EQ(search("common", 0).hits.size(), 1u);
    EXPECT_EQ(search("common", 500).hits.size(), 200u);
    EXPECT_EQ(search("common", 200).hits.size(), 200u);
}

TEST_F(SearchTest, PagingReturnsEveryHitOnceInRankOrder) {
    // Varying term frequency and length give different scores; repeats of
    // the same text give equal scores that only the rowid orders.
    std::set<std::int64_t> rowids;
    for (int i = 0; i < 23; ++i) {
        std::string body;
        for (int k = 0; k <= i % 5; ++k) {
            body += "apple ";
        }
        body += std::string(i % 3, 'z') + " filler";
        rowids.insert(add_section("f" + std::to_string(i) + ".md", "", body, i));
    }
    add_section("other.md", "", "pear", 0);

    auto whole = search("apple", 200);
    ASSERT_EQ(whole.hits.size(), 23u);
    std::vector<std::string> paged;
    std::optional<SearchCursor> cursor;
    int pages = 0;
    do {
        auto page = search("apple", 5, cursor);
        ++pages;
        EXPECT_EQ(page.next.has_value(), page.hits.size() == 5);
        for (const auto& h : page.hits) {
            paged.push_back(h.path);
        }
        cursor = page.next;
    } while (cursor && pages < 10);
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(paged, paths(whole));
}

TEST_F(SearchTest, ExactlyLimitHitsEndWithAnEmptyPage) {
    for (int i = 0; i < 4; ++i) {
        add_section("f" + std::to_string(i) + ".md", "", "same words", 0);
    }
    auto first = search("same", 2);
    ASSERT_EQ(first.hits.size(), 2u);
    ASSERT_TRUE(first.next.has_value());
    auto second = search("same", 2, first.next);
    ASSERT_EQ(second.hits.size(), 2u);
    ASSERT_TRUE(second.next.has_value());
    auto third = search("same", 2, second.next);
    EXPECT_TRUE(third.hits.empty());
    EXPECT_FALSE(third.next.has_value());
}

TEST_F(SearchTest, EqualScoresComeInRowidOrderAcrossTheCursor) {
    std::int64_t a = add_section("b-first.md", "", "twin text", 0);
    std::int64_t b = add_section("a-second.md", "", "twin text", 0);
    ASSERT_LT(a, b);
    auto first = search("twin", 1);
    ASSERT_THAT(paths(first), ElementsAre("b-first.md"));
    ASSERT_TRUE(first.next.has_value());
    EXPECT_EQ(first.next->rowid, a);
    auto second = search("twin", 1, first.next);
    EXPECT_THAT(paths(second), ElementsAre("a-second.md"));
    EXPECT_EQ(second.next->score, first.next->score);
}

// Sections that cannot reach a page are skipped before ranking; every page
// must still be exactly what ranking every match gives.
TEST_F(SearchTest, PagesMatchRankingEveryMatch) {
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "omega", "tau"};
    std::uint64_t seed = 7;
    auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    for (int i = 0; i < 400; ++i) {
        std::string body;
        for (std::uint64_t w = 0, n = 3 + next(40); w < n; ++w) {
            body += words[next(next(2) == 0 ? 2 : 6)]; // the first two words are common
            body += next(9) == 0 ? "-beta " : " ";
        }
        std::string heading = next(4) == 0 ? std::string(words[next(6)]) + " notes" : "";
        // Some sections repeat earlier ones, for equal scores.
        if (i % 37 == 5) {
            body = "alpha beta alpha";
            heading.clear();
        }
        add_section("d" + std::to_string(i % 7) + "/" + words[i % 6] + std::to_string(i) + ".md",
                    heading, body, i);
    }
    const std::string reference = R"sql(
        WITH hits AS (
            SELECT rowid AS rid, path, heading, bm25(fts) AS score,
                   snippet(fts, 2, '', '', '…', 12) AS snip, offset_utf16 AS off
            FROM fts WHERE fts MATCH ?1)
        SELECT rid, path, heading, snip, off FROM hits
        WHERE ?2 IS NULL OR score > ?2 OR (score = ?2 AND rid > ?3)
        ORDER BY score ASC, rid ASC LIMIT ?4)sql";
    auto expected_page = [&](const std::string& text, std::uint32_t limit,
                             const std::optional<SearchCursor>& cursor) {
        auto rows =
            query([&](db::Connection& c) -> std::expected<std::vector<std::string>, IndexError> {
                auto stmt = c.prepare(reference);
                if (!stmt) {
                    return std::unexpected(IndexError::Message{stmt.error().message});
                }
                (void)stmt->bind(1, *fts::sanitize_query(text));
                if (cursor) {
                    (void)stmt->bind(2, cursor->score);
                    (void)stmt->bind(3, cursor->rowid);
                }
                (void)stmt->bind(4, std::int64_t{limit});
                std::vector<std::string> out;
                while (stmt->step().value_or(false)) {
                    out.push_back(stmt->bytes(0) + "|" + stmt->bytes(1) + "|" + stmt->bytes(2) +
                                  "|" + stmt->bytes(3) + "|" + stmt->bytes(4));
                }
                return out;
            });
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(std::vector<std::string>{});
    };
    // A lone phrase's first page counts its matches during the scan; the
    // long way, counting them first, must give the very same pages.
    for (std::string text : {"alpha", "beta", "gamma omega", "alpha beta", "alpha-beta", "notes",
                             "d3 tau", "alpha gamma delta omega tau"}) {
        for (auto [limit, count_in_scan] : {std::pair{1u, true},
                                            {3u, true},
                                            {10u, true},
                                            {50u, true},
                                            {1u, false},
                                            {10u, false}}) {
            SCOPED_TRACE(text + " / " + std::to_string(limit) + (count_in_scan ? "" : " / ahead"));
            std::optional<SearchCursor> cursor;
            for (int pages = 0; pages < 200; ++pages) {
                auto page = search(text, limit, cursor, count_in_scan);
                auto expected = expected_page(text, limit, cursor);
                std::vector<std::string> got;
                for (const auto& h : page.hits) {
                    got.push_back(h.path + "|" + h.heading.value_or("") + "|" + h.snippet + "|" +
                                  std::to_string(h.offset));
                }
                for (auto& row : expected) {
                    row = row.substr(row.find('|') + 1); // the rowid is checked by the cursor
                }
                ASSERT_EQ(got, expected) << "page " << pages;
                if (!page.next) {
                    break;
                }
                cursor = page.next;
            }
        }
    }
}

// A lone phrase's scores are weighed after the scan, as bm25() sums them;
// the statement's cut is exact unless a score just after the last one could
// weigh the same (and then come first by rowid).
TEST(SearchWeighing, TheCutIsExactUnlessANeighbourWeighsTheSame) {
    EXPECT_EQ(fts::detail::weighed_score(1.5, -1.1), -1.6500000000000001);
    EXPECT_TRUE(fts::detail::weighed_cut_is_exact(1.5, -1.1));
    // 1.5 times 1.7 and times the double just below it round alike.
    EXPECT_EQ(fts::detail::weighed_score(1.5, -1.7),
              fts::detail::weighed_score(1.5, std::nextafter(-1.7, 0.0)));
    EXPECT_FALSE(fts::detail::weighed_cut_is_exact(1.5, -1.7));
}

} // namespace
} // namespace quillet::index
