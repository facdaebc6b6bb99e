#include "blocks/markup.h"
#include "blocks/parse.h"
#include "markdown/destination.h"
#include "util/utf8.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quillet::blocks::markup {

// Compact test output for failing comparisons.
void PrintTo(const InlineRun& r, std::ostream* os) {
    *os << "{\"" << r.text << "\"";
    if (r.emphasis)
        *os << " em";
    if (r.strong)
        *os << " strong";
    if (r.strikethrough)
        *os << " del";
    if (r.code)
        *os << " code";
    if (r.link)
        *os << " link=" << *r.link;
    if (r.image) {
        *os << " image=" << r.image->destination;
        if (r.image->title)
            *os << " title=" << *r.image->title;
        if (r.image->path)
            *os << " path=" << *r.image->path << (r.image->file_url ? " (file URL)" : "");
    }
    if (r.footnote)
        *os << " footnote=" << *r.footnote;
    *os << "}";
}

namespace {

// Builder for expected runs: R("x").em().link("u").
struct R {
    InlineRun run;
    explicit R(std::string text) { run.text = std::move(text); }
    R& em() { return run.emphasis = true, *this; }
    R& strong() { return run.strong = true, *this; }
    R& del() { return run.strikethrough = true, *this; }
    R& code() { return run.code = true, *this; }
    R& link(std::string t) { return run.link = std::move(t), *this; }
    // An image whose destination names the file as written.
    R& image(std::string t) {
        auto path = markdown::file_path(t);
        run.image =
            blocks::markup::ImageTarget{.destination = std::move(t),
                                        .title = std::nullopt,
                                        .path = path ? std::optional(path->path) : std::nullopt,
                                        .file_url = path && path->file_url};
        return *this;
    }
    R& footnote(std::string t) { return run.footnote = std::move(t), *this; }
    operator InlineRun() const { return run; }
};

R L(std::string text, std::string target) {
    return std::move(R(std::move(text)).link(std::move(target)));
}
R F(std::string label) {
    return std::move(R(label).footnote(label));
}

Block block_of(BlockKind kind) {
    Block b;
    b.set_kind(kind);
    return b;
}

struct RunCase {
    const char* name;
    std::string text;
    std::vector<InlineRun> want;
};

TEST(MarkupTest, InlineRunsTable) {
    const std::vector<RunCase> cases = {
        {"url with trailing full stop",
         "Go to https://a.b.",
         {R("Go to "), L("https://a.b", "https://a.b"), R(".")}},
        {"www prefix gains http", "www.a.b/x)", {L("www.a.b/x", "http://www.a.b/x"), R(")")}},
        {"host without a full stop", "http://host:8080", {R("http://host:8080")}},
        {"prefix case ignored", "HTTPS://A.B", {L("HTTPS://A.B", "HTTPS://A.B")}},
        {"url ends at <", "http://a.b/c<d", {L("http://a.b/c", "http://a.b/c"), R("<d")}},
        {"trailing punctuation run",
         "(http://a.b/x?!\"')",
         {R("("), L("http://a.b/x", "http://a.b/x"), R("?!\"')")}},
        {"url inside a word", "xhttp://a.b", {R("x"), L("http://a.b", "http://a.b")}},
        {"bare prefix", "www. http:// http://. https://-", {R("www. http:// http://. https://-")}},
        {"non-ascii around",
         "é http://a.b/ü é",
         {R("é "), L("http://a.b/ü", "http://a.b/ü"), R(" é")}},
        {"e-mail", "mail me@a.b.", {R("mail "), L("me@a.b", "mailto:me@a.b"), R(".")}},
        {"e-mail domain trimmed",
         "x.y_z+1@a-b.c-",
         {L("x.y_z+1@a-b.c", "mailto:x.y_z+1@a-b.c"), R("-")}},
        {"e-mail without domain full stop", "a@b. and a@.", {R("a@b. and a@.")}},
        {"failed prefix skips the e-mail rule there",
         "www.me@a.b",
         {R("w"), L("ww.me@a.b", "mailto:ww.me@a.b")}},
        {"footnote references", "see [^1] and [^a b]", {R("see "), F("1"), R(" and [^a b]")}},
        {"footnotes back to back merge", "[^x][^x][^y]", {R("xx").footnote("x"), F("y")}},
        {"footnote without label or close", "[^] [^ [^abc", {R("[^] [^ [^abc")}},
        {"styles, link and code span",
         "**[link](u)** and `x`",
         {R("link").strong().link("u"), R(" and "), R("x").code()}},
        {"code span drops styles", "*a `c` b*", {R("a ").em(), R("c").code(), R(" b").em()}},
        {"emphasis and strikethrough",
         "*e* ~~d~~ ***b***",
         {R("e").em(), R(" "), R("d").del(), R(" "), R("b").em().strong()}},
        {"link text is not scanned",
         "[see http://a.b](u) me@a.b",
         {R("see http://a.b").link("u"), R(" "), L("me@a.b", "mailto:me@a.b")}},
        {"angle autolink", "<http://x.y/z>", {L("http://x.y/z", "http://x.y/z")}},
        {"image", "![alt](p.png)", {R("alt").image("p.png")}},
        {"empty image", "![](p.png)", {}},
        {"image inside link",
         "[![i](p.png) t](u)",
         {R("i").link("u").image("p.png"), R(" t").link("u")}},
        {"inline html stays plain", "a <b>bold</b> c", {R("a <b>bold</b> c")}},
        {"soft and hard breaks", "one\ntwo  \nthree", {R("one two\nthree")}},
        {"two paragraphs in a quote", "> a\n>\n> b\n", {R("a\nb")}},
        {"tight list items each start a line", "- a\n- b\n", {R("a\nb")}},
        {"loose list items", "- a\n\n- b\n", {R("a\nb")}},
        {"heading in a list item", "- # H\n  t\n", {R("H\nt")}},
        {"heading in a quote", "> # H\n> t\n", {R("H\nt")}},
        {"table in a quote", "> | a | b |\n> |---|---|\n> | c | d |\n", {R("a\tb\nc\td")}},
        {"a nested list item starts a line of its own",
         "- Plain bullet\n  - Nested bullet\n",
         {R("Plain bullet\nNested bullet")}},
        {"wiki links stay plain text",
         "[[Wiki Page]] and [[target|label]]",
         {R("[[Wiki Page]] and [[target|label]]")}},
        {"fenced code", "```rust\nlet x;\n\nend\n```\n", {R("let x;\n\nend\n").code()}},
        {"indented code", "    a *b*\n", {R("a *b*\n").code()}},
        {"paragraph after code gets no extra break",
         "```\nx\n```\npara http://a.b\n",
         {R("x\n").code(), R("para "), L("http://a.b", "http://a.b")}},
        {"thematic break", "***\n", {}},
        {"html block",
         "<div>\nhttp://a.b\n</div>\n",
         {R("<div>\n"), L("http://a.b", "http://a.b"), R("\n</div>\n")}},
        {"task marker gives nothing", "- [x] done\n", {R("done")}},
        {"front matter lines are plain text", "---\ntitle: x\n---\n", {R("title: x\n")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inline_runs(c.text, {}), c.want) << c.name << ": " << c.text;
    }
}

TEST(MarkupTest, PushRunMergesOnlyEqualStyles) {
    std::vector<InlineRun> runs;
    push_run(runs, R("a"));
    push_run(runs, R(""));
    push_run(runs, R("b"));
    push_run(runs, R("c").link("u"));
    push_run(runs, R("d").link("u"));
    push_run(runs, R("e").link("v"));
    push_run(runs, R("f").footnote("1"));
    push_run(runs, R("g").em());
    EXPECT_EQ(runs, (std::vector<InlineRun>{R("ab"), R("cd").link("u"), R("e").link("v"),
                                            R("f").footnote("1"), R("g").em()}));

    InlineStyle style;
    style.links = {"outer", "inner"};
    style.images = {InlineRun(R("").image("img")).image.value()};
    style.strong = 2;
    style.code = 1;
    EXPECT_EQ(styled_run("t", style), InlineRun(R("t").strong().code().link("inner").image("img")));
    EXPECT_EQ(styled_run("t", InlineStyle{}), InlineRun(R("t")));
}

TEST(MarkupTest, FootnoteDefinitions) {
    Block para = block_of(BlockKind::Paragraph{});
    struct Case {
        std::string text;
        std::optional<std::string> label;
        std::vector<InlineRun> runs;
    };
    const std::vector<Case> cases = {
        {"[^note]: Some *text*", "note", {R("Some "), R("text").em()}},
        {" \t[^1]:   x [^2]", "1", {R("x "), F("2")}},
        {"[^é]:x", "é", {R("x")}},
        {"[^]: x", std::nullopt, {}},
        {"[^a b]: x *y*", std::nullopt, {R("[^a b]: x "), R("y").em()}},
        {"[^a]x", std::nullopt, {F("a"), R("x")}},
        {"[^a\u00a0b]: x *y*", std::nullopt, {R("[^a\u00a0b]: x "), R("y").em()}},
    };
    for (const auto& c : cases) {
        BlockMarkup m = block_markup(c.text, para, {});
        EXPECT_EQ(m.footnote_definition, c.label) << c.text;
        EXPECT_EQ(m.runs, c.runs) << c.text;
        EXPECT_FALSE(m.table) << c.text;
    }
}

// A block's runs end with its last text: a code block closing a quote or
// an item leaves no empty last line.
TEST(MarkupTest, BlockRunsEndWithTheirText) {
    EXPECT_EQ(
        block_markup("> a\n>\n> ```\n> x\n> ```\n", block_of(BlockKind::BlockQuote{}), {}).runs,
        (std::vector<InlineRun>{R("a\n"), R("x").code()}));
    EXPECT_EQ(block_markup("    a\n    b\n", block_of(BlockKind::CodeFence{}), {}).runs,
              (std::vector<InlineRun>{R("a\nb").code()}));
}

TEST(MarkupTest, TableBlocks) {
    Block table = block_of(BlockKind::Table{});
    BlockMarkup m = block_markup("| a | *b* | c |\n|:--|--:|:-:|\n"
                                 "| `c` | [d](u) | ![i](p) <b>x</b> http://a.b |\n"
                                 "| ~~s~~ |\n",
                                 table, {});
    EXPECT_TRUE(m.runs.empty());
    EXPECT_FALSE(m.footnote_definition);
    ASSERT_TRUE(m.table);
    EXPECT_EQ(m.table->alignments,
              (std::vector<Alignment>{Alignment::Left, Alignment::Right, Alignment::Center}));
    EXPECT_EQ(m.table->header, (std::vector<Cell>{{R("a")}, {R("b").em()}, {R("c")}}));
    ASSERT_EQ(m.table->rows.size(), 2u);
    EXPECT_EQ(m.table->rows[0],
              (std::vector<Cell>{{R("c").code()}, {R("d").link("u")}, {R("i x http://a.b")}}));
    EXPECT_EQ(m.table->rows[1][0], (Cell{R("s").del()}));

    // The same text in a block of another kind is ordinary inline content.
    BlockMarkup p = block_markup("| a |\n|---|\n", block_of(BlockKind::Paragraph{}), {});
    EXPECT_FALSE(p.table);
    EXPECT_EQ(p.runs, (std::vector<InlineRun>{R("a")}));
}

TEST(MarkupTest, TableCaps) {
    std::string wide = "|";
    std::string rule = "|";
    std::string row = "|";
    for (int i = 0; i < 70; ++i) {
        wide += " h" + std::to_string(i) + " |";
        rule += "---|";
        row += " c" + std::to_string(i) + " |";
    }
    std::string text = wide + "\n" + rule + "\n" + row + "\n";
    BlockMarkup m = block_markup(text, block_of(BlockKind::Table{}), {});
    ASSERT_TRUE(m.table);
    EXPECT_EQ(m.table->alignments.size(), 64u);
    ASSERT_EQ(m.table->header.size(), 64u);
    EXPECT_EQ(m.table->header[63], (Cell{R("h63")}));
    ASSERT_EQ(m.table->rows.size(), 1u);
    EXPECT_EQ(m.table->rows[0].size(), 64u);
    // What is left out is counted, for the preview to say so.
    EXPECT_EQ(m.table->omitted_columns, 6u);
    EXPECT_EQ(m.table->omitted_rows, 0u);

    std::string tall = "| a |\n|---|\n";
    for (int i = 0; i < 1200; ++i) {
        tall += "| r" + std::to_string(i) + " |\n";
    }
    m = block_markup(tall, block_of(BlockKind::Table{}), {});
    ASSERT_EQ(m.table->rows.size(), 1000u);
    EXPECT_EQ(m.table->rows[999][0], (Cell{R("r999")}));
    EXPECT_EQ(m.table->omitted_rows, 200u);
    EXPECT_EQ(m.table->omitted_columns, 0u);
}

class MarkupWindowTest : public ::testing::Test {
protected:
    void load(std::string_view text) {
        rope = text::Rope(text);
        blocks = parse_full(rope, {});
        std::uint64_t id = 10;
        for (auto& b : blocks) {
            b.set_id(id++);
        }
    }
    std::vector<std::uint64_t> ids(std::uint64_t start, std::uint64_t end) {
        std::vector<std::uint64_t> out;
        for (const auto& e : markup(rope, blocks, {}, start, end)) {
            out.push_back(e.id);
        }
        return out;
    }
    text::Rope rope;
    std::vector<Block> blocks;
};

TEST_F(MarkupWindowTest, SelectsBlocksMeetingTheWindow) {
    // Blocks: heading [0,4), paragraph [5,14), items [15,19) and [19,23).
    load("# A\n\npara one\n\n- x\n- y\n");
    ASSERT_EQ(blocks.size(), 4u);
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(ids(0, 100), (V{10, 11, 12, 13}));
    EXPECT_EQ(ids(4, 5), V{}); // the blank line only
    EXPECT_EQ(ids(3, 6), (V{10, 11}));
    EXPECT_EQ(ids(5, 5), V{});   // the first byte of a block
    EXPECT_EQ(ids(7, 7), V{11}); // strictly inside
    EXPECT_EQ(ids(9, 2), V{11}); // reversed: the start alone
    EXPECT_EQ(ids(18, 19), V{12});
    EXPECT_EQ(ids(23, 30), V{}); // at the end of the text
    EXPECT_EQ(ids(500, 600), V{});

    auto entries = markup(rope, blocks, {}, 0, 100);
    EXPECT_EQ(entries[0].runs, (std::vector<InlineRun>{R("A")}));
    EXPECT_EQ(entries[1].utf16_start, 5u);
    EXPECT_EQ(entries[1].utf16_end, 14u);
    EXPECT_EQ(entries[2].runs, (std::vector<InlineRun>{R("x")}));
}

TEST_F(MarkupWindowTest, ACacheParsesOnlyWhatChanged) {
    // Each call gives what a call without the cache gives; only blocks whose
    // kind, source or parse options changed since the last call are parsed.
    MarkupCache cache;
    const auto check = [&](std::size_t parsed, const ParseOptions& options = {}) {
        const auto cached = markup(rope, blocks, options, 0, rope.len_utf16(), &cache);
        EXPECT_EQ(cached, markup(rope, blocks, options, 0, rope.len_utf16()));
        EXPECT_EQ(cache.parsed(), parsed);
    };
    const std::string table = "| a |\n|---|\n| *b* |\n";
    load("# Head\n\npara *one*\n\n- x\n  - y\n\n```\ncode\n```\n\n" + table);
    ASSERT_EQ(blocks.size(), 5u);
    check(5);
    check(0);
    // Typing in the paragraph: its id stays, its source changes.
    load("# Head\n\npara *one* typed\n\n- x\n  - y\n\n```\ncode\n```\n\n" + table);
    check(1);
    // Another item inside the list: the list block's source changes.
    load("# Head\n\npara *one* typed\n\n- x\n  - y\n  - z\n\n```\ncode\n```\n\n" + table);
    check(1);
    // The heading written another way; the blocks after it only moved.
    load("Head\n===\n\npara *one* typed\n\n- x\n  - y\n  - z\n\n```\ncode\n```\n\n" + table);
    check(1);
    check(5, ParseOptions{.tables = false});
    check(0, ParseOptions{.tables = false});
}

// Typing in a table reads only the rows that changed again; whatever the
// edit, the table is as a fresh read gives it.
TEST_F(MarkupWindowTest, ATableTypedIntoMatchesAFreshRead) {
    MarkupCache cache;
    std::string text = "para\n\n| a | *b* |\n|:--|--:|\n| 1 | [x][r] |\n| `2 | 3` |\n"
                       "| 4 \\| 5 | 6 |\n| 7 | 8 |\n\n[r]: /u\n";
    struct Edit {
        std::string_view find; // the edit replaces its first occurrence
        std::string_view with;
    };
    const Edit edits[] = {
        {"| 7 | 8 |", "| 7 | 8x |"},              // the last row
        {"| 1 |", "| 1 **bold** |"},              // the first row
        {"| `2 | 3` |\n", ""},                    // a row goes
        {"| 7 |", "| new | row |\n| 7 |"},        // a row comes
        {"| 4 \\| 5 | 6 |", "| 4 | 5 | 6 | 7 |"}, // cells past the header's
        {"| new | row |", "| ~~a~~ |"},           // fewer cells
        {"| a | *b* |", "| a | *c* |"},           // the header
        {"|:--|--:|", "|:-:|---|"},               // the delimiter row
        {"| 7 | 8x |\n", "| 7 | 8x |\nlazy\n"},   // a line of one cell
        {"lazy", "la<b>zy</b> http://x.y"},       // inline HTML and an autolink
        {"| ~~a~~ |", "| ~~a~~ \xe2\x82 |"},      // a malformed sequence in a row
        {"| 1 **bold** |", "| 1 **bold** z |"},   // a key in another row
        {"| 1 **bold** z |", "| 1 **bold** |"},
        {"\xe2\x82 |", "\xe2\x82\xff |"},   // a key beside it
        {"| 7 |", "    | 7 |"},             // an indented row
        {"| 1 **bold** |", "| 1 **bo\r\n"}, // a CR in the table
        {"\r\n", "\n"},
    };
    load(text);
    // A caller that holds what it was given, and splices in the rows that
    // come alone; now and then another caller asks without holding anything.
    std::map<std::uint64_t, std::pair<std::uint64_t, BlockMarkupEntry>> holding;
    std::size_t rows_alone = 0;
    std::size_t calls = 0;
    auto check = [&](std::string_view step) {
        const auto fresh = markup(rope, blocks, {}, 0, rope.len_utf16());
        if (++calls % 3 == 0) {
            EXPECT_EQ(markup(rope, blocks, {}, 0, rope.len_utf16(), &cache), fresh) << step;
        }
        MarkupSince since;
        for (const auto& [id, held] : holding) {
            since.held.push_back({id, held.first});
        }
        auto answer = window_markup(rope, blocks_in_window(rope, blocks, 0, rope.len_utf16()), {},
                                    &cache, nullptr, &since);
        ASSERT_EQ(since.stamps.size(), answer.size());
        std::vector<BlockMarkupEntry> made;
        for (std::size_t i = 0; i < answer.size(); ++i) {
            BlockMarkupEntry entry = answer[i];
            const auto alone = std::ranges::find(since.tables, entry.id, &MarkupSince::Table::id);
            if (alone != since.tables.end()) {
                ++rows_alone;
                // Its text is its source, as the caller reads it.
                EXPECT_EQ(entry.text, "") << step;
                const auto block = std::ranges::find(blocks, entry.id, &Block::id);
                ASSERT_NE(block, blocks.end());
                std::string source = util::to_utf8_lossy(rope.slice_bytes(
                    std::size_t(block->byte_start()), std::size_t(block->byte_end())));
                while (source.ends_with('\n') || source.ends_with('\r')) {
                    source.pop_back();
                }
                entry.text = source;
                const auto& rows = holding.at(entry.id).second.table->rows;
                ASSERT_LE(alone->rows.before + alone->rows.after, rows.size()) << step;
                auto& spliced = entry.table->rows;
                spliced.insert(spliced.begin(), rows.begin(),
                               rows.begin() + std::ptrdiff_t(alone->rows.before));
                spliced.insert(spliced.end(), rows.end() - std::ptrdiff_t(alone->rows.after),
                               rows.end());
            }
            holding[entry.id] = {since.stamps[i], entry};
            made.push_back(std::move(entry));
        }
        EXPECT_EQ(made, fresh) << step << "\n" << text;
    };
    check("first");
    for (const Edit& edit : edits) {
        const std::size_t at = text.find(edit.find);
        ASSERT_NE(at, std::string::npos) << edit.find;
        text.replace(at, edit.find.size(), edit.with);
        load(text);
        check(edit.find);
    }
    // A table at the text's end, its last row with no line break, typed at
    // its end, given rows and losing them.
    const std::string ends[] = {
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4",
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4x",
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4x\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4x\n| 5",
        "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4x",
        "| a | b |\n|---|---|\n| 3 | 4x",
        "| a | b |\n|---|---|\n| 3 | 4x\n| 3 | 4x",
        "| a | b |\n|---|---|\n| 3 | 4x\n\n| 3 | 4x",
        "| a | b |\n|---|---|",
        "| a | b |\n|---|---|\n|",
    };
    for (const std::string& end : ends) {
        text = end;
        load(text);
        check(end);
    }
    // Keys anywhere: cells, pipes, line breaks typed and deleted.
    std::mt19937 random(83);
    // A table longer than the blocks its texts are compared in.
    text = "| a | b |\n|---|---|\n";
    for (int row = 0; row < 60; ++row) {
        text +=
            "| " + std::to_string(row) + " | " + std::string(std::size_t(row % 7), 'w') + " |\n";
    }
    text += "| 7 | 8";
    for (int step = 0; step < 400; ++step) {
        const std::size_t at = random() % (text.size() + 1);
        if (random() % 3 == 0 && at < text.size()) {
            text.erase(at, 1);
        } else {
            text.insert(at, 1, "x|\n "[random() % 4]);
        }
        load(text);
        check(text);
    }
    // Past the row limit the rows left out are counted as before.
    std::string many = "| a |\n|---|\n";
    for (std::size_t i = 0; i <= kMaxTableRows; ++i) {
        many += "| " + std::to_string(i) + " |\n";
    }
    text = many;
    load(text);
    check("many");
    text += "| one more |\n";
    load(text);
    check("one more");
    text = many.substr(0, many.rfind("| "));
    load(text);
    check("one less");
    EXPECT_GE(rows_alone, 6u);

    // Keys in a table past the row limit read the rows they change, shown
    // or not, and rows gone bring the first rows left out into those shown.
    std::string tall = "para\n\n| a | b |\n|---|---|\n";
    for (std::size_t i = 0; i < kMaxTableRows + 300; ++i) {
        tall += "| " + std::to_string(i) + " | v |\n";
    }
    text = tall + "\nafter\n";
    load(text);
    check("tall");
    const std::string cells_past_the_limit = "| 1251 |" + std::string(70, '|');
    const Edit past_the_limit[] = {
        {"| 5 | v |", "| 5 | vx |"},                  // a key in a row shown
        {"| 1100 | v |", "| 1100 | vx |"},            // in a row left out
        {"| 999 | v |", "| 999 | *v* |"},             // in the last row shown
        {"| 1000 | v |", "| 1000 | w |"},             // in the first row left out
        {"| 7 | v |\n", "| 7 | v |\n| new |\n"},      // a row comes among those shown
        {"| 1200 | v |\n", "| 1200 | v |\n| 1b |\n"}, // and among those left out
        {"| 3 | v |\n", ""},                          // a row shown goes
        {"| 5 | vx |\n| 6 | v |\n", ""},              // two
        {"| 1250 | v |\n", ""},                       // a row left out goes
        {"| 1251 | v |", cells_past_the_limit},       // too many cells, left out
        {cells_past_the_limit, "| 1251 | v |"},
        {"| 1280 | v |\n", "\n"}, // a blank line ends the table among the rows left out
        {"| 1279 | v |\n\n", "| 1279 | v |\n"},
    };
    const std::size_t alone_before = rows_alone;
    for (const Edit& edit : past_the_limit) {
        const std::size_t at = text.find(edit.find);
        ASSERT_NE(at, std::string::npos) << edit.find;
        text.replace(at, edit.find.size(), edit.with);
        load(text);
        check(edit.find);
    }
    // The keys and rows come and gone (the first nine edits) come as rows alone.
    EXPECT_GE(rows_alone - alone_before, 9u);
}

TEST_F(MarkupWindowTest, Utf16OffsetsAndTables) {
    // U+1F600 is four bytes and two UTF-16 units.
    load("\xF0\x9F\x98\x80 x\n\n| a |\n|---|\n| b |\n\n[^n]: see www.a.b\n");
    auto entries = markup(rope, blocks, {}, 0, rope.len_utf16());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].utf16_end, 5u);
    EXPECT_EQ(entries[1].utf16_start, 6u);
    ASSERT_TRUE(entries[1].table);
    EXPECT_TRUE(entries[1].runs.empty());
    EXPECT_EQ(entries[1].table->rows[0][0], (Cell{R("b")}));
    EXPECT_EQ(entries[2].footnote_definition, "n");
    EXPECT_EQ(entries[2].runs, (std::vector<InlineRun>{R("see "), L("www.a.b", "http://www.a.b")}));

