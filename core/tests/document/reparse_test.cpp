// The incremental block index against a fresh full parse.
#include "blocks/parse.h"
#include "blocks/references.h"
#include "document/document.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace quillet::document {
namespace {

// The outline built afresh, its headings reading the document's definitions.
std::vector<blocks::toc::TocNode> fresh_outline(const Document& d) {
    const markdown::LinkReferences references =
        blocks::references::document_references(d.rope(), d.block_list(), d.parse_options());
    return blocks::toc::build(d.rope(), d.blocks(), d.parse_options(), nullptr, &references);
}

// What a reader holding the outline `tree` makes of the changes (after the
// shifts): the spliced headings in place of those they replaced, then the
// retitled headings' texts and offsets; the nesting follows the levels and
// the section ends the offsets.
void follow(std::vector<blocks::toc::TocNode>& tree, const Document::OutlineChanges& changes,
            std::uint64_t end) {
    std::vector<blocks::toc::TocNode> order;
    const auto walk = [&order](const auto& self,
                               const std::vector<blocks::toc::TocNode>& nodes) -> void {
        for (const blocks::toc::TocNode& node : nodes) {
            order.push_back(node);
            order.back().children.clear();
            self(self, node.children);
        }
    };
    walk(walk, tree);
    if (const std::optional<Document::SplicedHeadings>& spliced = changes.spliced) {
        const auto at = order.begin() + static_cast<std::ptrdiff_t>(spliced->first);
        order.erase(at, at + static_cast<std::ptrdiff_t>(spliced->removed));
        std::vector<blocks::toc::TocNode> came;
        for (const blocks::toc::PackedOutline::Retitled& heading : spliced->headings) {
            came.push_back({.level = heading.level,
                            .text = heading.text,
                            .utf16_offset = heading.utf16_offset,
                            .section_start = heading.utf16_offset,
                            .section_end = 0,
                            .block_id = heading.block_id,
                            .children = {}});
        }
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(spliced->first), came.begin(),
                     came.end());
    }
    for (const Document::RetitledHeading& heading : changes.retitled) {
        blocks::toc::TocNode& node = order.at(heading.index);
        node.text = heading.text;
        node.utf16_offset = node.section_start = heading.utf16_offset;
    }
    std::vector<std::pair<std::uint8_t, std::uint64_t>> starts;
    for (const blocks::toc::TocNode& node : order) {
        starts.emplace_back(node.level, node.utf16_offset);
    }
    const std::vector<std::uint64_t> ends = blocks::toc::section_ends(starts, end);
    // Nested as build() nests them.
    tree.clear();
    std::vector<blocks::toc::TocNode> stack;
    const auto pop = [&] {
        blocks::toc::TocNode node = std::move(stack.back());
        stack.pop_back();
        (stack.empty() ? tree : stack.back().children).push_back(std::move(node));
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i].section_end = ends[i];
        while (!stack.empty() && stack.back().level >= order[i].level) {
            pop();
        }
        stack.push_back(std::move(order[i]));
    }
    while (!stack.empty()) {
        pop();
    }
}

using K = blocks::BlockKind;

Document reparse_doc(std::string text) {
    return Document::from_text("/tmp/x.md", std::move(text));
}

std::vector<std::uint64_t> ids(const Document& d) {
    std::vector<std::uint64_t> out;
    for (const auto& b : d.blocks()) {
        out.push_back(b.id());
    }
    return out;
}

// Kind, payload, byte and line range of each block, for failure messages.
std::string describe(const std::vector<blocks::Block>& blocks) {
    static constexpr const char* kNames[] = {"Paragraph",   "Heading",       "ListItem",
                                             "BlockQuote",  "CodeFence",     "Table",
                                             "Frontmatter", "ThematicBreak", "HtmlBlock"};
    std::ostringstream os;
    for (const auto& b : blocks) {
        os << kNames[b.kind().index()];
        if (auto h = b.kind().get_if<K::Heading>()) {
            os << int(h->level);
        }
        if (auto item = b.kind().get_if<K::ListItem>()) {
            os << " indent " << int(item->indent) << " task " << int(item->checked);
        }
        os << " [" << b.byte_start() << "," << b.byte_end() << ") lines [" << b.line_start() << ","
           << b.line_end() << ")\n";
    }
    return os.str();
}

