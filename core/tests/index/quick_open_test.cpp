#include "index/fuzzy.h"
#include "index/quick_open.h"
#include "seeded_index.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <unordered_map>

namespace quillet::index {
namespace {

using quick_open::MatchRange;
using quick_open::QuickOpenHit;
using ::testing::ElementsAre;

class QuickOpenTest : public testing::SeededIndex {
protected:
    std::vector<QuickOpenHit> open(std::string_view q, std::vector<std::string> recent,
                                   std::uint32_t limit) {
        auto hits =
            query([&](db::Connection& c) { return quick_open::quick_open(c, q, recent, limit); });
        EXPECT_TRUE(hits.has_value()) << hits.error().to_string();
        return hits ? std::move(*hits) : std::vector<QuickOpenHit>{};
    }

    static std::vector<std::pair<std::string, std::int64_t>>
    listing(const std::vector<QuickOpenHit>& hits) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& h : hits) {
            out.emplace_back(h.path, h.score);
        }
        return out;
    }
};

using Listed = std::pair<std::string, std::int64_t>;

TEST(RecencyBonusTest, FallsBy40PerPlace) {
    EXPECT_EQ(quick_open::recency_bonus(0), 1000);
    EXPECT_EQ(quick_open::recency_bonus(1), 960);
    EXPECT_EQ(quick_open::recency_bonus(24), 40);
    EXPECT_EQ(quick_open::recency_bonus(25), 0);
    EXPECT_EQ(quick_open::recency_bonus(static_cast<std::size_t>(-1)), 0);
}

TEST_F(QuickOpenTest, RanksByScoreThenPathWithRangesAndRecency) {
    add_file("notes/plan.md");
    add_file("plan.md");
    add_file("b/plan.md");
    add_file("a/plan.md");
    add_file("other.md");
    auto hits = open("plan", {}, 10);
    ASSERT_THAT(listing(hits), ElementsAre(Listed{"plan.md", 91}, Listed{"a/plan.md", 83},
                                           Listed{"b/plan.md", 83}, Listed{"notes/plan.md", 83}));
    EXPECT_THAT(hits[0].match_ranges, ElementsAre(MatchRange{0, 4}));
    EXPECT_THAT(hits[3].match_ranges, ElementsAre(MatchRange{6, 10}));

    // A recent path gains its bonus; positions count from the newest, the
    // first occurrence wins.
    hits = open("plan", {"notes/plan.md", "b/plan.md", "notes/plan.md"}, 10);
    EXPECT_THAT(listing(hits), ElementsAre(Listed{"notes/plan.md", 1083}, Listed{"b/plan.md", 1043},
                                           Listed{"plan.md", 91}, Listed{"a/plan.md", 83}));
    // Only the first limit hits are kept.
    EXPECT_THAT(listing(open("plan", {}, 2)),
                ElementsAre(Listed{"plan.md", 91}, Listed{"a/plan.md", 83}));
}

TEST_F(QuickOpenTest, AnyLimitGivesAPrefixOfTheFullRanking) {
    // Many equal scores, so the cut has to follow the path order exactly.
    for (int i = 0; i < 60; ++i) {
        add_file("d" + std::to_string(i % 4) + "/note" + std::to_string(i % 15) + "-" +
                 std::to_string(i) + ".md");
    }
    std::vector<std::string> recent = {"d1/note1-1.md", "d1/note3-33.md"};
    auto full = open("note", recent, 200);
    ASSERT_EQ(full.size(), 60u);
    for (std::uint32_t limit : {1u, 5u, 17u, 59u}) {
        auto cut = open("note", recent, limit);
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin()) && cut.size() == limit)
            << limit;
    }
    EXPECT_EQ(full[0].path, "d1/note1-1.md");
    EXPECT_EQ(full[1].path, "d1/note3-33.md");
}