    // A point inside the surrogate pair is the pair's character: the block's first.
    EXPECT_TRUE(markup(rope, blocks, {}, 1, 1).empty());
    EXPECT_EQ(markup(rope, blocks, {}, 3, 3).size(), 1u);
    // A definition the parser reads as a link reference definition is no block at all.
    load("[^1]: word\n");
    EXPECT_TRUE(markup(rope, blocks, {}, 0, 100).empty());
}

// Each block's text as a reader sees it, read from the parse: inline
// markup resolved, quote markers of every level, a fence's indent and a
// shorter fence inside a longer one as the parser takes them. A code
// block's text starts on its first body line.
TEST_F(MarkupWindowTest, DisplayTextsByKind) {
    struct Case {
        const char* source;
        const char* text;
        std::uint64_t text_start; // in the case's own source
    };
    const Case cases[] = {
        {"# Hello *world* #\n", "Hello world", 0},
        {"Title\n===\n", "Title", 0},
        {"> a\n> > b\n", "a\nb", 0},
        {"> quote\nlazy\n", "quote\nlazy", 0},
        {"> # H\n> text\n", "H\ntext", 0},
        {"- # H\n  text\n", "H\ntext", 0},
        {"- item\n  more\n  - child\n", "item\nmore\nchild", 0},
        {"- [x] done\n", "done", 0},
        {"  ```\n  code\n    deeper\n  ```\n", "code\n  deeper", 6},
        {"````\n```\n````\n", "```", 5},
        {"```\ncode\n\n\n```\n", "code\n\n", 4},
        {"~~~ rust\nfn\n", "fn", 9},
        {"```\n```\n", "", 8},
        {"    indented\n    code\n", "indented\ncode", 0},
        {"p *x*\n", "p *x*", 0},
        {"<div>\n*a*\n</div>\n", "<div>\n*a*\n</div>", 0},
        {"***\n", "", 0},
        {"> | a | b |\n> |---|---|\n> | c | d |\n", "a\tb\nc\td", 0},
        {"- x\n\n  | a | b |\n  |---|---|\n  | c | d |\n", "x\na\tb\nc\td", 0},
    };
    for (const Case& c : cases) {
        // After a first block of an astral character: offsets are UTF-16 units.
        load(std::string("\xF0\x9F\x98\x80\n\n") + c.source);
        const auto entries = markup(rope, blocks, {}, 0, rope.len_utf16());
        ASSERT_EQ(entries.size(), 2u) << c.source;
        EXPECT_EQ(entries[1].text, c.text) << c.source;
        EXPECT_EQ(entries[1].text_start, 4 + c.text_start) << c.source;
    }
}

