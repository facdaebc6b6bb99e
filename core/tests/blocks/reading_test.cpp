// What a block's preview reads beyond the block itself: the list it is in
// (its items are blocks of their own) and the document's link reference
// definitions. Each is checked against the parser's reading of the whole
// text, which the export draws.
#include "blocks/block_list.h"
#include "blocks/lists.h"
#include "blocks/markup.h"
#include "blocks/parse.h"
#include "blocks/references.h"
#include "markdown/parser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::blocks {
namespace {

// The blocks of a text with ids 1, 2, ... in order.
BlockList index_of(const text::Rope& rope) {
    // The ids are set here as position plus one, so a list's id can be checked by counting blocks,
    // and 0 stays free to mean "in no list", as facts_of reads it.
    std::vector<Block> blocks = parse_full(rope, {});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].set_id(i + 1);
    }
    return BlockList(std::move(blocks));
}

// Each list item block as "<list id><t|l>", other blocks as ".".
std::string facts_of(std::string_view text) {
    const text::Rope rope(text);
    const BlockList blocks = index_of(rope);
    std::string out;
    // The window is the whole document, so each block gives one entry. A paragraph between two
    // one-item lists comes out as "1t . 3t".
    for (const lists::ListFacts& f : lists::list_facts(rope, blocks, 0, blocks.size(), {})) {
        out += (out.empty() ? "" : " ") +
               (f.list == 0 ? std::string(".") : std::to_string(f.list) + (f.loose ? "l" : "t"));
    }
    return out;
}

// The same from the parser over the whole text: each top-level list's
// looseness, once per item, the list named by its first item's block.
std::string parsed_facts(std::string_view text) {
    const text::Rope rope(text);
    const BlockList blocks = index_of(rope);
    // Blocks at which no top-level item starts keep this ".", the mark facts_of gives to a block
    // outside a list.
    std::vector<std::string> per_block(blocks.size(), ".");
    markdown::Parser parser(text, ParseOptions{}.markdown());
    int depth = 0;
    bool loose = false;
    std::uint64_t list = 0;
    for (const markdown::Event& e : parser.events()) {
        // Only the Start and End of containers matter here; the rest would not move the depth or
        // name an item.
        if (e.kind != markdown::EventKind::Start && e.kind != markdown::EventKind::End) {
            continue;
        }
        const bool start = e.kind == markdown::EventKind::Start;
        if (e.tag == markdown::Tag::List) {
            // Looseness is taken from the outermost list alone. In "- a\n  - b\n\n  - c\n- d\n"
            // the nested list is loose, but it starts at depth 1, so it leaves these two variables
            // as they are and both outer items stay "t".
            if (start && depth == 0) {
                loose = !e.tight;
                list = 0;
            }
            // Start and End must both be counted: a missed End would make the next top-level list
            // look nested, and its items would stay ".".
            depth += start ? 1 : -1;
        } else if (e.tag == markdown::Tag::Item && start && depth == 1) {
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                // Parser and index share only positions in the text, so an item is matched to its
                // block by equal byte starts. An item with no block starting at that byte adds
                // nothing, which then shows up as a differing string.
                if (blocks.byte_start(i) == e.start) {
                    // The first matched item names the list and later ones keep that name. Since a
                    // new top-level list resets it to 0, the second list of "- a\n\npara\n\n- b\n"
                    // takes the name 3 from its own block.
                    list = list == 0 ? i + 1 : list;
                    per_block[i] = std::to_string(list) + (loose ? "l" : "t");
                }
            }
        }
    }
    std::string out;
    for (const std::string& f : per_block) {
        out += (out.empty() ? "" : " ") + f;
    }
    return out;
}

// Each expected string is held against both readings, so a wrong table entry fails the parser's
// check as well. In "a definition between" the definition ends the first list yet takes no place
// among the blocks, hence "1t 2t" and not "1t . 3t".
TEST(ReadingTest, ListsAcrossTheirItemBlocks) {
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"tight", "- a\n- b\n", "1t 1t"},
        {"blank line between items", "- a\n\n- b\n- c\n", "1l 1l 1l"},
        {"two paragraphs in an item", "- a\n\n  b\n- c\n", "1l 1l"},
        {"loose only inside a nested list", "- a\n  - b\n\n  - c\n- d\n", "1t 1t"},
        {"blank line after a nested list", "- a\n  - b\n\n- c\n", "1l 1l"},
        {"blank line inside a nested code block", "- a\n  ```\n  x\n\n  ```\n- b\n", "1t 1t"},
        {"another bullet", "- a\n- b\n* c\n", "1t 1t 3t"},
        {"another delimiter", "1. a\n2) b\n", "1t 2t"},
        {"a paragraph between", "- a\n\npara\n\n- b\n", "1t . 3t"},
        {"a definition between", "- a\n\n[x]: /u\n\n- b\n", "1t 2t"},
        {"a blank line at the end", "- a\n- b\n\n", "1t 1t"},
        {"indented items", " - a\n\n - b\n", "1l 1l"},
        {"a nested list after a blank line", " - a\n\n   - b\n", "1l"},
        {"numbered", "1. a\n\n2. b\n", "1l 1l"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(facts_of(c.text), c.want) << c.name;
        EXPECT_EQ(parsed_facts(c.text), c.want) << c.name << " (the parser)";
    }
}

