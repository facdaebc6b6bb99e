// What the block entries leave to the text, read back from it, against what
// the Markdown parser reports for the same blocks: over random notes, and
// after random edits of an open document.
#include "blocks/block_details.h"
#include "blocks/parse.h"
#include "blocks/walk.h"
#include "document/document.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace quillet::blocks {
namespace {

// The marker, language or alignments of each top-level item, fence and
// table, by start offset, as the parser's events give them.
std::map<std::uint64_t, DetailedKind> parser_details(std::string_view text) {
    std::map<std::uint64_t, DetailedKind> out;
    markdown::Options options = ParseOptions{}.markdown();
    options.blocks_only = true;
    markdown::Parser parser(text, options);
    int depth = 0;
    while (const markdown::Event* e = parser.next()) {
        // Both the start and the end of a list are passed over before the depth is touched, so the
        // items of a top-level list arrive at depth 0. If lists counted, no item would be
        // recorded.
        if (e->tag == markdown::Tag::List) {
            continue;
        }
        if (e->kind == markdown::EventKind::End) {
            --depth;
            continue;
        }
        // The depth rises only for a Start event, because the test stops early for other kinds. An
        // item inside a quote is skipped at depth 1 but still counted, so that its End brings the
        // depth back.
        if (e->kind != markdown::EventKind::Start || depth++ > 0) {
            continue;
        }
        if (e->tag == markdown::Tag::Item) {
            // The line is taken from its first byte and then stripped of blanks, so the marker is
            // found however the item is indented.
            std::size_t begin = e->start;
            while (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r') {
                --begin;
            }
            std::string_view line = text.substr(begin);
            line = line.substr(0, line.find_first_of("\r\n"));
            // On a line of blanks alone the search gives npos; the minimum turns that into the
            // line's length.
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            const auto marker = walk::parse_list_marker(line);
            out[e->start] = {DetailedKind::ListItem{.marker = std::string(marker->marker)}};
        } else if (e->tag == markdown::Tag::CodeBlock) {
            // An indented code block keeps the default fence and language, which is what the
            // read-back is compared with.
            DetailedKind::CodeFence fence;
            if (e->code_block_kind == markdown::CodeBlockKind::Fenced) {
                fence.fence = e->fence == '~' ? '~' : '`';
                fence.language = walk::first_word(e->text);
            }
            out[e->start] = {fence};
        } else if (e->tag == markdown::Tag::Table) {
            // Columns past kMaxAlignments are dropped here, so a wider table is compared by its
            // first columns only.
            const std::size_t count = std::min(e->alignments.size(), kMaxAlignments);
            out[e->start] = {
                DetailedKind::Table{{e->alignments.begin(),
                                     e->alignments.begin() + static_cast<std::ptrdiff_t>(count)}}};
        }
    }
    return out;
}

// Compares the details read back for every block of `blocks` with the parser's.
void expect_details(const text::Rope& rope, const std::vector<Block>& blocks,
                    const std::string& where) {
    // The parser gets the rope's own text, because the offsets of the blocks count bytes of that
    // text.
    const std::string text = rope.to_string();
    const auto expected = parser_details(text);
    for (const Block& b : blocks) {
        const DetailedKind got = detailed_kind(rope, b);
        // The rope and the plain string must give the same details for every block, also for kinds
        // that have none of their own. A failed ASSERT leaves only this helper, so callers check
        // for failures themselves.
        ASSERT_EQ(detailed_kind(text, b), got) << where;
        const bool detailed = b.kind().is<BlockKind::ListItem>() ||
                              b.kind().is<BlockKind::CodeFence>() ||
                              b.kind().is<BlockKind::Table>();
        if (!detailed) {
            continue;
        }
        // Entries are matched by start offset alone: a block that begins one byte away from the
        // parser's event fails here.
        const auto found = expected.find(b.byte_start());
        ASSERT_NE(found, expected.end()) << where << " block at " << b.byte_start();
        const std::string at = where + " block at " + std::to_string(b.byte_start()) + " of\n" +
                               testing::PrintToString(text);
        if (const auto* item = got.get_if<DetailedKind::ListItem>()) {
            EXPECT_EQ(item->marker, found->second.as<DetailedKind::ListItem>().marker) << at;
            EXPECT_EQ(list_marker(rope, b), item->marker) << at;
        } else if (const auto* fence = got.get_if<DetailedKind::CodeFence>()) {
            EXPECT_EQ(*fence, found->second.as<DetailedKind::CodeFence>()) << at;
            EXPECT_EQ(fence_language(rope, b), fence->language) << at;
        } else {
            const auto& table = got.as<DetailedKind::Table>();
            EXPECT_EQ(table, found->second.as<DetailedKind::Table>()) << at;
            EXPECT_EQ(table_alignments(rope, b), table.alignments) << at;
        }
    }
}

// Pieces are joined with nothing between them, so those without a line break, such as "```", "x"
// or "| ", run into the next piece and change what it is. Nine digits can number a list item in
// CommonMark, ten cannot.
const std::vector<std::string> kPieces = {
    "# Heading\n",
    "Setext\n---\n",
    "para line\n",
    "\n",
    "\n\n",
    "- a\n",
    "* [x] done\n",
    "+ [ ] open\n",
    "1. one\n",
    "007) seven\n",
    "123456789. nine digits\n",
    "1234567890. ten\n",
    "  - indented\n",
    "\t- tab\n",
    "   12. deep\n",
    "-\n",
    "- \n  cont\n",
    "```\ncode\n```\n",
    "```rust extra words\nfn\n```\n",
    "~~~ c\\+\\+ &amp;x\n~~~\n",
    "````py `x`\n",
    "~~~\xE3\x80\x80lang\n",
    "   ```  spaced  \n",
    "    ```indented\n",
    "    code\n",
    "```",
    "~~~",
    "| a | b |\n|:--|--:|\n| 1 | 2 |\n",
    "a | b | c\n:-: | --- | -:\n",
    "| x |\n|---|\n",
    "|a|\n|:-|\n",
    "> quote\n> - inner\n",
    "<div>\n</div>\n",
    "***\n",
    "\r\n",
    "\r",
    "x",
    "| ",
    ":--|",
    "\xC3\xA9",
};

std::string random_note(std::mt19937& rng) {
    std::string text;
    // Zero to 24 pieces; zero gives the empty note.
    const std::size_t pieces = rng() % 25;
    for (std::size_t i = 0; i < pieces; ++i) {
        text += kPieces[rng() % kPieces.size()];
    }
    switch (rng() % 4) {
    case 0: // CR LF lines
        // After an insertion the LF stands at i + 1, so the search goes on at i + 2 and does not
        // meet it again.
        for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2)) {
            if (i == 0 || text[i - 1] != '\r') {
                text.insert(i, "\r");
            }
        }
        break;
    case 1: // CR lines
        // A CR LF piece becomes two CRs here, which is two line breaks.
        std::ranges::replace(text, '\n', '\r');
        break;
    default:
        break;
    }
    return text;
}