// The items of a document's first block, one line each: marker ("#" before
// an ordered one), depth, box ("-" none, "o" open, "x" ticked), the UTF-16
// offset of its marker, and the text of its runs.
std::vector<std::string> item_lines(std::string_view text) {
    const text::Rope rope(text);
    const std::vector<Block> blocks = parse_full(rope, {});
    const auto entries = markup(rope, blocks, {}, 0, rope.len_utf16());
    std::vector<std::string> out;
    if (entries.empty()) {
        return out;
    }
    for (const ListItemMarkup& item : entries.front().items) {
        std::string line = (item.ordered ? "#" : "") + item.marker + " " +
                           std::to_string(item.depth) + " " +
                           (item.checked == TaskState::None        ? "-"
                            : item.checked == TaskState::Unchecked ? "o"
                                                                   : "x") +
                           " " + std::to_string(item.utf16_start) + " ";
        for (const InlineRun& run : item.runs) {
            line += run.text;
        }
        out.push_back(line);
    }
    return out;
}

// A list item block reports each item nested in it as the parser reads it;
// every box, top-level or nested, is read by the block index's rule and left
// out of the item's text.
TEST(MarkupTest, ListItemsOfABlock) {
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        std::string text;
        V want;
    } cases[] = {
        // A box needs a blank after it, as the parser reads it.
        {"box without a blank after it", "- [x]foo\n", V{"- 0 - 0 [x]foo"}},
        {"box alone", "- [x]\n", V{"- 0 - 0 [x]"}},
        {"box and text", "- [x] foo\n", V{"- 0 x 0 foo"}},
        {"capital X", "* [X] \n", V{"* 0 x 0 "}},
        {"box on the line after the marker", "-\n  [x] foo\n", V{"- 0 x 0 foo"}},
        {"open box in a numbered item", "1. [ ] a\n", V{"#1. 0 o 0 a"}},
        {"no box", "- [y] a\n", V{"- 0 - 0 [y] a"}},
        {"nested box without a blank", "- a\n  - [x]foo\n", V{"- 0 - 0 a", "- 1 - 6 [x]foo"}},
        {"nested box alone", "- a\n  - [x]\n", V{"- 0 - 0 a", "- 1 - 6 [x]"}},
        {"nested box and text", "- a\n  - [x] foo\n", V{"- 0 - 0 a", "- 1 x 6 foo"}},
        {"nested capital X", "- a\n  * [X]\tb\n", V{"- 0 - 0 a", "* 1 x 6 b"}},
        {"nested open box in a numbered item", "1. a\n   1. [ ] a\n",
         V{"#1. 0 - 0 a", "#1. 1 o 8 a"}},
        {"deeper and back", "- a\n  - b\n    - c\n  - d\n",
         V{"- 0 - 0 a", "- 1 - 6 b", "- 2 - 14 c", "- 1 - 20 d"}},
        // An empty item cannot interrupt a paragraph: the "-" underlines a
        // heading, whose code span stays code.
        {"empty child after code", "- item with `code` and empty child:\n  -\n",
         V{"- 0 - 0 item with code and empty child:"}},
        // Two spaces are not the content column of "1. ": a list of its own.
        {"bullets under a number with two spaces", "1. a\n  - b\n", V{"#1. 0 - 0 a"}},
        {"bullets under a number with three spaces", "1. a\n   - b\n",
         V{"#1. 0 - 0 a", "- 1 - 8 b"}},
        {"a fence's lines start no item", "- a\n  ```\n  - not an item\n  ```\n",
         V{"- 0 - 0 a\n- not an item"}},
        {"an HTML block starts a line", "- a\n\n  <div>\n  b\n  </div>\n",
         V{"- 0 - 0 a\n<div>\nb\n</div>"}},
        {"a heading ends its line", "- # H\n  t\n", V{"- 0 - 0 H\nt"}},
        {"a table's rows start lines, its cells a tab apart",
         "- x\n\n  | a | b |\n  |---|---|\n  | c | d |\n", V{"- 0 - 0 x\na\tb\nc\td"}},
        {"text after a child goes with the child", "- a\n  - b\n\n  more\n",
         V{"- 0 - 0 a", "- 1 - 6 b\nmore"}},
        {"indented top item", "  - a\n    - b\n", V{"- 0 - 2 a", "- 1 - 10 b"}},
        {"a child five columns in under an indented item", "   - a\n       - b\n",
         V{"- 0 - 3 a", "- 1 - 14 b"}},
        {"a paragraph has no items", "para\n", V{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(item_lines(c.text), c.want) << c.name;
    }
}

TEST(MarkupTest, ListItemRunsKeepTheirStyles) {
    const text::Rope rope("- a\n  - **b** `c`\n    - [x] [d](u)\n");
    const auto entries = markup(rope, parse_full(rope, {}), {}, 0, 1);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].items.size(), 3u);
    EXPECT_EQ(entries[0].items[1].runs,
              (std::vector<InlineRun>{R("b").strong(), R(" "), R("c").code()}));
    EXPECT_EQ(entries[0].items[2].runs, (std::vector<InlineRun>{R("d").link("u")}));
    EXPECT_EQ(entries[0].items[0].utf16_end, rope.len_utf16());
    EXPECT_EQ(entries[0].items[1].utf16_end, rope.len_utf16());
}

