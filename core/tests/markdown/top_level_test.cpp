// top_level_blocks against the event stream it stands for: the Start and
// Rule events of a blocks_only parse at its top level, a list's items in
// place of the list, over the CommonMark examples and random documents.
#include "markdown/parser.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillet::markdown {
namespace {

// Renders a block as one string, so two vectors compare with == and a failure prints readable
// text. A heading of level 2 from 0 to 5 ends in "[0,5) h2"; only a fenced code block gets the
// last suffix.
std::string describe(const TopLevelBlock& b) {
    return std::to_string(static_cast<int>(b.kind)) + "/" +
           std::to_string(static_cast<int>(b.tag)) + "[" + std::to_string(b.start) + "," +
           std::to_string(b.end) + ") h" + std::to_string(b.level) + (b.ordered ? " ordered" : "") +
           (b.code_block_kind == CodeBlockKind::Fenced ? " fenced" : "");
}

// What the event stream shows at its top level.
std::vector<std::string> from_events(std::string_view text, Options options) {
    // options is a copy, so forcing blocks_only leaves the caller's value alone.
    options.blocks_only = true;
    std::vector<std::string> out;
    // Counts the Start events still open. For "> - a" the quote opens at 0 and is reported; its
    // list at 1 and the item at 2 are not.
    int depth = 0;
    bool ordered_list = false;
    Parser parser(text, options);
    while (const Event* e = parser.next()) {
        // A Rule has no matching End, so it leaves depth as it is.
        if (e->kind == EventKind::Rule && depth == 0) {
            TopLevelBlock b{.kind = EventKind::Rule, .start = e->start, .end = e->end};
            out.push_back(describe(b));
        } else if (e->kind == EventKind::Start) {
            if (depth == 0 && e->tag == Tag::List) {
                // The list is not reported, but its items need its flag. A nested list opens at
                // depth 2 or more, so it cannot overwrite the flag between two items.
                ordered_list = e->ordered;
            } else if (depth == 0 || (depth == 1 && e->tag == Tag::Item)) {
                // (Items at depth 1 are those of a top-level list: nothing
                // else opens there.)
                out.push_back(describe(TopLevelBlock{
                    .tag = e->tag,
                    .start = e->start,
                    .end = e->end,
                    .level = e->tag == Tag::Heading ? e->level : std::uint8_t{0},
                    .ordered = e->tag == Tag::Item && ordered_list,
                    .code_block_kind =
                        e->tag == Tag::CodeBlock ? e->code_block_kind : CodeBlockKind::Indented}));
            }
            ++depth;
        } else if (e->kind == EventKind::End) {
            --depth;
        }
    }
    return out;
}

std::vector<std::string> from_top_level(std::string_view text, const Options& options) {
    std::vector<std::string> out;
    top_level_blocks(text, options, [&](const TopLevelBlock& b) { out.push_back(describe(b)); });
    return out;
}

// Collects the Markdown half of each example and skips the HTML half. If the file cannot be opened
// the loop never runs and the result is empty, which the test's size check catches.
std::vector<std::string> spec_examples() {
    std::ifstream in(QUILLET_SOURCE_DIR "/node_modules/commonmark-spec/spec.txt");
    const std::string fence = "````````````````````````````````";
    std::vector<std::string> examples;
    std::string line;
    int state = 0; // 0 outside, 1 markdown, 2 html
    while (std::getline(in, line)) {
        // With position 0, rfind can match only at the start of the line, so this is a prefix
        // test.
        if (state == 0 && line.rfind(fence + " example", 0) == 0) {
            state = 1;
            examples.emplace_back();
        } else if (state == 1 && line == ".") {
            state = 2;
        } else if (state == 1) {
            // The document shows tabs as arrows.
            for (std::size_t at; (at = line.find("\xE2\x86\x92")) != std::string::npos;) {
                // The arrow takes three bytes in UTF-8. The tab holds no arrow, so the loop ends.
                line.replace(at, 3, "\t");
            }
            examples.back() += line + "\n";
        } else if (state == 2 && line == fence) {
            state = 0;
        }
    }
    return examples;
}

// Documents of lines that open, continue and close every kind of block,
// nested in quotes and list items, with each kind of line break.
std::string random_document(std::mt19937& rng) {
    static const char* const lines[] = {
        "# Heading",
        "Heading\n===",
        "text line",
        "",
        "",
        "---",
        "***",
        "- item",
        "- [x] task",
        "  - nested",
        "1. first",
        "2) second",
        "* star",
        "+ plus",
        "> quote",
        "> - quoted item",
        ">",
        "    indented",
        "```c",
        "```",
        "~~~",
        "<div>",
        "</div>",
        "<!-- note -->",
        "| a | b |",
        "|---|:-:|",
        "| 1 | 2 |",
        "[ref]: /url",
        "[^1]: footnote",
        "   - deep",
        "\tcode tab",
        "---\ntitle: x\n---",
        "10. ten",
        "- ",
        "text | pipe",
        "<script>",
        "</script>",
        "    - in code",
        "  > in item",
        "1. [ ] box",
    };
    static const char* const breaks[] = {"\n", "\r\n", "\r"};
    // Drawn once, so a document keeps to one kind of line break.
    const char* brk = breaks[rng() % 3];
    std::string out;
    const std::size_t count = 1 + rng() % 30;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = lines[rng() % std::size(lines)];
        for (std::size_t at; (at = line.find('\n')) != std::string::npos;) {
            // Marks inner breaks with a placeholder that the loop below turns into brk. Inserting
            // brk here would loop forever for "\n" and "\r\n", since find would meet the new
            // newline again.
            line.replace(at, 1, "\x01");
        }
        // One line in four gets 0 to 4 spaces. In an entry with inner breaks, only the first line
        // takes the prefix.
        std::string prefix = rng() % 4 == 0 ? std::string(rng() % 5, ' ') : "";
        if (rng() % 6 == 0) {
            prefix = "> " + prefix;
        }
        for (char c : prefix + line) {
            out += c == '\x01' ? std::string(brk) : std::string(1, c);
        }
        // About half the documents get no break after the last line, so input that stops without
        // one is covered too.
        if (i + 1 < count || rng() % 2 == 0) {
            out += brk;
        }
    }
    return out;
}

TEST(TopLevelBlocks, AgreeWithTheEventStream) {
    const Options variants[] = {
        {.tables = true, .task_lists = true, .strikethrough = true, .metadata_blocks = true},
        {.footnotes = true},
    };
    const std::vector<std::string> examples = spec_examples();
    // Without this check a missing spec file would go unnoticed, as the random documents alone
    // could still pass.
    ASSERT_GT(examples.size(), 600u);
    std::vector<std::string> documents = examples;
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing document
    // comes up again on the next run.
    std::mt19937 rng(73);
    for (int i = 0; i < 4000; ++i) {
        documents.push_back(random_document(rng));
    }
    std::size_t reported = 0;
    for (const Options& options : variants) {
        for (const std::string& text : documents) {
            const std::vector<std::string> expected = from_events(text, options);
            ASSERT_EQ(from_top_level(text, options), expected) << ::testing::PrintToString(text);
            reported += expected.size();
        }
    }
    // Two empty results also agree, so the total must show that real blocks were compared: over
    // 9,200 comparisons, that is about four blocks each.
    EXPECT_GT(reported, 40000u);
}

} // namespace
} // namespace quillet::markdown