// Blocks without ids, for comparison with a fresh parse.
std::vector<blocks::Block> shapes(std::vector<blocks::Block> blocks) {
    for (auto& b : blocks) {
        b.set_id(0);
    }
    return blocks;
}

TEST(ReparseTest, TypingInAParagraphKeepsIdsAndShiftsLaterBlocks) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "Paragraph number " + std::to_string(i) + "\nsecond line\n\n";
    }
    Document d = reparse_doc(text);
    auto before = d.blocks();
    auto at = d.utf16_at_byte(before[25].byte_start() + 3);
    ASSERT_TRUE(d.apply_edit(at, at, "x").has_value());
    EXPECT_EQ(ids(d), [&] {
        std::vector<std::uint64_t> v;
        for (auto& b : before)
            v.push_back(b.id());
        return v;
    }());
    EXPECT_EQ(d.blocks()[26].byte_start(), before[26].byte_start() + 1);
    EXPECT_EQ(d.blocks()[24].byte_end(), before[24].byte_end());
    EXPECT_EQ(d.blocks()[25].byte_end(), before[25].byte_end() + 1);
}

// Keys in a table's rows: whether the row stays a row of the table or
// becomes another block, the blocks equal a fresh parse and the table keeps
// its id while it stays.
TEST(ReparseTest, KeysInTableRowsMatchFullParse) {
    const std::string table = "para\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n";
    struct Key {
        std::string_view before; // the edit goes just before its first occurrence
        std::size_t remove;      // bytes removed there
        std::string_view insert;
    };
    const Key keys[] = {
        {"| 2 |", 0, "x"},   {"| 4 |\n", 5, "| 4 |"},
        {"| 4 |\n", 0, "|"}, {"| 3 ", 0, "> "},
        {"| 3 ", 0, "# "},   {"| 3 ", 0, "```"},
        {"| 3 ", 0, "    "}, {"| 3 ", 0, "<div>"},
        {"| 3 ", 0, "- "},   {"| 3 ", 0, "1. "},
        {"| 3 ", 0, "***"},  {"| 3 ", 0, "[x]: /u "},
        {"| 5 |", 5, ""},    {"| 5 |", 9, ""},
        {"| 1 |", 9, "---"}, {"| 1 |", 0, "\\"},
        {"|:--|", 0, "x"},   {"| 6 |", 0, "\n\n"},
        {"| 6 |", 5, "x"},   {"| 6 |", 9, ""},
        {"| 6 |", 0, "\r"},  {"| 2 |", 0, "\xE2\x80\xA8"},
    };
    for (const Key& key : keys) {
        for (const bool last : {false, true}) {
            // The table in the middle of the text, and ending it without a line break.
            std::string text = last ? table.substr(0, table.size() - 1) : table + "\nafter\n";
            Document d = reparse_doc(text);
            const std::uint64_t id = d.blocks()[1].id();
            const std::size_t at = text.find(key.before);
            ASSERT_NE(at, std::string::npos);
            const std::size_t remove = std::min(key.remove, text.size() - at);
            ASSERT_TRUE(d.apply_edit(d.utf16_at_byte(at), d.utf16_at_byte(at + remove),
                                     std::string(key.insert))
                            .has_value());
            text.replace(at, remove, key.insert);
            const auto fresh = blocks::parse_full(d.rope(), d.parse_options());
            ASSERT_EQ(shapes(d.blocks()), fresh)
                << testing::PrintToString(text) << "\nincremental:\n"
                << describe(d.blocks()) << "fresh:\n"
                << describe(fresh);
            if (fresh.size() == (last ? 2u : 3u) && fresh[1].kind().is<K::Table>()) {
                EXPECT_EQ(d.blocks()[1].id(), id) << testing::PrintToString(text);
            }
        }
    }
}