TEST(BlockDetailsTest, RandomNotesReadBackWhatTheParserSaw) {
    // The fixed seed gives the same notes on every run, so the round number in a failure is enough
    // to find the note again.
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        const std::string note = random_note(rng);
        const text::Rope rope(note);
        expect_details(rope, parse_full(rope, {}), "note " + std::to_string(round));
        if (HasFatalFailure() || HasNonfatalFailure()) {
            return;
        }
    }
}

TEST(BlockDetailsTest, RandomEditsReadBackWhatAFreshParseSees) {
    std::mt19937 rng(77);
    for (int round = 0; round < 60; ++round) {
        auto doc = document::Document::from_text("/tmp/x.md", random_note(rng));
        for (int step = 0; step < 40; ++step) {
            const std::uint64_t length = doc.utf16_len();
            // The offset goes to a byte and back, so that it falls where a character begins. It is
            // never above the length, so byte_at_utf16 has a value to dereference.
            auto align = [&](std::uint64_t u) { return doc.utf16_at_byte(*doc.byte_at_utf16(u)); };
            const std::uint64_t start = align(length == 0 ? 0 : rng() % (length + 1));
            // One edit in three covers up to seven units, cut at the end of the text; the others
            // only insert.
            const std::uint64_t end =
                rng() % 3 == 0 ? align(std::min<std::uint64_t>(length, start + rng() % 8)) : start;
            // An empty insert deletes the range, or changes nothing when start and end are equal.
            const std::string insert = rng() % 4 == 0 ? "" : kPieces[rng() % kPieces.size()];
            ASSERT_TRUE(doc.apply_edit(start, end, insert).has_value());
            const std::string where =
                "round " + std::to_string(round) + " step " + std::to_string(step);
            // The entries, ids aside, are a fresh parse's; so are their details.
            std::vector<Block> shapes = doc.blocks();
            // The ids are cleared on a copy; the document goes on to the next step with its own.
            for (Block& b : shapes) {
                b.set_id(0);
            }
            // Comparing the entries first separates a wrong block index from wrong details read
            // through a right one.
            ASSERT_EQ(shapes, parse_full(doc.rope(), doc.parse_options())) << where;
            expect_details(doc.rope(), doc.blocks(), where);
            if (HasFatalFailure() || HasNonfatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
} // namespace quillet::blocks