// Random documents and windows: the blocks chosen are exactly those the
// window rule names, in order, with well-formed runs.
TEST_F(MarkupWindowTest, RandomWindowsFollowTheRule) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        "# h",  "\n",           "\n\n", "- a", "> q",
        "```",  "| a |\n|---|", "text", " ",   "\xF0\x9F\x98\x80",
        "\xFF", "[^1]: x"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (std::size_t i = rng() % 40; i > 0; --i) {
            text += pieces[rng() % pieces.size()];
        }
        load(text);
        const std::uint64_t len = rope.len_utf16();
        for (int w = 0; w < 10; ++w) {
            std::uint64_t start = rng() % (len + 3);
            std::uint64_t end = rng() % (len + 3);
            std::uint64_t s = start > len ? rope.len_bytes() : rope.summary_at_utf16(start).bytes;
            std::uint64_t e = end <= start ? s
                              : end > len  ? rope.len_bytes()
                                           : rope.summary_at_utf16(end).bytes;
            std::vector<std::uint64_t> want;
            for (const auto& b : blocks) {
                if (b.byte_end() > s && b.byte_start() < e) {
                    want.push_back(b.id());
                }
            }
            ASSERT_EQ(ids(start, end), want) << text << " [" << start << ", " << end << ")";
            for (const auto& entry : markup(rope, blocks, {}, start, end)) {
                ASSERT_LE(entry.utf16_start, entry.utf16_end);
                ASSERT_LE(entry.utf16_end, len);
                for (const auto& r : entry.runs) {
                    ASSERT_TRUE(util::is_valid_utf8(r.text));
                }
            }
        }
    }
}