TEST_F(QuickOpenTest, QueryIsMatchedUntrimmedUnlessBlank) {
    add_file("my notes.md", 2);
    add_file("notes.md", 1);
    EXPECT_THAT(listing(open(" n", {}, 10)), ElementsAre(Listed{"my notes.md", 39}));
    EXPECT_THAT(listing(open("N", {}, 10)).size(), 2u);
    // Blank queries list instead (newest first).
    EXPECT_THAT(listing(open(" \t ", {}, 10)),
                ElementsAre(Listed{"my notes.md", 0}, Listed{"notes.md", 0}));
}

TEST_F(QuickOpenTest, LimitsAreClamped) {
    for (int i = 0; i < 250; ++i) {
        add_file("n" + std::to_string(i) + ".md", i);
    }
    EXPECT_EQ(open("n", {}, 0).size(), 1u);
    EXPECT_EQ(open("n", {}, 1000).size(), 200u);
    EXPECT_EQ(open("", {}, 0).size(), 1u);
    EXPECT_EQ(open("", {}, 1000).size(), 200u);
    EXPECT_TRUE(open("xyz", {}, 10).empty());
}

TEST_F(QuickOpenTest, EmptyQueryListsRecentsThenNewest) {
    add_file("x.md", 10);
    add_file("y.md", 20);
    add_file("old.md", 5);
    add_file("new.md", 50);
    add_file("b-same.md", 30);
    add_file("a-same.md", 30);
    // Recents the index does not hold are skipped but keep their place.
    EXPECT_THAT(listing(open("", {"x.md", "gone.md", "y.md"}, 10)),
                ElementsAre(Listed{"x.md", 1000}, Listed{"y.md", 920}, Listed{"new.md", 0},
                            Listed{"a-same.md", 0}, Listed{"b-same.md", 0}, Listed{"old.md", 0}));
    // A recent listed twice appears once, at its first place.
    EXPECT_THAT(listing(open("", {"new.md", "x.md", "new.md"}, 4)),
                ElementsAre(Listed{"new.md", 1000}, Listed{"x.md", 960}, Listed{"a-same.md", 0},
                            Listed{"b-same.md", 0}));
    // The limit cuts the recents too.
    EXPECT_THAT(listing(open("", {"old.md", "x.md", "y.md"}, 2)),
                ElementsAre(Listed{"old.md", 1000}, Listed{"x.md", 960}));
    for (const auto& h : open("", {"x.md"}, 10)) {
        EXPECT_TRUE(h.match_ranges.empty());
    }
}

TEST_F(QuickOpenTest, EmptyIndexAndDatabaseFailures) {
    EXPECT_TRUE(open("", {"x.md"}, 10).empty());
    EXPECT_TRUE(open("x", {"x.md"}, 10).empty());
    exec("DROP TABLE files");
    for (std::string q : {"", "x"}) {
        auto hits = query([&](db::Connection& c) { return quick_open::quick_open(c, q, {}, 5); });
        ASSERT_FALSE(hits.has_value());
        EXPECT_TRUE(hits.error().is<IndexError::Message>());
    }
}

