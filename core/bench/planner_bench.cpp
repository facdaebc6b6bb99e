// Caret context and edit planners on large documents: the context and
// Return in a list item of a 10 MB document, aligning a 1,000-row table.
#include "blocks/context.h"
#include "document/document.h"
#include "edit/planner.h"

#include <benchmark/benchmark.h>

namespace {

using quillet::document::Document;
using quillet::edit::EditCommand;

// Every section holds the same mix of blocks and ends in a blank line, so the next heading starts
// cleanly. The last section is finished even when it passes `bytes`.
std::string notes(std::size_t bytes) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        std::string n = std::to_string(section);
        text += "## Section " + n + "\n\n";
        text += "Some *emphasis* and **strong** text with a [link](https://example.com/" + n +
                ") and `code`.\nA second line of the same paragraph follows here.\n\n";
        text += "- item one\n- item [two](other.md)\n  - nested item\n  - another *nested* one\n"
                "- [x] done task\n\n";
        text += "1. first\n2. second\n3. third\n\n";
        text += "```cpp\nint main() {\n    return " + n + ";\n}\n```\n\n";
        text += "| a | b |\n|---|--:|\n| 1 | 2 |\n\n";
    }
    return text;
}

struct Fixture {
    Document doc;
    std::uint64_t caret = 0;
};

Fixture list_fixture() {
    Fixture f{Document::from_text("bench.md", notes(10 << 20)), 0};
    std::string text = f.doc.text();
    // Searching from the midpoint puts half of the document before the caret. Each section
    // contains this item, so a match exists at this size.
    auto byte = text.find("  - another", text.size() / 2);
    // Counting from the two leading spaces, offset 16 falls between "nes" and "ted" in `*nested*`,
    // so the caret is within emphasis as well as a nested item. The search gives a byte offset,
    // while the caret is kept in UTF-16 units.
    f.caret = f.doc.utf16_at_byte(byte + 16); // inside the nested item's text
    return f;
}

void BM_ContextAt(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the 10 MB document is then built once, outside the timed loop.
    static Fixture f = list_fixture();
    for (auto _ : state) {
        auto ctx = quillet::blocks::context::context_at(f.doc.rope(), f.doc.blocks(), f.caret,
                                                        f.doc.parse_options());
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_ContextAt)->Unit(benchmark::kMicrosecond);

void BM_ContinueList(benchmark::State& state) {
    static Fixture f = list_fixture();
    quillet::edit::EditSettings settings;
    for (auto _ : state) {
        // The plan is dropped, not applied, so each iteration plans Return at the same caret in
        // the same text.
        auto plan = quillet::edit::planner::plan_command(
            f.doc.rope(), f.doc.blocks(), f.doc.parse_options(),
            {EditCommand::Kind::continue_list, 0}, f.caret, f.caret, f.caret, settings, {});
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ContinueList)->Unit(benchmark::kMicrosecond);

void BM_AlignTable(benchmark::State& state) {
    std::string text = "| name | value | note |\n|---|:-:|--:|\n";
    // 998 rows plus the header and delimiter lines make 1,000. Cell widths vary: the second column
    // runs from "0" to "36889", and the third holds two three-byte UTF-8 characters, so its byte
    // and character counts differ.
    for (int i = 0; i < 998; ++i) {
        text += "| row " + std::to_string(i) + " | " + std::to_string(i * 37) +
                " | \xE6\x97\xA5\xE6\x9C\xAC " + std::to_string(i % 7) + " |\n";
    }
    Document doc = Document::from_text("table.md", text);
    quillet::edit::EditSettings settings;
    for (auto _ : state) {
        // Offset 3 lies inside "name" in the header row, which puts the caret in the table.
        auto plan = quillet::edit::planner::plan_command(
            doc.rope(), doc.blocks(), doc.parse_options(), {EditCommand::Kind::align_table, 0}, 3,
            3, 3, settings, {});
        // An empty plan would time work that aligned nothing, so it is reported as an error.
        // SkipWithError does not leave the loop itself, hence the break.
        if (plan.replacements.empty()) {
            state.SkipWithError("nothing planned");
            break;
        }
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_AlignTable)->Unit(benchmark::kMicrosecond);

} // namespace
