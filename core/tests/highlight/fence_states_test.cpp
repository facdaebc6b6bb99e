// Remembered parse states of fenced code: a document's windows highlight
// exactly as a parse from each fence's first line does, through any edits.
#include "document/document.h"
#include "highlight/fence_states.h"
#include "highlight/highlight.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace quillet::highlight {
namespace {

// What a parse from every fence's first line gives.
Highlight from_scratch(const document::Document& doc, std::uint64_t start, std::uint64_t end) {
    return highlight_range(doc.rope(), code_fences(doc), start, end, nullptr, kUnboundedFenceLines,
                           true, role_lines(doc, 0, doc.rope().len_lines()));
}

// Fence lines parsed in order only, for counting calls: no window coloured
// from a guess meanwhile.
void in_order_only(document::Document& doc) {
    doc.set_highlight_cache(std::make_unique<FenceStates>(kMaxRememberedLines, false));
}

std::string code_fence(const char* language, const std::vector<const char*>& lines,
                       std::size_t count) {
    std::string text = std::string("```") + language + "\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += lines[i % lines.size()];
    }
    return text + "```\n";
}

std::string sample_document() {
    const std::vector<const char*> cpp = {
        "#include <vector>\n",
        "/* a comment that\n",
        "   goes on */ template <typename T> struct A {\n",
        "    int f(int x) const { return x * 2; } // twice\n",
        "    const char* s = \"text \\\" more\";\n",
        "    auto r = R\"(raw\n",
        "    string)\";\n",
        "};\n",
    };
    const std::vector<const char*> rust = {
        "fn main() {\n",
        "    let s = \"a string\n",
        "    over lines\";\n",
        "    /* block /* nested */ still */ let x = 0x1f;\n",
        "}\n",
        "// a comment\n",
    };
    return "# Title\n\nSome *text* here.\n\n" + code_fence("cpp", cpp, 150) +
           "\nBetween the fences.\n\n" + code_fence("rust", rust, 140) + "\nThe end.\n";
}

// Windows around each edit, anywhere, and again where an earlier one was
// (its remembered lines, possibly moved or partly edited since), with the
// usual budget of remembered lines and with one smaller than a window, the
// fences parsed ahead by a few steps now and then.
TEST(FenceStates, WindowsMatchAParseFromTheFenceStartAfterRandomEdits) {
    for (const std::size_t budget : {kMaxRememberedLines, std::size_t{24}}) {
        auto doc = document::Document::from_text("notes.md", sample_document());
        doc.set_highlight_cache(std::make_unique<FenceStates>(budget));
        std::mt19937 random(47);
        auto below = [&](std::uint64_t n) {
            return std::uniform_int_distribution<std::uint64_t>(0, n == 0 ? 0 : n - 1)(random);
        };
        const char* const inserts[] = {"x", "\n", "/*",    "*/",   "\"",        "{", "}",  "  ",
                                       "'", "//", "```\n", "R\"(", "```rust\n", "é", "\r", "\r\n"};
        std::vector<std::pair<std::size_t, std::size_t>> seen; // first line, line count
        for (int round = 0; round < 600; ++round) {
            const std::uint64_t length = doc.utf16_len();
            const std::uint64_t at = below(length + 1);
            const std::uint64_t removed =
                below(4) == 0 ? std::min<std::uint64_t>(below(6), length - at) : 0;
            const std::string text = below(5) == 0 ? "" : inserts[below(std::size(inserts))];
            ASSERT_TRUE(doc.apply_edit(at, at + removed, text).has_value());
            // Some of the fences parsed ahead now and then, in steps.
            for (std::uint64_t step = below(3); step > 0; --step) {
                parse_fences_ahead(doc, 1 + below(100));
            }
            const std::size_t lines = doc.rope().len_lines();
            const std::size_t edit_line =
                doc.rope().utf16_to_line(std::min<std::uint64_t>(at, doc.utf16_len()));
            std::vector<std::pair<std::size_t, std::size_t>> windows = {
                {edit_line > 10 ? edit_line - 10 : 0, 1 + below(60)},
                {static_cast<std::size_t>(below(lines)), 1 + below(60)}};
            if (!seen.empty()) {
                windows.push_back(seen[below(seen.size())]);
            }
            for (const auto& [first, count] : windows) {
                const std::uint64_t start = doc.rope().line_to_utf16(std::min(first, lines));
                const std::uint64_t end = doc.rope().line_to_utf16(std::min(first + count, lines));
                const Highlight remembered = highlight_range(doc, start, end);
                const Highlight fresh = from_scratch(doc, start, end);
                ASSERT_EQ(remembered.spans, fresh.spans)
                    << "budget " << budget << ", round " << round << ", lines from " << first;
                ASSERT_EQ(remembered.skipped_long_lines, fresh.skipped_long_lines);
            }
            seen.push_back(windows[below(2)]);
            if (seen.size() > 8) {
                seen.erase(seen.begin());
            }
            const auto* states = dynamic_cast<const FenceStates*>(doc.highlight_cache());
            ASSERT_NE(states, nullptr);
            // The budget and a quarter more before a trim.
            EXPECT_LE(states->remembered_lines(), budget + budget / 4);
        }
    }
}