// The index's quick open keeps its paths between queries and narrows a
// query that extends the last one to the paths that matched it; it must
// answer exactly as a fresh scan: while typing and deleting, with ASCII
// queries that only non-ASCII paths match through case folding (the Kelvin
// sign, dotted capital I), and after changes made on the query's own
// connection or on another one.
TEST_F(QuickOpenTest, KeptPathsAnswerAsAFreshScanWhileTypingAndAfterChanges) {
    for (int i = 0; i < 150; ++i) {
        add_file((i % 3 ? "Area" : "notes") + std::to_string(i % 7) + "/Meeting note " +
                 std::to_string(i) + (i % 5 ? ".md" : ".txt"));
    }
    for (const char* path : {"caf\xC3\xA9/Men\xC3\xBC.md",
                             "\xE2\x84\xAA"
                             "elvin.md",
                             "\xC4\xB0stanbul/ki.md", "KEL/l.md",
                             "\xC3\x9C"
                             "ber.md"}) {
        add_file(path);
    }
    // A path's first place counts; a path the index lacks earns nothing.
    const std::vector<std::string> recent = {"Area1/Meeting note 1.md", "notes0/Meeting note 3.md",
                                             "Area1/Meeting note 1.md", "gone/meeting.md"};
    auto expect_fresh = [&](std::string_view q) {
        SCOPED_TRACE(std::string(q));
        auto kept = index_->quick_open(q, recent, 20);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(*kept, open(q, recent, 20));
    };
    auto type = [&](std::string_view word) {
        for (std::size_t n = 1; n <= word.size(); ++n) {
            expect_fresh(word.substr(0, n));
        }
        for (std::size_t n = word.size(); n-- > 1;) {
            expect_fresh(word.substr(0, n));
        }
    };
    type("meeting 1");
    type("kel");
    type("ist");
    type("caf\xC3\xA9 m\xC3\xBC");
    type("\xC3\xBC"
         "b");
    type("MEET/1");
    expect_fresh("   ");

    // A change on the query's own connection (the pool hands out the last
    // connection given back) while a query is narrowed.
    expect_fresh("meeting 2");
    add_file("x/meeting 2 again.md");
    expect_fresh("meeting 2 ");
    expect_fresh("meeting 2 a");
    // A change through another connection of the pool.
    {
        auto pool = index_->pool_snapshot();
        ASSERT_TRUE(pool.has_value());
        auto own = (*pool)->get();
        auto other = (*pool)->get();
        ASSERT_TRUE(own.has_value() && other.has_value());
        ASSERT_TRUE(other->get().exec("DELETE FROM files WHERE path LIKE 'x/%'").has_value());
        ASSERT_TRUE(other->get()
                        .exec("INSERT INTO files (path, mtime, size, last_indexed) "
                              "VALUES ('y/meeting 2 again.md', 0, 0, 0)")
                        .has_value());
    }
    expect_fresh("meeting 2 ag");
    expect_fresh("meeting 2 aga");
    auto hits = index_->quick_open("meeting 2 aga", recent, 20);
    ASSERT_TRUE(hits.has_value());
    ASSERT_FALSE(hits->empty());
    EXPECT_EQ(hits->front().path, "y/meeting 2 again.md");
}

