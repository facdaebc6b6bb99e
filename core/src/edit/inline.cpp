/*
 * Plans inline edits without touching the text: the commands read the rope and return a RawPlan
 * holding replacements and the selection to set afterwards. Offsets arrive in UTF-16 units, are
 * checked against the text's length and turned into character positions for reading and replacing;
 * the resulting selection is turned back into UTF-16 and describes the text after the edit. An
 * empty plan means that the command does not apply. The link and image commands share one range
 * check, while the marker toggle and the fence completion do their own.
 */
#include "edit/inline.h"

#include "edit/planner.h"
#include "edit/scan.h"
#include "markdown/destination.h"
#include "util/unicode.h"

#include <algorithm>
#include <tuple>
#include <unicode/uchar.h>
#include <utility>

namespace quillet::edit::inlines {

namespace {

using blocks::BlockKind;

std::uint64_t utf16_len(std::string_view text) {
    return text::measure(text).utf16;
}

// Positions past the end are clamped to the end of the text.
std::uint64_t utf16_at(const text::Rope& rope, std::uint64_t ch) {
    return rope.char_to_utf16(
        static_cast<std::size_t>(std::min<std::uint64_t>(ch, rope.len_chars())));
}

// Does not clamp, so callers first compare `u` with len_utf16().
std::uint64_t to_char(const text::Rope& rope, std::uint64_t u) {
    return rope.utf16_to_char(static_cast<std::size_t>(u));
}

// A position that belongs to no block gives null and counts as ordinary text.
bool in_code_or_front_matter(const blocks::Block* block) {
    return block != nullptr &&
           (block->kind().is<BlockKind::CodeFence>() || block->kind().is<BlockKind::Frontmatter>());
}

// White space at either end of a selection stays outside the markup that
// wraps it: "**words **" would not be strong text, "[words ](u)" leaves its
// space inside the link. A selection of white space alone is taken as it is.
std::pair<std::uint64_t, std::uint64_t> trimmed_selection(const text::Rope& rope, std::uint64_t a,
                                                          std::uint64_t b) {
    std::uint64_t x = a;
    std::uint64_t y = b;
    while (x < y && util::is_white_space(rope.char_at(static_cast<std::size_t>(x)))) {
        ++x;
    }
    while (y > x && util::is_white_space(rope.char_at(static_cast<std::size_t>(y - 1)))) {
        --y;
    }
    // For " ab " selected as 0..4 this gives 1..3. If x has met y there was only white space, and
    // the range comes back unchanged.
    return x < y ? std::pair{x, y} : std::pair{a, b};
}

} // namespace

bool is_word_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
        return true;
    }
    // Non-ASCII digits and signs such as "½" are not alphabetic, so the number categories are
    // tested separately.
    auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