// Edits that jump back and forth leave the block index's shift pending; its
// offsets read without settling, and then settled, equal a fresh parse.
TEST(ReparseTest, ShiftsPendingAcrossJumpsMatchFullParse) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += i % 7 == 0 ? "## Heading " + std::to_string(i) + "\n\n"
                           : "Paragraph " + std::to_string(i) + "\nline two\n\n";
    }
    Document d = reparse_doc(text);
    struct Step {
        double at; // fraction of the text
        const char* insert;
        std::uint64_t removed;
    };
    const Step steps[] = {
        {0.9, "x", 0},     {0.9, "\n", 0},    {0.1, "y", 0},     {0.1, "z", 0},
        {0.5, "", 3},      {0.05, "a\nb", 0}, {0.95, "q", 0},    {0.02, "\n\nnew\n\n", 0},
        {0.6, "", 1},      {0.3, "w", 0},     {0.0, "lead ", 0}, {0.99, "\n\ntail\n", 0},
        {0.4, "# h\n", 0}, {0.1, "", 4},      {0.8, "k", 0},     {0.7, "\n", 0},
    };
    for (const Step& s : steps) {
        const auto at = static_cast<std::uint64_t>(s.at * static_cast<double>(d.utf16_len()));
        ASSERT_TRUE(d.apply_edit(at, std::min(at + s.removed, d.utf16_len()), s.insert));
        const auto fresh = blocks::parse_full(d.rope(), d.parse_options());
        const blocks::BlockList& list = d.block_list();
        ASSERT_EQ(list.size(), fresh.size()) << "after an edit at " << s.at;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            ASSERT_EQ(list.byte_start(i), fresh[i].byte_start()) << i << " after " << s.at;
            ASSERT_EQ(list.byte_end(i), fresh[i].byte_end()) << i << " after " << s.at;
            ASSERT_EQ(list.line_start(i), fresh[i].line_start()) << i << " after " << s.at;
            ASSERT_EQ(list.line_end(i), fresh[i].line_end()) << i << " after " << s.at;
        }
    }
    EXPECT_EQ(shapes(d.blocks()), blocks::parse_full(d.rope(), d.parse_options()));
}

TEST(ReparseTest, FencesMergesHeadingsAndLines) {
    Document d = reparse_doc("intro\n\nfirst\n\nsecond\n\nthird\n");
    // Opening a fence swallows everything after it.
    ASSERT_TRUE(d.apply_edit(7, 7, "```\n").has_value());
    ASSERT_EQ(d.blocks().size(), 2u);
    EXPECT_TRUE(d.blocks()[1].kind().is<K::CodeFence>());
    EXPECT_EQ(d.blocks()[1].byte_end(), d.rope().len_bytes());
    // Closing it restores paragraphs.
    ASSERT_TRUE(d.apply_edit(7, 11, "").has_value());
    EXPECT_EQ(shapes(d.blocks()), shapes(blocks::parse_full(d.rope(), {})));

    Document merge = reparse_doc("alpha\n\nbeta\n");
    auto first_id = merge.blocks()[0].id();
    ASSERT_TRUE(merge.apply_edit(5, 7, " ").has_value());
    ASSERT_EQ(merge.blocks().size(), 1u);
    EXPECT_EQ(merge.blocks()[0].id(), first_id);

    Document heading = reparse_doc("# One\n\nbody\n");
    auto heading_id = heading.blocks()[0].id();
    ASSERT_TRUE(heading.apply_edit(0, 0, "#").has_value());
    EXPECT_EQ(heading.blocks()[0].kind().as<K::Heading>().level, 2);
    EXPECT_NE(heading.blocks()[0].id(), heading_id);
    EXPECT_GE(heading.blocks()[0].id(), 3u);

    Document lines = reparse_doc("a\n\nb\n\n# c\n");
    ASSERT_TRUE(lines.apply_edit(0, 0, "x\n\n").has_value());
    EXPECT_EQ(lines.blocks().back().line_start(), 6u);
    EXPECT_EQ(lines.blocks().back().line_end(), 7u);

    Document all = reparse_doc("text\n\nmore\n");
    ASSERT_TRUE(all.apply_edit(0, all.utf16_len(), "").has_value());
    EXPECT_TRUE(all.blocks().empty());
    ASSERT_TRUE(all.apply_edit(0, 0, "# new\n").has_value());
    ASSERT_EQ(all.blocks().size(), 1u);
    EXPECT_EQ(all.blocks()[0].id(), 3u);
}