// Random bytes and random Markdown-like text: no crash, well-formed UTF-8 out.
TEST(MarkupTest, RandomInputGivesWellFormedRuns) {
    std::mt19937 rng(20261214);
    const std::string alphabet = "[]^*_`~|:-@.hwtps/ <>!()\n\t\\#>0123456789aé\xF0\x9F\x98\x80";
    auto check = [](const std::vector<InlineRun>& runs) {
        for (const auto& r : runs) {
            ASSERT_FALSE(r.text.empty());
            ASSERT_TRUE(util::is_valid_utf8(r.text));
            for (const auto* t : {&r.link, &r.footnote}) {
                if (*t) {
                    ASSERT_TRUE(util::is_valid_utf8(**t));
                }
            }
            if (r.image) {
                ASSERT_TRUE(util::is_valid_utf8(r.image->destination));
                ASSERT_TRUE(util::is_valid_utf8(r.image->path.value_or("")));
            }
        }
    };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        std::size_t len = rng() % 300;
        bool raw = round % 2 == 0;
        for (std::size_t i = 0; i < len; ++i) {
            text += raw ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        }
        check(inline_runs(text, {}));
        BlockMarkup t = block_markup(text, block_of(BlockKind::Table{}), {});
        ASSERT_TRUE(t.table);
        for (const auto& cell : t.table->header) {
            check(cell);
        }
        for (const auto& row : t.table->rows) {
            for (const auto& cell : row) {
                check(cell);
            }
        }
        BlockMarkup p = block_markup(text, block_of(BlockKind::Paragraph{}), {});
        check(p.runs);
        if (p.footnote_definition) {
            ASSERT_TRUE(util::is_valid_utf8(*p.footnote_definition));
        }
    }
}