// The fences of a window are found through the block index's pending shift
// (edits far apart, the caret jumping back) without settling it: windows
// before, inside, across and after fences highlight as with every block settled.
TEST(FenceStates, WindowsThroughAPendingShiftMatchSettledBlocks) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Paragraph " + std::to_string(i) + " with `code`.\n\n";
        if (i % 8 == 3) {
            text += code_fence(i % 16 == 3 ? "cpp" : "rust",
                               {"int x = 1; // one\n", "/* open\n", "close */ f(\"s\");\n"}, 9);
            text += "\n";
        }
    }
    auto pending = document::Document::from_text("notes.md", text);
    const std::size_t at_90 = pending.utf16_len() * 9 / 10;
    const std::size_t at_20 = pending.utf16_len() / 5;
    ASSERT_TRUE(pending.apply_edit(at_90, at_90, "\nlate\n").has_value());
    ASSERT_TRUE(pending.apply_edit(at_20, at_20, "x\n\ny").has_value());
    ASSERT_TRUE(pending.apply_edit(0, 0, "# Head\n\n").has_value());
    const std::size_t lines = pending.rope().len_lines();
    for (std::size_t first = 0; first < lines; first += 7) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{12}, std::size_t{40}}) {
            const document::Document doc = pending; // the shift still pending in each
            const std::uint64_t start = doc.rope().line_to_utf16(first);
            const std::uint64_t end = doc.rope().line_to_utf16(std::min(first + count, lines));
            const Highlight lazy = highlight_range(doc, start, end);
            ASSERT_EQ(lazy.spans, from_scratch(doc, start, end).spans)
                << "lines " << first << " to " << first + count;
        }
    }
}

// A window deep in a long fence, highlighted with a bound on the lines each
// call may parse: calls report the fence pending and leave its lines plain
// (no Markdown colours either) until the parse reaches the window, then give
// what an unbounded parse gives. An edit behind the progress keeps it going.
TEST(FenceStates, BoundedCallsReachADeepWindowStepByStep) {
    const std::vector<const char*> cpp = {"/* a comment\n", "   ending */ int x = 1;\n",
                                          "const char* s = \"# not a heading\";\n"};
    auto doc = document::Document::from_text(
        "notes.md", "# Title\n\n" + code_fence("cpp", cpp, 3000) + "\nAfter *the* fence.\n");
    in_order_only(doc);
    const std::uint64_t start = doc.rope().line_to_utf16(2900);
    const std::uint64_t end = doc.utf16_len();
    const std::uint64_t fence_end = doc.text().rfind("```");
    int calls = 0;
    Highlight bounded;
    for (; calls < 100; ++calls) {
        if (calls == 5) { // typed inside the part already parsed
            ASSERT_TRUE(
                doc.apply_edit(doc.rope().line_to_utf16(300), doc.rope().line_to_utf16(300), "x")
                    .has_value());
        }
        bounded = highlight_range(doc, start, end, 250);
        if (!bounded.pending) {
            break;
        }
        for (const HighlightSpan& span : bounded.spans) {
            ASSERT_GE(span.start, doc.utf16_at_byte(fence_end)) << "a span inside the fence";
        }
        ASSERT_FALSE(bounded.spans.empty()); // the Markdown after the fence
    }
    EXPECT_GE(calls, 10);
    EXPECT_LE(calls, 20);
    EXPECT_EQ(bounded.spans, from_scratch(doc, start, end).spans);
}