// Edits whose cause lies outside the first region's reach: front matter
// fences, link reference definitions, a fence opened above, lone CR, form
// feed, U+2028/U+2029 and a BOM inside the text. Offsets are bytes.
TEST(ReparseTest, EditsReachingPastTheRegionMatchFullParse) {
    struct Case {
        std::string text;
        std::uint64_t start;
        std::uint64_t end;
        std::string insert;
    };
    constexpr std::uint64_t kEnd = ~std::uint64_t{0}; // the end of the text
    const Case cases[] = {
        {"#\n---\nt\n---", 1, 1, "\n"},
        {"---\nt\n\nn\n~~~", kEnd, kEnd, "\n---"},
        {"]\n\n[o]:b", 4, 4, "\n\n"},
        {"[\n*\n]:S\ni", 8, 8, "\x0C"},
        {"* e\n\r1. n\n\xF0\x9F\x98\x80\xEF\xBB\xBF", 5, 8, "  ```"},
        {"\xE2\x80\xA9\n1.     \xC3\xA9\n$\n\n]", kEnd, kEnd, "\n"},
        {"1. \r*\n-", kEnd, kEnd, "\n"},
        {"> a\n -\nt\n-", 4, 4, "x"},
        // Found by the randomized test below.
        {"a\n\n   3) z\n\n    code\n", 3, 5, ""},
        {"|\n\n**\n\n---", 2, 2, "\n---"},
        {"---\n*\n*\n ---", 9, 9, "\n"},
        {"|\n\n[a]:\n\xE2\x80\xA8", 7, 7, "\n"},
        {".\n*\n1.     =\n.\n<div", kEnd, kEnd, "\n"},
        // The blank line below a table taken out: the line after is a row.
        {"a\n|---\nrow\n \nnext", 10, 11, ""},
        {"a | b\n--|--\nc | d\n\nnext\n", 17, 18, ""},
        // A heading removed whole with parts of the paragraphs around it.
        {"para\n\n# H\n\nmore\n", 2, 12, ""},
        // Typing just after a block that leaves nothing open: a code fence,
        // indented code, an HTML block, front matter.
        {"```\ncode\n```\ntext\n", 14, 14, "==\n"},
        {"```\ncode\n```\n\n- item\n", 15, 15, "    "},
        {"~~~\n~~~\n\n> q\n", 9, 9, "x"},
        {"    code\n\npara\n", 10, 10, "    "},
        {"<div>\nhtml\n</div>\n\ntext\n", 19, 19, "```"},
        {"<script>\nx</script> tail\nnext\n", 25, 25, "---\n"},
        {"---\nk: v\n---\nafter\n", 18, 18, "\n==="},
    };
    for (const Case& c : cases) {
        Document d = reparse_doc(c.text);
        d.toc();
        auto at = [&](std::uint64_t byte) {
            return byte == kEnd ? d.utf16_len() : d.utf16_at_byte(byte);
        };
        ASSERT_TRUE(d.apply_edit(at(c.start), at(c.end), c.insert));
        const auto fresh = blocks::parse_full(d.rope(), d.parse_options());
        EXPECT_EQ(shapes(d.blocks()), fresh)
            << testing::PrintToString(c.text) << " at " << c.start << "\nincremental:\n"
            << describe(d.blocks()) << "fresh:\n"
            << describe(fresh);
        EXPECT_EQ(d.toc(), fresh_outline(d)) << testing::PrintToString(c.text) << " at " << c.start;
    }
}