// Texts that would make a naive scan quadratic finish (and stay correct).
TEST(MarkupTest, LongScansStayLinear) {
    const std::size_t n = 400'000;
    std::string word(n, 'a');
    EXPECT_EQ(inline_runs(word, {}), (std::vector<InlineRun>{R(word)}));

    std::string refs;
    for (std::size_t i = 0; i < n / 4; ++i) {
        refs += "[^a ";
    }
    refs += "]";
    ASSERT_EQ(inline_runs(refs, {}).size(), 1u);

    std::string hosts;
    for (std::size_t i = 0; i < n / 8; ++i) {
        hosts += "a.b@c-d";
    }
    auto runs = inline_runs(hosts, {});
    ASSERT_FALSE(runs.empty());
}

// A document's list with edits pending in several places gives the windows'
// blocks and markup with their true offsets, as the list fully moved does.
TEST(MarkupTest, WindowsOfAListWithPendingShifts) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "# Part " + std::to_string(i) + "\n\nSome *é text* 😀 here, " + std::to_string(i) +
                ".\n\n- one\n- two\n\n";
    }
    const text::Rope rope(text);
    const std::vector<Block> truth = parse_full(rope, {});
    // The list as it stands after inserts of 3 bytes (one line) before
    // blocks 5, 30 and 61 that it has not moved its blocks for yet.
    std::vector<Block> stored = truth;
    BlockList list;
    const std::vector<std::size_t> edited{5, 30, 61};
    for (const std::size_t from : edited) {
        for (std::size_t i = from; i < stored.size(); ++i) {
            stored[i].move_by(-3, -1);
        }
    }
    list.assign(stored);
    for (const std::size_t from : edited) {
        list.shift_from(from, 3, 1);
    }
    const std::uint64_t end = rope.len_utf16();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> windows{
        {0, 10},        {0, end},       {end / 3, end / 2}, {end / 2, end / 2},
        {end - 5, end}, {end, end + 4}, {200, 900},         {900, 200}};
    for (const auto& [start, stop] : windows) {
        const std::span<const Block> want = blocks_in_window(rope, truth, start, stop);
        const std::span<const Block> got = blocks_in_window(rope, list, start, stop);
        ASSERT_EQ(std::vector<Block>(got.begin(), got.end()),
                  std::vector<Block>(want.begin(), want.end()))
            << start << "-" << stop;
        const std::vector<BlockMarkupEntry> entries = window_markup(rope, got, {});
        EXPECT_EQ(entries, markup(rope, truth, {}, start, stop)) << start << "-" << stop;
        ASSERT_EQ(entries.size(), want.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].utf16_start, rope.byte_to_utf16(want[i].byte_start()));
            EXPECT_EQ(entries[i].utf16_end, rope.byte_to_utf16(want[i].byte_end()));
        }
    }
}

