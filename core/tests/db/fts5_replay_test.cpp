#include "db/fts5.h"
#include "db/sqlite.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::db {
namespace {

// An in-memory database with a full-text table of two columns, its
// tokenizer replaying when `replaying`.
Connection table(bool replaying) {
    auto conn = Connection::open(":memory:");
    EXPECT_TRUE(conn.has_value());
    if (replaying) {
        EXPECT_TRUE(enable_token_replay(*conn, "porter").has_value());
    }
    EXPECT_TRUE(conn->exec("CREATE VIRTUAL TABLE t USING fts5(a, b, tokenize = 'porter unicode61')")
                    .has_value());
    return std::move(*conn);
}

void insert(Connection& conn, const std::string& a, const std::string& b) {
    auto stmt = conn.prepare("INSERT INTO t(a, b) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->bind_all(a, b).has_value());
    ASSERT_TRUE(stmt->execute().has_value());
}

std::vector<std::string> column(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << sql;
    std::vector<std::string> out;
    while (stmt && stmt->step().value_or(false)) {
        out.push_back(stmt->bytes(0));
    }
    return out;
}

Fts5Tokens tokens_of(std::string_view text) {
    auto source = Fts5TokenSource::open("porter", {"unicode61"});
    EXPECT_TRUE(source.has_value());
    auto tokens = source->tokenize(text);
    EXPECT_TRUE(tokens.has_value());
    return tokens.value_or(Fts5Tokens{});
}

// Tokens made ahead, on another connection, build the very index that
// tokenizing in the write builds.
TEST(Fts5TokenReplay, TokensMadeAheadWriteTheSameIndex) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"notes/Running Plans.md", "Runners were running; the plans ran late."},
        {"", "Ünïcödé wörds, ﬁ ligatures and café crème"},
        {"a/b-c.md", ""},
        {"x", "the the the connection connected connecting"},
    };
    Connection plain = table(false);
    Connection replayed = table(true);
    std::size_t handed_back = 0;
    for (const auto& [a, b] : rows) {
        insert(plain, a, b);
        Fts5Tokens ta = tokens_of(a);
        Fts5Tokens tb = tokens_of(b);
        const std::array<const Fts5Tokens*, 2> columns{&ta, &tb};
        Fts5TokenReplay replay("unicode61", columns);
        insert(replayed, a, b);
        handed_back += replay.replayed();
    }
    EXPECT_EQ(handed_back, 2 * rows.size());
    const std::string shadow = "SELECT quote(block) FROM t_data ORDER BY id";
    EXPECT_EQ(column(replayed, shadow), column(plain, shadow));
    EXPECT_EQ(column(replayed, "SELECT rowid FROM t WHERE t MATCH 'run'"),
              (std::vector<std::string>{"1"}));
}

// Only the text the tokens were made from gets them; any other text, and
// any text once the replay is gone, is tokenized as usual.
TEST(Fts5TokenReplay, HandsBackOnlyForTheSameTextAndArguments) {
    Connection conn = table(true);
    // A made-up token for "apple", to see where tokens are handed back.
    Fts5Tokens fake;
    fake.tokens.push_back({0, 0, 5, 0, 6});
    fake.bytes = "planet";
    fake.set_text("apple");
    Fts5Tokens empty = tokens_of("");
    {
        const std::array<const Fts5Tokens*, 2> columns{&empty, &fake};
        Fts5TokenReplay other_arguments("ascii", columns);
        insert(conn, "", "apple"); // row 1: tokenized, the arguments differ
        EXPECT_EQ(other_arguments.replayed(), 0u);
    }
    {
        const std::array<const Fts5Tokens*, 2> columns{&empty, &fake};
        Fts5TokenReplay replay("unicode61", columns);
        insert(conn, "", "apples"); // row 2: tokenized, another text
        EXPECT_EQ(replay.replayed(), 1u);
    }
    {
        const std::array<const Fts5Tokens*, 2> columns{nullptr, &fake};
        Fts5TokenReplay replay("unicode61", columns);
        insert(conn, "", "apple"); // row 3: the second column handed back
        EXPECT_EQ(replay.replayed(), 1u);
    }
    {
        const std::array<const Fts5Tokens*, 2> columns{&fake, &fake};
        Fts5TokenReplay replay("unicode61", columns);
        insert(conn, "apple", "apple"); // row 4: both columns handed back
        insert(conn, "apple", "apple"); // row 5: past the columns, tokenized
        EXPECT_EQ(replay.replayed(), 2u);
    }
    insert(conn, "", "apple"); // row 6: no replay
    EXPECT_EQ(column(conn, "SELECT rowid FROM t WHERE t MATCH 'apple' ORDER BY rowid"),
              (std::vector<std::string>{"1", "2", "5", "6"}));
    EXPECT_EQ(column(conn, "SELECT rowid FROM t WHERE t MATCH 'planet' ORDER BY rowid"),
              (std::vector<std::string>{"3", "4"}));
}

TEST(Fts5TokenSource, UnknownTokenizerFails) {
    EXPECT_FALSE(Fts5TokenSource::open("no-such-tokenizer", {}).has_value());
}

} // namespace
} // namespace quillet::db