// Text put at either end of the note whose edge block is another kind than
// the old edge block (a paragraph after a heading, a heading before a
// paragraph): nothing lies beyond that end to read it otherwise, so the
// blocks are spliced in (the change since reported, not the whole note),
// and they equal a fresh parse. A paste of megabytes there was parsed again
// a line wider each pass before.
TEST(ReparseTest, TextAtAnEndOfTheNoteIsSplicedIn) {
    std::string body;
    for (int i = 0; i < 40; ++i) {
        body += "Paragraph " + std::to_string(i) + "\n\n";
    }
    struct Case {
        std::string text;
        bool at_end;
        std::string insert;
    };
    const Case cases[] = {
        {body + "# Last\n", true, "\nA paragraph after it.\n"},
        {body + "# Last\n", true, "- an item\n- and another\n"},
        {"Text before.\n\n" + body, false, "# First\n\n"},
        {"```\ncode\n```\n\n" + body, false, "> quoted\n\n"},
    };
    for (const Case& c : cases) {
        Document d = reparse_doc(c.text);
        const std::uint64_t revision = d.revision();
        const std::uint64_t at = c.at_end ? d.utf16_len() : 0;
        ASSERT_TRUE(d.apply_edit(at, at, c.insert));
        EXPECT_TRUE(d.block_change_since(revision).has_value()) << c.text << c.insert;
        const auto fresh = blocks::parse_full(d.rope(), d.parse_options());
        EXPECT_EQ(shapes(d.blocks()), fresh) << "incremental:\n"
                                             << describe(d.blocks()) << "fresh:\n"
                                             << describe(fresh);
    }
}

// Keys in link reference definitions at either end of the note, which make
// no block: the blocks are spliced in (the change since reported, not the
// whole note), they equal a fresh parse, and the definitions read are those
// of the text. Each key in a definition at the end of a note was parsed
// again a line wider each pass, then the whole note.
TEST(ReparseTest, KeysInDefinitionsAtAnEndOfTheNoteAreSplicedIn) {
    std::string body;
    for (int i = 0; i < 40; ++i) {
        body += "## Part " + std::to_string(i) + " [see][r" + std::to_string(i % 3) +
                "]\n\nParagraph " + std::to_string(i) + "\n\n";
    }
    const std::string definitions = "[r0]: https://a.example\n[r1]: /b \"Title\"\n[r2]: /c\n";
    struct Case {
        std::string text;
        std::string after; // the key goes after its first occurrence
        std::string key;
    };
    const Case cases[] = {
        {body + definitions, "[r1]: /b", "x"}, // in a destination
        {body + definitions, "[r2", "x"},      // in a label
        {body + definitions, "https://a.example\n", "[r3]: /d\n"},
        {body + definitions, "[r2]", "\b"}, // the colon deleted: a paragraph
        {body + "\n" + definitions, "/c\n", "more text\n"},
        {definitions + "\n" + body, "[r1]: /b", "x"},
        {definitions + "\n" + body, "[r0", "x"},
    };
    for (const Case& c : cases) {
        Document d = reparse_doc(c.text);
        (void)d.toc();
        const std::uint64_t revision = d.revision();
        const std::uint64_t at = d.utf16_at_byte(c.text.find(c.after) + c.after.size());
        if (c.key == "\b") {
            ASSERT_TRUE(d.apply_edit(at, at + 1, ""));
        } else {
            ASSERT_TRUE(d.apply_edit(at, at, c.key));
        }
        EXPECT_TRUE(d.block_change_since(revision).has_value()) << c.text << c.key;
        const auto fresh = blocks::parse_full(d.rope(), d.parse_options());
        EXPECT_EQ(shapes(d.blocks()), fresh) << "incremental:\n"
                                             << describe(d.blocks()) << "fresh:\n"
                                             << describe(fresh);
        EXPECT_EQ(d.toc(), fresh_outline(d)) << c.text << c.key;
    }
}