// Bounded calls for a window deep in a fence, with budgets smaller and larger
// than the distance between checkpoints: each call carries on exactly where
// the last one stopped, so the calls needed are the lines before the window
// over the budget, and the final result is a parse from the fence's start.
// Edits between calls (before the progress, between it and the window, in
// the window; opening and closing comments and strings) keep that true.
TEST(FenceStates, BoundedCallsResumeWhereTheLastStoppedAndMatchOnePass) {
    const std::vector<const char*> cpp = {
        "int f(int x) { return x * 2; } // twice\n",
        "/* a comment\n",
        "   ending */ const char* s = \"text\";\n",
        "auto r = R\"(raw\n",
        "string)\";\n",
    };
    const std::size_t content_lines = 1500;
    const std::size_t content_first = 3; // after the title, a blank line and the opening
    const std::size_t window_first = 1400;
    for (const std::size_t budget :
         {std::size_t{1}, std::size_t{37}, std::size_t{64}, std::size_t{100}, std::size_t{250}}) {
        auto doc = document::Document::from_text(
            "notes.md",
            "# Title\n\n" + code_fence("cpp", cpp, content_lines) + "\nAfter *the* fence.\n");
        in_order_only(doc);
        const std::uint64_t start = doc.rope().line_to_utf16(window_first);
        const std::uint64_t end = doc.rope().line_to_utf16(window_first + 40);
        std::size_t calls = 1;
        while (highlight_range(doc, start, end, budget).pending) {
            ASSERT_LT(calls, 2 * content_lines) << "budget " << budget;
            ++calls;
        }
        EXPECT_EQ(calls, (window_first - content_first + budget - 1) / budget)
            << "budget " << budget;
        EXPECT_EQ(highlight_range(doc, start, end, budget).spans,
                  from_scratch(doc, start, end).spans);
    }

    const char* const inserts[] = {"x", "/*", "*/", "\"", "\n", "R\"(", ")\"", ""};
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::mt19937 random(seed);
        auto below = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        const std::size_t budget = std::size_t{1} + below(120);
        auto doc = document::Document::from_text(
            "notes.md",
            "# Title\n\n" + code_fence("cpp", cpp, content_lines) + "\nAfter *the* fence.\n");
        // Edits during the first calls, then calls until the window is reached.
        Highlight bounded;
        for (int call = 0; call < 2000; ++call) {
            if (call % 3 == 1 && call < 40) {
                // Anywhere from the fence's first content line to the window's end.
                const std::size_t line = content_first + below(window_first + 40 - content_first);
                const std::uint64_t at = doc.rope().line_to_utf16(line) + below(4);
                ASSERT_TRUE(doc.apply_edit(at, at, inserts[below(std::size(inserts))]).has_value());
            }
            const std::uint64_t start = doc.rope().line_to_utf16(window_first);
            const std::uint64_t end = doc.rope().line_to_utf16(window_first + 40);
            bounded = highlight_range(doc, start, end, budget);
            if (!bounded.pending) {
                ASSERT_EQ(bounded.spans, from_scratch(doc, start, end).spans)
                    << "seed " << seed << ", call " << call;
                if (call >= 40) {
                    break;
                }
            }
        }
        EXPECT_FALSE(bounded.pending) << "seed " << seed << ", budget " << budget;
    }
}