RawPlan toggle_inline_marker(const text::Rope& rope, std::uint64_t offset, std::uint64_t sel_start,
                             std::uint64_t sel_end, const std::vector<blocks::Block>& blocks,
                             std::string_view marker) {
    const std::uint64_t len16 = rope.len_utf16();
    const std::uint64_t chars = rope.len_chars();
    if (offset > len16) {
        return {};
    }
    const std::uint64_t c = to_char(rope, offset);
    // The block is looked up at `offset`, not at the selection's ends. Headings are refused here,
    // although links and images are accepted in them.
    if (const blocks::Block* block = planner::block_at_char(rope, blocks, c);
        block != nullptr &&
        (block->kind().is<BlockKind::CodeFence>() || block->kind().is<BlockKind::Frontmatter>() ||
         block->kind().is<BlockKind::Heading>())) {
        return {};
    }
    if (sel_start > len16 || sel_end > len16) {
        return {};
    }
    const std::uint64_t s0 = to_char(rope, sel_start);
    const std::uint64_t s1 = to_char(rope, sel_end);
    // An empty or reversed selection counts as none, and the word at `offset` is used instead.
    const bool has_selection = s0 < s1;
    std::uint64_t a = s0;
    std::uint64_t b = s1;
    if (!has_selection) {
        std::uint64_t from = 0;
        // The character after the caret is tried first, then the one before it, so a caret right
        // behind a word still finds it. In "ab cd", caret 2 sits before the space and falls back
        // to "ab"; caret 3 takes "cd". The test for 0 keeps c - 1 from wrapping around.
        if (c < chars && is_word_char(rope.char_at(static_cast<std::size_t>(c)))) {
            from = c;
        } else if (c == 0) {
            return {};
        } else if (is_word_char(rope.char_at(static_cast<std::size_t>(c - 1)))) {
            from = c - 1;
        } else {
            return {};
        }
        a = from;
        while (a > 0 && is_word_char(rope.char_at(static_cast<std::size_t>(a - 1)))) {
            --a;
        }
        b = from + 1;
        while (b < chars && is_word_char(rope.char_at(static_cast<std::size_t>(b)))) {
            ++b;
        }
    }
    if (has_selection) {
        std::tie(a, b) = trimmed_selection(rope, a, b);
    }
    const std::uint64_t t = text::measure(marker).chars;
    auto text_of = [&](std::uint64_t x, std::uint64_t y) {
        return rope.slice_chars(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    };

    RawPlan plan;
    // The selection includes its markers. The length test keeps the opening and closing marker
    // from sharing characters: a lone "*" is not a pair. For "**ab**" selected as 0..6, ranges
    // 4..6 and 0..2 are deleted and the remaining "ab" is selected as 0..2.
    if (has_selection && b - a >= 2 * t && text_of(a, a + t) == marker &&
        text_of(b - t, b) == marker) {
        plan.reps.push_back({"", b - t, b});
        plan.reps.push_back({"", a, a + t});
        std::uint64_t from16 = utf16_at(rope, a);
        std::uint64_t inner16 = utf16_at(rope, b - t) - utf16_at(rope, a + t);
        plan.selection = Selection{from16, from16 + inner16};
        return plan;
    }
    // The markers stand just outside the range. With the word "ab" at 2..4 in "**ab**", both
    // markers go and the selection moves back by the opening one, to 0..2. The bounds are tested
    // first so that the slices stay inside the text.
    if (a >= t && b + t <= chars && text_of(a - t, a) == marker && text_of(b, b + t) == marker) {
        plan.reps.push_back({"", b, b + t});
        plan.reps.push_back({"", a - t, a});
        std::uint64_t t16 = utf16_len(marker);
        plan.selection = Selection{utf16_at(rope, a) - t16, utf16_at(rope, b) - t16};
        return plan;
    }
    // Both insertions use positions in the unchanged text, the later one first. Only the opening
    // marker shifts the selection: "ab" at 0..2 wrapped in "**" ends up selected at 2..4.
    plan.reps.push_back({std::string(marker), b, b});
    plan.reps.push_back({std::string(marker), a, a});
    std::uint64_t t16 = utf16_len(marker);
    plan.selection = Selection{utf16_at(rope, a) + t16, utf16_at(rope, b) + t16};
    return plan;
}

namespace {

// The selection's ends as ordered character positions; none when either is
// past the end or the range starts in code or front matter.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
link_range(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
           std::uint64_t sel_start, std::uint64_t sel_end) {
    const std::uint64_t len16 = rope.len_utf16();
    if (sel_start > len16 || sel_end > len16) {
        return std::nullopt;
    }
    std::uint64_t x = to_char(rope, sel_start);
    std::uint64_t y = to_char(rope, sel_end);
    // A selection made backwards is put in order here, whereas toggle_inline_marker treats it as
    // no selection.
    std::uint64_t a = std::min(x, y);
    std::uint64_t b = std::max(x, y);
    if (in_code_or_front_matter(planner::block_at_char(rope, blocks, a))) {
        return std::nullopt;
    }
    return std::pair{a, b};
}

// A missing hint and a blank one both become an empty string, so callers need only one test.
std::string trimmed(const std::optional<std::string>& text) {
    return text ? std::string(util::trim(*text)) : std::string();
}

} // namespace

RawPlan insert_link(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t sel_start, std::uint64_t sel_end, const EditHints& hints) {
    auto range = link_range(rope, blocks, sel_start, sel_end);
    if (!range) {
        return {};
    }
    const auto [a, b] = trimmed_selection(rope, range->first, range->second);
    std::string label = rope.slice_chars(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    std::string destination =
        markdown::write_destination(trimmed(hints.link_url), markdown::DestinationKind::Url);
    std::string inserted = "[" + label + "](" + destination + ")";
    // The caret goes just before the closing parenthesis: if "[ab](u)" is inserted at 0, it is 7 -
    // 1 = 6. This must be computed before `inserted` is moved into the plan.
    std::uint64_t caret = utf16_at(rope, a) + utf16_len(inserted) - 1;
    RawPlan plan;
    plan.reps.push_back({std::move(inserted), a, b});
    plan.selection = Selection{caret, caret};
    return plan;
}

RawPlan insert_image(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                     std::uint64_t sel_start, std::uint64_t sel_end, const EditHints& hints) {
    auto range = link_range(rope, blocks, sel_start, sel_end);
    if (!range) {
        return {};
    }
    std::string path = trimmed(hints.image_path);
    // An image needs a path, unlike a link, which is inserted even when no URL was given.
    if (path.empty()) {
        return {};
    }
    // A file name with a space (or "%") would break the image or name
    // another file, so such characters are percent-encoded.
    std::string destination = markdown::write_destination(path, markdown::DestinationKind::Path);
    // The range is replaced whole, white space at its ends included, and the alt text comes from
    // the hint rather than from the selected text.
    auto [a, b] = *range;
    std::string alt = hints.image_alt.value_or("");
    // Skips "![" so that the alt text is selected: "cat" inserted at 0 gives 2..5. An empty alt
    // text leaves a caret between the brackets.
    std::uint64_t from = utf16_at(rope, a) + 2;
    RawPlan plan;
    plan.reps.push_back({"![" + alt + "](" + destination + ")", a, b});
    plan.selection = Selection{from, from + utf16_len(alt)};
    return plan;
}

RawPlan insert_code(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t offset, const EditSettings& settings, const EditHints& hints) {
    if (offset > rope.len_utf16()) {
        return {};
    }
    // The line holding the caret; at the very end of the text, the last line.
    scan::Line line = scan::line_at(rope, rope.char_to_line(to_char(rope, offset)));
    std::string_view rest(line.text);
    rest.remove_prefix(static_cast<std::size_t>(line.indent));
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) {
        return {};
    }
    const char fence = rest[0];
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == fence) {
        ++run;
    }
    std::string_view after = rest.substr(run);
    // A fence needs at least three characters. After backticks the rest of the line may not hold
    // another backtick, since "```a```" is inline code; tildes have no such limit.
    if (run < 3 || (fence == '`' && after.find('`') != std::string_view::npos)) {
        return {};
    }
    // Binary search for the first block ending after this line. It relies on blocks being in line
    // order, with line_end exclusive; the next test rejects a line lying between two blocks.
    auto block = std::partition_point(blocks.begin(), blocks.end(), [&](const blocks::Block& b) {
        return b.line_end() <= line.index;
    });
    if (block == blocks.end() || block->line_start() > line.index) {
        return {};
    }
    const auto code = block->kind().get_if<blocks::BlockKind::CodeFence>();
    // The block must start on this line and cover it alone. A fence with content or a closing line
    // spans more lines, and a closing fence is not its block's first line, so neither is completed
    // again.
    if (!code || code->fence != fence || block->line_start() != line.index ||
        block->line_end() != line.index + 1) {
        return {};
    }
    std::string language(util::trim(after));
    bool from_hint = false;
    // The hint is used only when the fence names no language itself.
    if (language.empty() && hints.last_language && !util::is_blank(*hints.last_language)) {
        language = *hints.last_language;
        from_hint = true;
    }
    const std::string_view ending = line_ending_text(settings.dominant_ending);
    std::string indent(static_cast<std::size_t>(line.indent), ' ');
    // The closing fence repeats the opening run and indent, because a shorter run would not close
    // the block.
    std::string fence_run(run, fence);
    std::string replacement = indent + fence_run + language;
    replacement += ending;
    // The second ending leaves an empty line between the fences: "```" with the hint "cpp" and
    // "\n" becomes "```cpp\n\n```".
    replacement += ending;
    replacement += indent + fence_run;

    const std::uint64_t start16 = utf16_at(rope, line.start);
    RawPlan plan;
    plan.reps.push_back({std::move(replacement), line.start, line.end});
    // A language taken from the hint is selected so that typing replaces it: at 3..6 for "cpp"
    // after "```" at the start of the text.
    if (from_hint) {
        std::uint64_t from = start16 + indent.size() + run;
        plan.selection = Selection{from, from + utf16_len(language)};
    } else {
        // Otherwise the caret goes to the empty line. For "```c" at 0 with "\n" that is 3 + 1 + 1
        // = 5; with "\r\n" it is 6.
        std::uint64_t caret =
            start16 + indent.size() + run + utf16_len(language) + utf16_len(ending);
        plan.selection = Selection{caret, caret};
    }
    return plan;
}

} // namespace quillet::edit::inlines