// A large file with CR line endings is cut into lines as its LF twin is,
// before and after edits (a line counts as long at the same length in both).
TEST(ReparseTest, CrOnlyDocumentsMatchTheirLfTwin) {
    std::string lf;
    for (int i = 0; lf.size() < 100000; ++i) {
        const std::string n = std::to_string(i);
        lf += "# Part " + n + "\n\ntext\nmore\n\n- a\n- [ ] b\n\n~~~sh\nrun " + n +
              "\n~~~\n\n> q\n\n";
    }
    auto cr_of = [](std::string text) {
        std::ranges::replace(text, '\n', '\r');
        return text;
    };
    Document with_lf = reparse_doc(lf);
    Document with_cr = reparse_doc(cr_of(lf));
    ASSERT_GT(with_lf.toc().size(), 100u);
    struct Edit {
        double at; // fraction of the text
        std::uint64_t removed;
        std::string insert;
    };
    const Edit edits[] = {
        {0.5, 0, "\n# New\n\n"},
        {0.25, 0, "~~~\n"}, // opens a fence over what follows
        {0.25, 4, ""},      // and closes it again
        {0.75, 0, "\n- item\n"},
        {0.6, 0, "\n# " + std::string(70000, 'x') + "\n"}, // a long line
        {0.3, 3, ""},
        {0.6, 0, "\n"}, // splits the long line
    };
    for (const Edit& e : edits) {
        const auto at = with_lf.utf16_at_byte(
            static_cast<std::uint64_t>(e.at * static_cast<double>(with_lf.rope().len_bytes())));
        ASSERT_TRUE(with_lf.apply_edit(at, at + e.removed, e.insert));
        ASSERT_TRUE(with_cr.apply_edit(at, at + e.removed, cr_of(e.insert)));
        const auto fresh = blocks::parse_full(with_cr.rope(), with_cr.parse_options());
        ASSERT_EQ(shapes(with_cr.blocks()), fresh) << "after the edit at " << e.at;
        ASSERT_EQ(shapes(with_cr.blocks()), shapes(with_lf.blocks()))
            << "after the edit at " << e.at;
        ASSERT_EQ(with_cr.toc(), with_lf.toc()) << "after the edit at " << e.at;
    }
}

// The texts the random edits start from.
const std::vector<std::string>& random_edit_texts() {
    static const std::vector<std::string> corpus = {
        "---\ntitle: t\ntags: [a]\n---\n# Title\n\nIntro *text* here.\n\n## Part\n\n- one\n- two\n "
        " - nested\n- [x] done\n\n```cpp\nint x;\n\n```\n\n> quote\n> more\n\n| a | b "
        "|\n|---|--:|\n| 1 | 2 |\n\nEnd.\n",
        "# A\r\n\r\nline\r\nline two\r\n\r\n1. first\r\n2. second\r\n\r\n    code\r\n\r\n---\r\n## "
        "B\r\ntext\r\n",
        "Title\n=====\n\npara\rwith CR\r\rother\n\n<div>\nhtml\n</div>\n\n* a\n\n* "
        "b\n\n~~~\nfence\n~~~\n",
        "> # quoted heading\n> - list in quote\n\n1) x\n2) y\n\n   3) z\n\nSetext\n---\n\n***\n\n- "
        "a\n\n  para in item\n- b\n",
        "",
        "plain text without blocks structure just words words words\n",
        "[ref]: /url \"title\"\n[other]:\n  /two\n\npara [ref]\n\n---\nkey: v\n...\n\n- a\n",
        "\xEF\xBB\xBFtext\x0Cwith feed\n\xE2\x80\xA9\n1. item\r\n\n~~~\ncode",
        // Tables typed into row by row, one ending the text without a line break.
        "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n| 7 | 8 |\nlazy\n\npara\n\n"
        "| h |\n|---|\n| x |\n| y |\n| z | z |\n| w",
        // Headings close together, as in a long outline.
        "# A\n\ntext\n## B\ntext\n\n### C\n\nText\n---\n# D\n## E\n\n- item\n# F\n```\n# G\n",
    };
    return corpus;
}

// What the random edits type and paste.
const std::vector<std::string>& random_edit_pieces() {
    static const std::vector<std::string> pieces = {
        "x",
        "\n",
        "\n\n",
        "# ",
        "```\n",
        "```",
        "---\n",
        "- ",
        "> ",
        "1. ",
        "|",
        "| a | b |\n|---|---|\n",
        "\r\n",
        "\r",
        "    ",
        "~~~",
        "<div>\n",
        "</div>\n",
        "***\n",
        "[x] ",
        "\xC3\xA9",
        "\xF0\x9F\x98\x80",
        "\xE2\x80\xA8",
        "==\n",
        "text\nmore\n",
        // Lone CR, line and paragraph separators, form feed and a BOM inside the text.
        "\r",
        "\xE2\x80\xA9",
        "\x0C",
        "\xEF\xBB\xBF",
        // Link reference definitions and their pieces.
        "[a]: /b\n",
        "[",
        "]:",
        "]: x\n",
        "\"t\"\n",
        // Front matter fences.
        "---",
        "...\n",
        "\n---\n",
        "---\nk: v\n",
    };
    return pieces;
}