// The long fences parsed ahead: one after the other, in steps of the budget;
// afterwards a window anywhere in them is coloured by a call that may parse
// no more than a checkpoint step, as a parse from the fence's start colours
// it. A fence too short to need it is passed over.
TEST(FenceStates, FencesParsedAheadColourADeepWindowAtOnce) {
    const std::vector<const char*> cpp = {"/* a comment\n", "   ending */ int x = 1;\n",
                                          "const char* s = \"# not a heading\";\n"};
    const std::vector<const char*> rust = {"fn f() { let s = \"a\n", "b\"; } // c\n"};
    auto doc = document::Document::from_text(
        "notes.md", "# Title\n\n" + code_fence("cpp", cpp, 3000) + "\nText.\n\n" +
                        code_fence("rust", rust, 40) + "\n" + code_fence("rust", rust, 1000));
    const auto window = [&](std::size_t first) {
        return std::pair(doc.rope().line_to_utf16(first), doc.rope().line_to_utf16(first + 40));
    };
    const auto [deep_start, deep_end] = window(2900);
    ASSERT_TRUE(highlight_range(doc, deep_start, deep_end, kCheckpointLines).pending);

    int calls = 0;
    while (parse_fences_ahead(doc, 100).more) {
        ASSERT_LT(++calls, 100);
    }
    // 3000 lines and 1000, the short fence passed over (an extra call
    // finds each fence parsed to its end).
    EXPECT_GE(calls, 40);
    EXPECT_LE(calls, 43);
    EXPECT_FALSE(parse_fences_ahead(doc, 100).more);
    const std::size_t lines = doc.rope().len_lines();
    for (const std::size_t first : {std::size_t{100}, std::size_t{2900}, lines - 400, lines - 41}) {
        const auto [start, end] = window(first);
        const Highlight at_once = highlight_range(doc, start, end, kCheckpointLines);
        ASSERT_FALSE(at_once.pending) << "lines from " << first;
        ASSERT_EQ(at_once.spans, from_scratch(doc, start, end).spans) << "lines from " << first;
    }
}

// A bounded parse asked to give way (a caller waits for the document) stops
// after a few lines, whatever its budget, and the next call goes on from
// there: a window's parse and a parse ahead take that many more calls and
// colour as a parse from the fence's start.
TEST(FenceStates, ABoundedParseGivesWayAfterAFewLinesAndGoesOnFromThere) {
    const std::vector<const char*> cpp = {"/* a comment\n", "   ending */ int x = 1;\n",
                                          "const char* s = \"# not a heading\";\n"};
    auto doc =
        document::Document::from_text("notes.md", "# Title\n\n" + code_fence("cpp", cpp, 1000));
    const auto window_at = [&](std::size_t first) {
        return std::pair(doc.rope().line_to_utf16(first), doc.rope().line_to_utf16(first + 40));
    };
    const GiveWay always = [] { return true; };
    const std::size_t content_first = 3;
    const auto [start, end] = window_at(content_first + 480);
    int calls = 1;
    Highlight bounded;
    while ((bounded = highlight_range(doc, start, end, 1000, true, always)).pending) {
        ASSERT_LT(++calls, 1000);
    }
    EXPECT_EQ(calls, int((480 + kLinesBeforeGivingWay - 1) / kLinesBeforeGivingWay));
    EXPECT_EQ(bounded.spans, from_scratch(doc, start, end).spans);

    // On ahead from the window's parse, asked to give way now and then.
    calls = 0;
    int asked = 0;
    const GiveWay sometimes = [&asked] { return ++asked % 10 == 0; };
    while (parse_fences_ahead(doc, 1000, true, sometimes).more) {
        ASSERT_LT(++calls, 1000);
    }
    const int lines_a_call = int(kLinesBeforeGivingWay) + 9;
    EXPECT_GE(calls, (1000 - 480 - 40) / lines_a_call);
    EXPECT_LE(calls, (1000 - 480) / lines_a_call + 2);
    for (const std::size_t first : {content_first + 700, content_first + 950}) {
        const auto [deep_start, deep_end] = window_at(first);
        const Highlight at_once = highlight_range(doc, deep_start, deep_end, kCheckpointLines);
        EXPECT_FALSE(at_once.pending) << "lines from " << first;
        EXPECT_EQ(at_once.spans, from_scratch(doc, deep_start, deep_end).spans)
            << "lines from " << first;
    }
}