// The kept paths' quick open against the plain definition: every path
// matched in full, the first place of a recent path adding its bonus, sorted
// by score and then path, cut at the limit. Random paths in a few folders
// with many equal scores (so the cut falls among ties), mixed case and
// non-ASCII letters (the Kelvin sign and dotted capital I fold to ASCII),
// random queries typed and deleted a character at a time, with random
// recents and limits.
TEST_F(QuickOpenTest, KeptPathsRankAsEveryPathMatchedInFull) {
    std::mt19937 rng(20261215);
    auto pick = [&](const auto& from) { return from[rng() % std::size(from)]; };
    const std::vector<std::string> pieces = {
        "a",        "r",       "e",        "m",        "o",
        "t",        "k",       "i",        "A",        "R",
        "E",        "M",       "K",        "I",        "1",
        "2",        "7",       "/",        "-",        ".",
        " ",        "_",       "\xC3\xA9", "\xC3\x89", "\xE2\x84\xAA",
        "\xC4\xB0", "\xC3\xBC"};
    const std::vector<std::string> words = {"area", "Area", "meet", "Meeting", "rome",
                                            "kite", "tame", "Trek", "emit",    "item"};
    std::set<std::string> unique;
    while (unique.size() < 600) {
        std::string path;
        if (rng() % 3 != 0) {
            path = pick(words) + std::to_string(rng() % 4) + "/";
        }
        for (int n = 1 + static_cast<int>(rng() % 3); n-- > 0;) {
            path += rng() % 2 != 0 ? pick(words) : "";
            for (int k = static_cast<int>(rng() % 4); k-- > 0;) {
                path += pick(pieces);
            }
        }
        unique.insert(path + (rng() % 4 != 0 ? ".md" : ""));
    }
    const std::vector<std::string> paths(unique.begin(), unique.end());
    std::string insert = "INSERT INTO files (path, mtime, size, last_indexed) VALUES ";
    for (const std::string& path : paths) {
        std::string quoted;
        for (char c : path) {
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        }
        insert += (&path == &paths.front() ? "('" : ", ('") + quoted + "', 0, 0, 0)";
    }
    exec(insert);

    auto expected = [&](const std::string& q, const std::vector<std::string>& recent,
                        std::uint32_t limit) {
        std::unordered_map<std::string, std::size_t> place;
        for (std::size_t i = recent.size(); i-- > 0;) {
            place[recent[i]] = i;
        }
        std::vector<QuickOpenHit> all;
        for (const std::string& path : paths) {
            if (auto found = fuzzy::match(q, path)) {
                const auto it = place.find(path);
                all.push_back(
                    {path,
                     found->score + (it != place.end() ? quick_open::recency_bonus(it->second) : 0),
                     quick_open::utf16_match_ranges(path, found->indices)});
            }
        }
        std::sort(all.begin(), all.end(), [](const QuickOpenHit& a, const QuickOpenHit& b) {
            return a.score != b.score ? a.score > b.score : a.path < b.path;
        });
        all.resize(std::min<std::size_t>(all.size(), limit));
        return all;
    };
    // Hits as text, to show where they differ.
    auto shown = [](const std::vector<QuickOpenHit>& hits) {
        std::vector<std::string> lines;
        for (const QuickOpenHit& hit : hits) {
            std::string line = hit.path + " " + std::to_string(hit.score);
            for (const MatchRange& range : hit.match_ranges) {
                line += " " + std::to_string(range.start) + "-" + std::to_string(range.end);
            }
            lines.push_back(std::move(line));
        }
        return lines;
    };
    // Queries from the words and pieces, in mixed case, some from a path.
    auto random_query = [&] {
        std::string q;
        if (rng() % 4 == 0) {
            const std::string& path = pick(paths);
            const std::size_t from = rng() % path.size();
            q = path.substr(from, 1 + rng() % 6);
        } else {
            for (int n = 1 + static_cast<int>(rng() % 3); n-- > 0;) {
                q += rng() % 2 != 0 ? pick(words).substr(0, 1 + rng() % 4) : pick(pieces);
            }
        }
        for (char& c : q) {
            if (c >= 'a' && c <= 'z' && rng() % 5 == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return q;
    };
    // The prefixes of a query at character bounds.
    auto prefixes = [](const std::string& q) {
        std::vector<std::string> out;
        for (std::size_t n = 1; n <= q.size(); ++n) {
            if (n == q.size() || (static_cast<unsigned char>(q[n]) & 0xC0) != 0x80) {
                out.push_back(q.substr(0, n));
            }
        }
        return out;
    };
    const std::uint32_t limits[] = {1, 3, 20, 50, 200};
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> recent;
        for (int n = static_cast<int>(rng() % 30); n-- > 0;) {
            recent.push_back(rng() % 10 != 0 ? pick(paths) : "gone/" + pick(words));
        }
        const std::uint32_t limit = pick(limits);
        const std::vector<std::string> typed = prefixes(random_query());
        std::vector<std::string> keys(typed.begin(), typed.end());
        keys.insert(keys.end(), typed.rbegin() + 1, typed.rend());
        for (const std::string& q : keys) {
            auto kept = index_->quick_open(q, recent, limit);
            ASSERT_TRUE(kept.has_value());
            ASSERT_EQ(shown(*kept), shown(expected(q, recent, limit)))
                << "query \"" << q << "\", limit " << limit << ", " << recent.size() << " recent";
        }
    }
}

} // namespace
} // namespace quillet::index
