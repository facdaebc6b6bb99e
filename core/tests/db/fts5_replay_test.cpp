#include "db/fts5.h"
#include "db/sqlite.h"

#include <array>
#include <gtest/gtest.h>
#include <malloc.h>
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
    fake.append({0, "planet", 0, 5});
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

// The tokens read back as the tokenizer gave them, and a text's tokens take
// far less memory than a fixed record per token would (twenty bytes and the
// token's own).
TEST(Fts5Tokens, ReadBackAsMadeInLittleMemory) {
    Fts5Tokens made;
    // Figures that fit the short form, and each that does not: a step back,
    // far ahead, a long span, a long token, odd flags.
    const std::string long_token(300, 'q');
    const std::vector<Fts5Tokens::Token> given = {
        {0, "alpha", 0, 5},
        {1, "alph", 0, 5},
        {0, "", 7, 7},
        {0, "x", 3, 2},
        {0, "big", 70000, 90000},
        {0, "next", 70001, 70005},
        {0, long_token, 70010, 70310},
        {-1, "odd", 70400, 70403},
        {6, "odd", 70404, 70407},
    };
    for (const auto& token : given) {
        made.append(token);
    }
    std::vector<Fts5Tokens::Token> read;
    Fts5Tokens::Reader reader(made);
    for (Fts5Tokens::Token token; reader.next(token);) {
        read.push_back(token);
    }
    EXPECT_EQ(read, given);

    std::string text;
    for (int i = 0; text.size() < 100'000; ++i) {
        text += "Running plans of the committee " + std::to_string(i) + ", filed late. ";
    }
    auto source = Fts5TokenSource::open("porter", {"unicode61"});
    ASSERT_TRUE(source.has_value());
    // The heap in use, small blocks and mapped ones.
    auto heap = [] {
        const auto info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heap();
    auto tokens = source->tokenize(text);
    const std::size_t held = heap() - before;
    ASSERT_TRUE(tokens.has_value());
    EXPECT_TRUE(tokens->are_of(text));
    EXPECT_LT(held, 2 * text.size());
}

TEST(Fts5TokenSource, UnknownTokenizerFails) {
    EXPECT_FALSE(Fts5TokenSource::open("no-such-tokenizer", {}).has_value());
}

} // namespace
} // namespace quillet::db