// An edit inside a fence parsed ahead: where it leaves the state after its
// line as it was, the parse ahead meets the old states again at the next
// checkpoint and takes the rest as it stands; where it changes them (a
// comment opened), it parses on to the fence's end. Either way a deep window
// is coloured at once, as a parse from the start colours it.
TEST(FenceStates, AfterAnEditTheParseAheadGoesOnOnlyAsFarAsTheStatesDiffer) {
    const std::vector<const char*> cpp = {"int f(int x) { return x * 2; } // twice\n",
                                          "const char* s = \"text\";\n"};
    auto doc =
        document::Document::from_text("notes.md", "# Title\n\n" + code_fence("cpp", cpp, 3000));
    while (parse_fences_ahead(doc, 64).more) {
    }
    const auto calls_to_finish = [&] {
        int calls = 0;
        while (parse_fences_ahead(doc, 64).more) {
            ++calls;
        }
        return calls;
    };
    const auto deep_window_is_coloured_at_once = [&] {
        const std::uint64_t start = doc.rope().line_to_utf16(2900);
        const std::uint64_t end = doc.rope().line_to_utf16(2940);
        const Highlight at_once = highlight_range(doc, start, end, kCheckpointLines);
        return !at_once.pending && at_once.spans == from_scratch(doc, start, end).spans;
    };
    const std::uint64_t at = doc.rope().line_to_utf16(300) + 4;
    ASSERT_TRUE(doc.apply_edit(at, at, "xyz").has_value());
    EXPECT_LE(calls_to_finish(), 2);
    EXPECT_TRUE(deep_window_is_coloured_at_once());

    ASSERT_TRUE(doc.apply_edit(at, at, "/*").has_value());
    EXPECT_GE(calls_to_finish(), 2700 / 64);
    EXPECT_TRUE(deep_window_is_coloured_at_once());
    ASSERT_TRUE(doc.apply_edit(at, at + 2, "").has_value());
    calls_to_finish();
    EXPECT_TRUE(deep_window_is_coloured_at_once());
}

// Bounded calls for a window far down a long fence, as the editor makes them
// (until the parse in order gets there), given with what they coloured.
struct Calls {
    int count = 0;
    int until_coloured = 0; // calls until the window's code first had colours
    Highlight first_coloured;
    Highlight last;
};

Calls bounded_calls(document::Document& doc, std::size_t first,
                    const std::function<void(int)>& between = {}) {
    const GiveWay never = [] { return false; };
    Calls calls;
    for (;;) {
        const std::uint64_t start = doc.rope().line_to_utf16(first);
        const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
        calls.last = highlight_range(doc, start, end, kCheckpointLines, true, never);
        ++calls.count;
        if (calls.until_coloured == 0 && (calls.last.provisional || !calls.last.pending)) {
            calls.until_coloured = calls.count;
            calls.first_coloured = calls.last;
        }
        if (!calls.last.pending || calls.count > 2000) {
            return calls;
        }
        if (!calls.last.provisional) {
            EXPECT_TRUE(calls.last.spans.empty()) << "call " << calls.count;
        }
        if (between) {
            between(calls.count);
        }
    }
}

const FenceStates::Fence* fence_at(const document::Document& doc, std::size_t opening_line) {
    const auto* states = dynamic_cast<const FenceStates*>(doc.highlight_cache());
    return states ? states->find(doc.rope().line_to_byte(opening_line + 1)) : nullptr;
}