// One edit as a user makes them: typing (anywhere, or at the end where
// fences stay open), a deletion, a paste over a selection, joining a line
// with the next or splitting one, at a character boundary.
struct RandomEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string insert;
};

RandomEdit random_edit(const Document& d, std::mt19937& rng) {
    const std::vector<std::string>& pieces = random_edit_pieces();
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::uint64_t length = d.utf16_len();
    auto align = [&](std::uint64_t u) { return d.utf16_at_byte(*d.byte_at_utf16(u)); };
    RandomEdit edit;
    edit.start = align(length == 0 ? 0 : rng() % (length + 1));
    edit.end = edit.start;
    switch (pick(6)) {
    case 0: // typing
        edit.insert = pieces[pick(pieces.size())];
        break;
    case 5: // typing at the end, where fences stay open
        edit.start = edit.end = length;
        edit.insert = pieces[pick(pieces.size())];
        break;
    case 1: // deletion
        edit.end = align(std::min<std::uint64_t>(length, edit.start + 1 + pick(12)));
        break;
    case 2: // paste over a selection
        edit.end = align(std::min<std::uint64_t>(length, edit.start + pick(40)));
        edit.insert = pieces[pick(pieces.size())] + pieces[pick(pieces.size())];
        break;
    case 3: { // join with the next line
        std::string text = d.text();
        auto byte = *d.byte_at_utf16(edit.start);
        auto nl = text.find('\n', byte);
        if (nl != std::string::npos) {
            edit.start = d.utf16_at_byte(nl);
            edit.end = edit.start + 1;
        }
        break;
    }
    default: // split a line
        edit.insert = "\n";
        break;
    }
    return edit;
}

// A reader's copy of the blocks: id, kind and UTF-16 range.
struct HeldBlock {
    std::uint64_t id = 0;
    blocks::BlockKind kind;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const HeldBlock&) const = default;
};

std::vector<HeldBlock> held_blocks(const Document& d) {
    std::vector<HeldBlock> out;
    for (const auto& b : d.blocks()) {
        out.push_back(
            {b.id(), b.kind(), d.utf16_at_byte(b.byte_start()), d.utf16_at_byte(b.byte_end())});
    }
    return out;
}

// `held` brought up to `d` by the change since its revision: the blocks
// before it kept, the document's own in it, those after it moved.
std::vector<HeldBlock> brought_up(const std::vector<HeldBlock>& held, const BlockChange& change,
                                  const Document& d) {
    std::vector<HeldBlock> out;
    for (const HeldBlock& b : held) {
        if (b.start < change.start) {
            out.push_back(b);
        }
    }
    for (const HeldBlock& b : held_blocks(d)) {
        if (b.start >= change.start && b.start < change.new_end) {
            out.push_back(b);
        }
    }
    for (HeldBlock b : held) {
        if (b.start >= change.old_end) {
            b.start = b.start - change.old_end + change.new_end;
            b.end = b.end - change.old_end + change.new_end;
            out.push_back(b);
        }
    }
    return out;
}

