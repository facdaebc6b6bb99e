// Random documents, carets and selections: every planner's plan applies
// cleanly and no planner throws.
#include "blocks/context.h"
#include "edit/planner.h"
#include "edit/section.h"
#include "support.h"

#include <gtest/gtest.h>
#include <random>

namespace quillet::edit {
namespace {

using namespace quillet::edit::testing;

// Lines that mean something alone or in combination: "===" and "---" turn a preceding text line
// into a heading, fences may stay open, and table rows may lack their delimiter row. The line
// holding U+2028 is split into two literals so that its "b" is not read as part of the hex escape.
const char* const kLines[] = {
    "- item",
    "  - nested",
    "    - deeper *x*",
    "1. one",
    "2) two",
    "* [x] done",
    "- [ ] ",
    "- ",
    "+",
    "| a | b |",
    "|---|:-:|",
    "| `c|d` | e\\| |",
    "|-|-|",
    "# Heading",
    "## Sub ##",
    "###### Six",
    "Setext",
    "===",
    "---",
    "```py",
    "```",
    "~~~",
    "    code",
    "> quote",
    "text *em* **st**",
    "`code` [l](u)",
    "~~strike~~ ![i](p.png)",
    "\xF0\x9F\x98\x80 wide \xE6\x97\xA5\xE6\x9C\xAC",
    "",
    "   ",
    "\tt\tab",
    "word_1 caf\xC3\xA9",
    "#",
    "```rust",
    "<div>",
    "a\xE2\x80\xA8"
    "b",
    "1. [X] box",
    "  * star",
};
// Listing "\n" three times makes it three in five picks. The ending is drawn for each line, so one
// document can mix all three kinds.
const char* const kEndings[] = {"\n", "\r\n", "\r", "\n", "\n"};

// Both ends of the range count, so zero lines, an empty document, is a possible outcome.
std::string random_document(std::mt19937& rng) {
    std::string text;
    std::uniform_int_distribution<std::size_t> line_count(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLines) - 1);
    std::uniform_int_distribution<std::size_t> ending(0, std::size(kEndings) - 1);
    std::size_t n = line_count(rng);
    for (std::size_t i = 0; i < n; ++i) {
        text += kLines[pick(rng)];
        // Only the last line can go without a break, about one time in three. Inner lines need one
        // or they would run together.
        if (i + 1 < n || rng() % 3 != 0) {
            text += kEndings[ending(rng)];
        }
    }
    return text;
}

// Replacements must be last-first and never overlap, within the text.
void check_plan(const document::Document& doc, const EditPlan& plan, const std::string& what) {
    const std::uint64_t len = doc.utf16_len();
    // Highest end still allowed. It starts at the text's length and drops to each replacement's
    // start, so {"*", 5, 5} followed by {"*", 0, 0} passes, and two ranges may touch but not
    // overlap.
    std::uint64_t limit = len;
    for (const auto& r : plan.replacements) {
        // A failed ASSERT returns from this function only, which is why it must return void; the
        // caller goes on with its next plan.
        ASSERT_LE(r.start, r.end) << what;
        ASSERT_LE(r.end, limit) << what;
        limit = r.start;
    }
    // The plan is applied to a copy because the caller goes on probing the same document with
    // other commands.
    auto copy = make_document(doc.text());
    if (!plan.replacements.empty()) {
        auto applied = copy.apply_batch(plan.replacements);
        ASSERT_TRUE(applied.has_value()) << what;
    }
    // Checked against the copy after the edit, since the selection refers to the new text. Its
    // length is a valid position, hence "less or equal".
    if (plan.post_selection) {
        EXPECT_LE(plan.post_selection->start, copy.utf16_len()) << what;
        EXPECT_LE(plan.post_selection->end, copy.utf16_len()) << what;
    }
}

TEST(PlannerPropertyTest, EveryPlanApplies) {
    // The constant seed makes repeated runs of one build use the same documents, and every failure
    // message carries the full text.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 250; ++round) {
        const std::string text = random_document(rng);
        auto doc = make_document(text);
        const std::uint64_t len = doc.utf16_len();
        // Reaches two units past the end, so offsets outside the document are tried as well.
        std::uniform_int_distribution<std::uint64_t> pos(0, len + 2);

        EditSettings settings = testing::settings(static_cast<document::LineEnding>(rng() % 3),
                                                  static_cast<std::uint8_t>(rng() % 6));
        // Half of the rounds leave the hints at their defaults. The others include blank languages
        // and paths, which the planners treat as absent.
        EditHints hints;
        if (rng() % 2) {
            hints.link_url = " http://x ";
            hints.last_language = rng() % 2 ? "py" : " ";
            hints.image_path = rng() % 2 ? "a b.png" : "  ";
            hints.image_alt = "alt \xF0\x9F\x98\x80";
        }
        for (int probe = 0; probe < 12; ++probe) {
            std::uint64_t offset = pos(rng);
            // Each end equals the caret about half the time, which yields plain carets as well as
            // ranges. Nothing orders the two, so reversed selections occur too.
            std::uint64_t s0 = rng() % 2 ? offset : pos(rng);
            std::uint64_t s1 = rng() % 2 ? offset : pos(rng);
            for (int k = 0; k <= static_cast<int>(EditCommand::Kind::paste_as_markdown); ++k) {
                EditCommand command{static_cast<EditCommand::Kind>(k), 2};
                std::string what = "command " + std::to_string(k) + " at " +
                                   std::to_string(offset) + " [" + std::to_string(s0) + ", " +
                                   std::to_string(s1) + ") in \"" + text + "\"";
                EditPlan plan;
                ASSERT_NO_THROW(plan = planner::plan_command(doc.rope(), doc.blocks(),
                                                             doc.parse_options(), command, offset,
                                                             s0, s1, settings, hints))
                    << what;
                check_plan(doc, plan, what);
            }
            // Only the absence of an exception matters here, so the result is discarded.
            ASSERT_NO_THROW(
                (void)blocks::context::context_at(doc.rope(), doc.blocks(), offset, {}));
        }

        // Section moves between every pair of headings, and renames.
        std::vector<std::uint64_t> heads;
        for (const auto& b : doc.blocks()) {
            if (b.kind().is<blocks::BlockKind::Heading>()) {
                // Blocks hold byte offsets, whereas the section planners take UTF-16 ones and
                // accept only the exact start of a heading.
                heads.push_back(doc.utf16_at_byte(b.byte_start()));
            }
        }
        // Adds one arbitrary position, seldom a heading start, so that the planners also meet
        // sources and targets they have to decline.
        heads.push_back(pos(rng));
        for (std::uint64_t source : heads) {
            // The pairs include a heading with itself, and a section with its own sub-headings.
            for (std::uint64_t target : heads) {
                for (auto placement :
                     {section::SectionPlacement::before, section::SectionPlacement::after,
                      section::SectionPlacement::child_of}) {
                    std::string what = "move " + std::to_string(source) + " to " +
                                       std::to_string(target) + " in \"" + text + "\"";
                    EditPlan plan;
                    ASSERT_NO_THROW(plan = section::plan_section_move(doc.rope(), doc.blocks(),
                                                                      source, target, placement))
                        << what;
                    check_plan(doc, plan, what);
                }
            }
            EditPlan plan;
            // The new title contains a character of two UTF-16 units, so it differs in length by
            // bytes, characters and units.
            ASSERT_NO_THROW(plan = section::plan_heading_rename(doc.rope(), doc.blocks(), source,
                                                                "New \xF0\x9F\x98\x80"));
            check_plan(doc, plan, "rename at " + std::to_string(source) + " in \"" + text + "\"");
        }
    }
}

} // namespace
} // namespace quillet::edit