// A window 5,000 lines down a fence of code that returns to its top level
// between statements: a few calls colour it from a guess, as the parse from
// the fence's start does; the calls after those carry the parse in order on
// (the guess is no exact state meanwhile), and when it reaches the guess it
// holds: its lines are taken as they are.
TEST(FenceStates, AFarWindowIsColouredFromAGuessBeforeTheParseInOrderGetsThere) {
    const std::vector<const char*> cpp = {"int value = compute(\"text\", 1); // a comment\n",
                                          "struct S { int f(int x) const { return x * 2; } };\n",
                                          "/* one line */ auto r = R\"(raw)\";\n"};
    auto doc = document::Document::from_text(
        "notes.md", "# Title\n\n" + code_fence("cpp", cpp, 6000) + "\nAfter.\n");
    const std::size_t first = 5000;
    const std::uint64_t start = doc.rope().line_to_utf16(first);
    const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
    const Highlight exact = from_scratch(doc, start, end);
    const Calls calls = bounded_calls(doc, first, [&](int call) {
        if (call == 1) {
            const FenceStates::Fence* fence = fence_at(doc, 2);
            ASSERT_NE(fence, nullptr);
            ASSERT_TRUE(fence->guess.has_value());
            // Nothing guessed counts as exact.
            EXPECT_LE(fence->exact_end, fence->guess->from);
        }
    });
    EXPECT_LE(calls.until_coloured, int(kGuessLinesBeforeWindow / kCheckpointLines) + 1);
    EXPECT_TRUE(calls.first_coloured.provisional);
    EXPECT_EQ(calls.first_coloured.spans, exact.spans);
    EXPECT_FALSE(calls.last.pending);
    EXPECT_EQ(calls.last.spans, exact.spans);
    // The parse in order took the guessed lines: the calls are those of
    // the lines up to the guess and the guess's own.
    EXPECT_LE(calls.count, int((first - kGuessLinesBeforeWindow) / kCheckpointLines +
                               kGuessLinesBeforeWindow / kCheckpointLines + 5));
    const FenceStates::Fence* fence = fence_at(doc, 2);
    ASSERT_NE(fence, nullptr);
    EXPECT_FALSE(fence->guess.has_value());
    // Windows around it, scrolling up and down, at once and exact.
    for (const std::size_t near : {first - 200, first + 30}) {
        const std::uint64_t near_start = doc.rope().line_to_utf16(near);
        const std::uint64_t near_end = doc.rope().line_to_utf16(near + 40);
        const Highlight at_once = highlight_range(doc, near_start, near_end, kCheckpointLines);
        EXPECT_FALSE(at_once.pending) << "lines from " << near;
        EXPECT_EQ(at_once.spans, from_scratch(doc, near_start, near_end).spans)
            << "lines from " << near;
    }
}

// Where the code is not at its top level above the window (a block comment or
// a raw string opened 1,000 lines above it), the guess colours the window
// wrongly for a while; when the parse in order reaches the guess in another
// state, the guess goes and the window ends with the exact colours.
TEST(FenceStates, AWrongGuessGivesWayToTheExactColours) {
    struct Case {
        const char* name;
        const char* opens;
        const char* closes;
    };
    for (const Case& c : {Case{"comment", "/* a long comment\n", "*/ int end;\n"},
                          Case{"raw string", "auto s = R\"(raw\n", ")\"; int end;\n"}}) {
        std::string text = "# Title\n\n```cpp\n";
        for (std::size_t i = 0; i < 6000; ++i) {
            text += i == 4000 ? c.opens : i == 5100 ? c.closes : "int x = f(\"s\", 2); // note\n";
        }
        auto doc = document::Document::from_text("notes.md", text + "```\n");
        const std::size_t first = 5003;
        const std::uint64_t start = doc.rope().line_to_utf16(first);
        const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
        const Highlight exact = from_scratch(doc, start, end);
        const Calls calls = bounded_calls(doc, first);
        EXPECT_TRUE(calls.first_coloured.provisional) << c.name;
        EXPECT_NE(calls.first_coloured.spans, exact.spans) << c.name;
        EXPECT_FALSE(calls.last.pending) << c.name;
        EXPECT_EQ(calls.last.spans, exact.spans) << c.name;
        const FenceStates::Fence* fence = fence_at(doc, 2);
        ASSERT_NE(fence, nullptr);
        EXPECT_FALSE(fence->guess.has_value()) << c.name;
    }
}