// Lists of many items among other blocks and lists, read as the parser
// reads them: their first items and blank lines lie many items apart.
TEST(ReadingTest, LongListsAmongOtherBlocks) {
    // Repeats one item's source text, line ending included, so the items follow one another
    // without a blank line unless a case adds one.
    const auto items = [](int count, std::string_view item) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += item;
        }
        return out;
    };
    // No results are written out; the parser supplies them. In the first text the paragraph is
    // block 1 and the 21 "-" items are blocks 2 to 22, so the "*" list is named 23. In the second,
    // the blank line comes after 17 items of the "1)" list and makes all of it loose.
    const std::string cases[] = {
        "para\n\n" + items(21, "- a\n") + "\n" + items(13, "* b\n") + "\npara\n",
        items(9, "1. a\n") + items(17, "1) b\n") + "\n1) c\n" + items(30, "1) d\n"),
        "# h\n" + items(19, "- a\n") + "[x]: /u\n\n" + items(23, "- b\n") + "  - c\n\n" +
            items(8, "- d\n"),
        items(40, "- a\n") + "\n" + items(40, "  x\n") + "> q\n" + items(35, "+ e\n"),
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(facts_of(text), parsed_facts(text)) << text;
    }
}

TEST(ReadingTest, ListFactsOfAWindowReachAcrossIt) {
    const std::string text = "- a\n- b\n- c\n\n- d\n";
    const text::Rope rope(text);
    const BlockList blocks = index_of(rope);
    // The window holds only "b". The list's name comes from "a" before it and its looseness from
    // the blank line after "c", both outside the window.
    const std::vector<lists::ListFacts> middle = lists::list_facts(rope, blocks, 1, 2, {});
    // Asserted, not just expected, because the next line indexes the result.
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0], (lists::ListFacts{.list = 1, .loose = true}));
}

// However long the list, a window far down it reads the list's first item
// and a blank line near its start.
TEST(ReadingTest, ListFactsOfALongListReachItsEnds) {
    // The one blank line follows the first item, and it makes all 5001 items loose. Repeating "1."
    // does not start new lists, as the delimiter stays the same.
    std::string text = "1. a\n\n";
    for (int i = 0; i < 5000; ++i) {
        text += "1. b\n";
    }
    const text::Rope rope(text);
    const BlockList blocks = index_of(rope);
    // The second item, one in the middle and the last: the distance back to the blank line grows
    // from nothing to thousands of items.
    for (const std::size_t at : {std::size_t(1), std::size_t(2500), blocks.size() - 1}) {
        const std::vector<lists::ListFacts> window =
            lists::list_facts(rope, blocks, at, at + 1, {});
        ASSERT_EQ(window.size(), 1u);
        EXPECT_EQ(window[0], (lists::ListFacts{.list = 1, .loose = true})) << at;
    }
}

TEST(ReadingTest, DocumentReferences) {
    struct Case {
        const char* name;
        std::string text;
        markdown::LinkReferences want;
    } cases[] = {
        {"defined below",
         "See [a][r].\n\n[r]: https://x.org \"T\"\n",
         {{"r", {"https://x.org", "T"}}}},
        {"in a list item", "- item\n\n  [r]: /in\n- next\n", {{"r", {"/in", ""}}}},
        {"in a quote", "> [r]: /q\n", {{"r", {"/q", ""}}}},
        {"first of a label wins", "[R]: /one\n\npara\n\n[r]: /two\n", {{"r", {"/one", ""}}}},
        {"before a paragraph", "[r]: /before\ntext\n", {{"r", {"/before", ""}}}},
        {"label folded", "[A  b]: /u\n", {{"a b", {"/u", ""}}}},
        {"in a code block", "```\n[r]: /no\n```\n", {}},
        {"a paragraph's line", "para\n[r]: /no\n", {}},
        {"in front matter", "---\nx: \"[r]: /no\"\n---\n", {}},
        {"none", "no definitions [here]\n", {}},
    };
    for (const Case& c : cases) {
        const text::Rope rope(c.text);
        EXPECT_EQ(references::document_references(rope, index_of(rope), {}), c.want) << c.name;
        markdown::Parser parser(c.text, ParseOptions{}.markdown());
        // A definition may stand below its use or at the very end, so the parser is run to its end
        // before its definitions are compared.
        while (parser.next()) {
        }
        EXPECT_EQ(parser.definitions(), c.want) << c.name << " (the parser)";
    }
}

TEST(ReadingTest, BlocksReadTheDocumentsReferences) {
    const std::string text = "See [a][r] and [b][].\n\n[r]: https://x.org\n[b]: b.md\n";
    const text::Rope rope(text);
    const BlockList blocks = index_of(rope);
    const markdown::LinkReferences references = references::document_references(rope, blocks, {});
    // One cache serves all three calls below on unchanged text. What was kept under one set of
    // definitions must not be returned for another, which a fresh cache per call would not test.
    markup::MarkupCache cache;
    // Flattens the runs to strings, a link as "text->target", so that both the splitting of the
    // text and the targets are compared.
    auto links = [&](const markdown::LinkReferences* around) {
        std::vector<std::string> out;
        for (const markup::BlockMarkupEntry& entry :
             markup::markup(rope, blocks.settled(), {}, 0, rope.len_utf16(), &cache, around)) {
            for (const markup::InlineRun& run : entry.runs) {
                out.push_back(run.text + (run.link ? "->" + *run.link : ""));
            }
        }
        return out;
    };
    // Without definitions the references stay literal text, in a single run.
    EXPECT_EQ(links(nullptr), (std::vector<std::string>{"See [a][r] and [b][]."}));
    EXPECT_EQ(links(&references),
              (std::vector<std::string>{"See ", "a->https://x.org", " and ", "b->b.md", "."}));
    // Another definition reaches the kept block too.
    const markdown::LinkReferences changed{{"r", {"https://y.org", ""}}};
    // Only "r" is defined now, so "[b][]" turns back into plain text and joins the run around it.
    EXPECT_EQ(links(&changed),
              (std::vector<std::string>{"See ", "a->https://y.org", " and [b][]."}));
}

} // namespace
} // namespace quillet::blocks