// Random edits over a varied corpus: after every edit the incremental index
// equals a fresh parse, ids stay unique and are never reused, and the outline
// equals a fresh one. A reader holding the blocks of the revision checked
// last and taking the change since then holds the blocks of a fresh read,
// and the link reference definitions kept are those read afresh.
void random_edits_match_full_parse(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int edits = 0;
    int shifted_reads = 0;
    int retitled_reads = 0;
    int spliced_reads = 0;
    int changes_taken = 0;
    for (int round = 0; round < 60; ++round) {
        std::string base = random_edit_texts()[pick(random_edit_texts().size())];
        if (round % 10 == 0) {
            base += std::string(70000, 'L') + "\nafter long\n\n# H\n";
        } else if (round % 30 == 15) { // over 64 KiB of CR-only lines (slow: twice only)
            while (base.size() < 70000) {
                base += random_edit_texts()[0];
            }
            std::ranges::replace(base, '\n', '\r');
        }
        Document d = reparse_doc(base);
        std::uint64_t max_id = d.next_block_id() - 1;
        // A reader's copy of the outline, moved by the shifts reported since.
        std::vector<blocks::toc::TocNode> copy = d.toc();
        std::uint64_t generation = d.outline_changes(0).generation;
        std::vector<HeldBlock> held = held_blocks(d);
        std::uint64_t held_revision = d.revision();
        blocks::references::DocumentReferences references;
        for (int step = 0; step < 90; ++step, ++edits) {
            const auto [start, end, insert] = random_edit(d, rng);
            ASSERT_TRUE(d.apply_edit(start, end, insert).has_value());
            // In odd rounds several edits pass between checks, so shifts the
            // block list defers build up across edits before they are read.
            if (round % 2 == 1 && step % 3 != 2) {
                continue;
            }

            auto fresh = blocks::parse_full(d.rope(), d.parse_options());
            ASSERT_EQ(shapes(d.blocks()), fresh)
                << "round " << round << " step " << step << " edit " << start << ".." << end
                << " text:\n"
                << testing::PrintToString(d.text().substr(0, 2000)) << "\nincremental:\n"
                << describe(d.blocks()) << "fresh:\n"
                << describe(fresh);
            std::set<std::uint64_t> seen;
            for (const auto& b : d.blocks()) {
                ASSERT_TRUE(seen.insert(b.id()).second) << "duplicate id " << b.id();
                ASSERT_LT(b.id(), d.next_block_id());
            }
            for (const auto& b : d.blocks()) {
                if (b.id() > max_id) {
                    max_id = b.id();
                }
            }
            ASSERT_EQ(d.toc(), fresh_outline(d))
                << "round " << round << " step " << step << " edit " << start << ".." << end
                << " inserting " << testing::PrintToString(insert) << " text:\n"
                << testing::PrintToString(d.text().substr(0, 2000));
            const Document::OutlineChanges changes = d.outline_changes(generation);
            if (changes.shifts) {
                for (const blocks::toc::Shift& shift : *changes.shifts) {
                    blocks::toc::shift_offsets(copy, shift.position, shift.delta);
                }
                shifted_reads += changes.shifts->empty() ? 0 : 1;
                if (!changes.retitled.empty() || changes.spliced) {
                    follow(copy, changes, d.utf16_len());
                    retitled_reads += changes.retitled.empty() ? 0 : 1;
                    spliced_reads += changes.spliced ? 1 : 0;
                }
                ASSERT_EQ(copy, d.toc()) << "round " << round << " step " << step;
            } else {
                copy = d.toc();
            }
            generation = changes.generation;

            if (const std::optional<BlockChange> change = d.block_change_since(held_revision)) {
                ASSERT_EQ(brought_up(held, *change, d), held_blocks(d))
                    << "round " << round << " step " << step << " change " << change->start << ".."
                    << change->old_end << " -> " << change->new_end << " text:\n"
                    << testing::PrintToString(d.text().substr(0, 2000));
                ++changes_taken;
            }
            held = held_blocks(d);
            held_revision = d.revision();
            // The definitions kept through the edits are those read afresh.
            ASSERT_EQ(references.of(d), blocks::references::document_references(
                                            d.rope(), d.block_list(), d.parse_options()))
                << "round " << round << " step " << step << " text:\n"
                << testing::PrintToString(d.text().substr(0, 2000));
        }
    }
    EXPECT_GE(edits, 5000);
    EXPECT_GE(shifted_reads, 500);
    EXPECT_GE(retitled_reads, 50);
    EXPECT_GE(spliced_reads, 100);
    EXPECT_GE(changes_taken, 1500);
}

TEST(ReparseTest, RandomEditsMatchFullParse) {
    // QUILLET_REPARSE_SEED runs that seed alone, to explore beyond these.
    if (const char* seed = std::getenv("QUILLET_REPARSE_SEED")) {
        random_edits_match_full_parse(std::strtoul(seed, nullptr, 10));
        return;
    }
    // A few seeds, those that once found a fault among them.
    for (const std::uint32_t seed : {12345u, 42u, 57u, 69u, 139u, 1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_edits_match_full_parse(seed);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace quillet::document