// Edits between the calls, above the guess (moving it, or changing the state
// the parse in order brings to it), inside it and in the window: a coloured
// answer is always what a fresh document's calls give for the same text
// (the guess never stale), and the last the exact colours.
TEST(FenceStates, EditsAboveAndInsideAGuessKeepItsColoursTrue) {
    const std::vector<const char*> cpp = {"int value = compute(\"text\", 1); // a comment\n",
                                          "x = y * 2 + f(z);\n"};
    const std::size_t first = 4000;
    struct Edit {
        const char* name;
        std::size_t line; // of the fence's content
        const char* text;
    };
    for (const Edit& edit :
         {Edit{"line above", 1000, "int moved = 1;\n"}, Edit{"comment above", 1000, "/* "},
          Edit{"comment in the guess", first - 100, "/* "},
          Edit{"line in the guess", first - 100, "\n"},
          Edit{"in the window", first + 10, "\"open "}}) {
        SCOPED_TRACE(edit.name);
        auto doc = document::Document::from_text(
            "notes.md", "# Title\n\n" + code_fence("cpp", cpp, 5000) + "\nAfter.\n");
        const auto fresh_colours = [&] {
            auto fresh = document::Document::from_text("notes.md", doc.text());
            return bounded_calls(fresh, first).first_coloured;
        };
        // The calls after the edit that compared their colours.
        int compared = -1;
        const Calls calls = bounded_calls(doc, first, [&](int call) {
            if (compared >= 3) {
                return;
            }
            const std::uint64_t start = doc.rope().line_to_utf16(first);
            const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
            const Highlight now = highlight_range(doc, start, end, 0);
            if (now.provisional) {
                ASSERT_EQ(now.spans, fresh_colours().spans) << "call " << call;
                compared += compared >= 0 ? 1 : 0;
            }
            if (compared < 0 && now.provisional) {
                compared = 0;
                const std::uint64_t at = doc.rope().line_to_utf16(3 + edit.line);
                ASSERT_TRUE(doc.apply_edit(at, at, edit.text).has_value());
            }
        });
        EXPECT_GE(compared, 0) << edit.name;
        EXPECT_FALSE(calls.last.pending) << edit.name;
        const std::uint64_t start = doc.rope().line_to_utf16(first);
        const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
        EXPECT_EQ(calls.last.spans, from_scratch(doc, start, end).spans) << edit.name;
    }
}

// Random edits between bounded calls at windows far and near, the fences
// parsed ahead now and then: every answer that is not provisional is a
// parse from the fence's start, and calls for a window end with it.
TEST(FenceStates, GuessedWindowsEndAsAParseFromTheFenceStartAfterRandomEdits) {
    const std::vector<const char*> cpp = {
        "int f(int x) { return x * 2; } // twice\n",
        "/* a comment\n",
        "   ending */ const char* s = \"text\";\n",
        "auto r = R\"(raw\n",
        "string)\";\n",
        "namespace n { int y; }\n",
        "x = y + 1;\n",
        "z = g(1, 2);\n",
    };
    const char* const inserts[] = {"x", "/*", "*/", "\"", "\n", "R\"(", ")\"", "{", "}", "\r\n"};
    for (const unsigned seed : {11u, 12u, 13u}) {
        std::mt19937 random(seed);
        auto below = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        auto doc = document::Document::from_text(
            "notes.md", "# Title\n\n" + code_fence("cpp", cpp, 4000) + "\nAfter *the* fence.\n");
        for (int round = 0; round < 6; ++round) {
            const std::size_t first = 3 + below(3900);
            const Calls calls = bounded_calls(doc, first, [&](int) {
                if (below(4) == 0) {
                    const std::size_t line = 3 + below(doc.rope().len_lines() - 6);
                    const std::uint64_t at = doc.rope().line_to_utf16(line) + below(3);
                    ASSERT_TRUE(
                        doc.apply_edit(at, at, inserts[below(std::size(inserts))]).has_value());
                }
                if (below(6) == 0) {
                    parse_fences_ahead(doc, 1 + below(200));
                }
            });
            ASSERT_FALSE(calls.last.pending) << "seed " << seed << ", round " << round;
            const std::uint64_t start = doc.rope().line_to_utf16(first);
            const std::uint64_t end = doc.rope().line_to_utf16(first + 40);
            ASSERT_EQ(calls.last.spans, from_scratch(doc, start, end).spans)
                << "seed " << seed << ", round " << round << ", lines from " << first;
        }
    }
}