// A window over part of a long fence reads the lines it meets: their body is
// the whole block's, line for line, from where the entry says it starts.
TEST(WindowMarkup, LongFenceComesWithTheLinesTheWindowMeets) {
    for (const std::string indent : {"", "  "}) {
        std::string body;
        for (int i = 0; body.size() <= 2 * kLongCodeBytes; ++i) {
            body += indent + "line " + std::to_string(i) + " \xc3\xa9 *x*\n";
        }
        const std::string head = "# Log\n\n" + indent + "```text\n";
        const std::string text = head + body + indent + "```\nafter\n";
        const text::Rope rope(text);
        const std::vector<Block> blocks = parse_full(rope, {});
        const std::vector<BlockMarkupEntry> whole = window_markup(rope, blocks, {});
        ASSERT_EQ(whole.size(), 3u);
        ASSERT_GT(whole[1].text.size(), kLongCodeBytes);
        const std::uint64_t fence = whole[1].utf16_start;
        const std::uint64_t end = whole[1].utf16_end;
        const std::uint64_t middle = fence + (end - fence) / 2;
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> windows{
            {0, fence + 3},      {fence + 10, fence + 90}, {middle, middle + 500}, {middle, middle},
            {end - 40, end + 3}, {end - 1, end},           {0, rope.len_utf16()}};
        for (const auto& [start, stop] : windows) {
            const std::vector<BlockMarkupEntry> got = markup(rope, blocks, {}, start, stop);
            const auto entry =
                std::ranges::find(got, whole[1].utf16_start, &BlockMarkupEntry::utf16_start);
            ASSERT_NE(entry, got.end()) << start << "-" << stop;
            EXPECT_EQ(entry->utf16_start, fence);
            EXPECT_EQ(entry->utf16_end, end);
            ASSERT_GE(entry->text_start, whole[1].text_start);
            // The body lines before the entry's, then its own.
            const std::string before = rope.slice_bytes(rope.utf16_to_byte(whole[1].text_start),
                                                        rope.utf16_to_byte(entry->text_start));
            const std::string& all = whole[1].text;
            std::size_t skipped = 0;
            for (std::size_t line = std::ranges::count(before, '\n'); line > 0; --line) {
                skipped = all.find('\n', skipped) + 1;
            }
            if (entry->text.empty()) {
                // The window meets the fence's own lines alone.
                EXPECT_TRUE(start == stop || stop <= whole[1].text_start + 1 || start + 4 >= end)
                    << start;
                continue;
            }
            EXPECT_EQ(all.substr(skipped, entry->text.size()), entry->text) << start << "-" << stop;
            EXPECT_TRUE(skipped + entry->text.size() == all.size() ||
                        all[skipped + entry->text.size()] == '\n');
            // Every line the window meets is there, and few more.
            EXPECT_LE(entry->text_start, std::max(start, whole[1].text_start));
            if (start > fence || stop < end) {
                EXPECT_LT(entry->text.size(), 2 * (stop - start) + 100);
            }
        }
    }
}

} // namespace
} // namespace quillet::blocks::markup