TEST(FenceStates, AnEditBeforeAFenceKeepsItsStatesAndALanguageChangeDropsThem) {
    auto doc = document::Document::from_text("notes.md", sample_document());
    const std::uint64_t end = doc.utf16_len();
    const Highlight whole = highlight_range(doc, 0, end);
    auto* states = dynamic_cast<FenceStates*>(doc.highlight_cache());
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->fence_count(), 2u);

    ASSERT_TRUE(doc.apply_edit(0, 0, "Intro line.\n\n").has_value());
    EXPECT_EQ(states->fence_count(), 2u);
    const std::uint64_t shift = 13;
    const Highlight moved = highlight_range(doc, 0, doc.utf16_len());
    EXPECT_EQ(moved.spans, from_scratch(doc, 0, doc.utf16_len()).spans);
    EXPECT_EQ(moved.spans.size(), whole.spans.size());
    EXPECT_EQ(moved.spans.back().start, whole.spans.back().start + shift);

    // "cpp" becomes "rust": the remembered states are of another grammar.
    const std::uint64_t language = doc.text().find("```cpp") + 3;
    ASSERT_TRUE(doc.apply_edit(language, language + 3, "rust").has_value());
    EXPECT_EQ(highlight_range(doc, 0, doc.utf16_len()).spans,
              from_scratch(doc, 0, doc.utf16_len()).spans);

    // A copy of the document starts without remembered states.
    const document::Document copy = doc;
    EXPECT_EQ(copy.highlight_cache(), nullptr);
}

// Once the long fences are parsed ahead, typing in prose leaves them as
// they were: the parse ahead has nothing to look through
// again, before the edit or after it. An edit that opens a fence, or one in
// a fence, sends it back to the edit.
TEST(FenceStates, TypingOutsideFencesLeavesNothingToParseAheadAgain) {
    const std::vector<const char*> cpp = {"/* a comment\n", "   ending */ int x = 1;\n"};
    const std::string prose = "Some prose that goes on for a while.\n\n";
    auto doc = document::Document::from_text(
        "notes.md", "# Title\n\n" + prose + code_fence("cpp", cpp, 400) + "\n## Later\n\n" + prose);
    while (parse_fences_ahead(doc, 1000).more) {
    }
    auto* states = dynamic_cast<FenceStates*>(doc.highlight_cache());
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->ahead_from(), doc.rope().len_bytes());

    const auto at = [&](std::string_view text) { return doc.text().find(text) + text.size(); };
    // Prose before the fence and after it, an edit at a time and in one batch.
    for (const bool after : {false, true}) {
        const std::uint64_t offset = after ? doc.utf16_len() - 5 : at("goes on");
        ASSERT_TRUE(doc.apply_edit(offset, offset, "x").has_value());
        EXPECT_EQ(states->ahead_from(), doc.rope().len_bytes()) << "typed at " << offset;
    }
    const std::uint64_t first = at("## Later\n\nSome");
    const std::uint64_t last = doc.utf16_len() - 5;
    ASSERT_TRUE(
        doc.apply_batch(std::vector<text::Replacement>{{"s", first, first}, {"!", last, last}})
            .has_value());
    EXPECT_EQ(states->ahead_from(), doc.rope().len_bytes());

    // Inside the fence: its states after the edit may differ.
    const std::uint64_t inside = at("int x");
    ASSERT_TRUE(doc.apply_edit(inside, inside, "y").has_value());
    EXPECT_LE(states->ahead_from(), inside);
    while (parse_fences_ahead(doc, 1000).more) {
    }
    ASSERT_EQ(states->ahead_from(), doc.rope().len_bytes());

    // A new fence opened after the first one: parsed ahead from there.
    const std::uint64_t later = at("## Later\n\n");
    ASSERT_TRUE(doc.apply_edit(later, later, code_fence("cpp", cpp, 300)).has_value());
    EXPECT_LE(states->ahead_from(), later);
    int calls = 0;
    while (parse_fences_ahead(doc, 100).more) {
        ++calls;
    }
    EXPECT_GE(calls, 3);
    const std::size_t last_lines = doc.rope().len_lines();
    const std::uint64_t start = doc.rope().line_to_utf16(last_lines - 60);
    const std::uint64_t end = doc.rope().line_to_utf16(last_lines - 20);
    const Highlight at_once = highlight_range(doc, start, end, kCheckpointLines);
    ASSERT_FALSE(at_once.pending);
    EXPECT_EQ(at_once.spans, from_scratch(doc, start, end).spans);
}

} // namespace
} // namespace quillet::highlight
