/*
 * Plans changes to whole headings and their sections: moving a section with its levels adjusted,
 * and renaming a heading. Both start from a heading found by its exact start offset, and both
 * split its source into parts, so that spacing, closing hashes and line endings survive the
 * change. Block positions and section borders are bytes, while raw replacements take characters,
 * so positions are converted just before a replacement is built. An unusable request gives an
 * empty plan, decided before any replacement is made.
 */
#include "edit/section.h"

#include "blocks/toc.h"
#include "edit/command.h"
#include "edit/planner.h"
#include "util/unicode.h"

#include <algorithm>

namespace quillet::edit::section {

namespace {

using blocks::Block;
using blocks::BlockKind;

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// Takes the final "\r\n", "\n" or "\r" off `text` and returns it.
std::string take_line_ending(std::string_view& text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
        return "\r\n";
    }
    if (text.ends_with('\n') || text.ends_with('\r')) {
        std::string ending(1, text.back());
        text.remove_suffix(1);
        return ending;
    }
    return {};
}

// Counts bytes, which equal characters here because only spaces and tabs are counted. A start at
// the end of the string gives 0.
std::size_t blank_run(std::string_view s, std::size_t from = 0) {
    std::size_t i = from;
    while (i < s.size() && is_space_or_tab(s[i])) {
        ++i;
    }
    return i - from;
}

// The block must be a heading; callers check the kind first.
std::uint8_t heading_level(const Block& b) {
    return b.kind().as<BlockKind::Heading>().level;
}

// Replacement ranges count characters while string sizes count bytes, so text that may hold
// non-ASCII characters is measured rather than sized.
std::uint64_t chars_of(std::string_view text) {
    return text::measure(text).chars;
}

// Where the blank lines closing [floor, end) begin: right after the last line
// with content, before its line break. Trailing spaces stay with that line.
std::uint64_t separation_start(const text::Rope& rope, std::uint64_t floor, std::uint64_t end) {
    const std::string text =
        rope.slice_bytes(static_cast<std::size_t>(floor), static_cast<std::size_t>(end));
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // A range with no content is separation from its first byte on.
    if (last == std::string::npos) {
        return floor;
    }
    // For "A b  \n\n" the last content byte is 2 and two spaces follow it, so the result is floor
    // + 5, the first line break.
    return floor + last + 1 + blank_run(text, last + 1);
}

} // namespace

// Matches only an offset at the very start of a heading block; a caret further inside the heading
// finds nothing. The result points into `blocks`.
const Block* heading_at_offset(const text::Rope& rope, const std::vector<Block>& blocks,
                               std::uint64_t offset) {
    if (offset > rope.len_utf16()) {
        return nullptr;
    }
    std::uint64_t byte = rope.char_to_byte(rope.utf16_to_char(static_cast<std::size_t>(offset)));
    // The binary search relies on the blocks being ordered by start byte. Several blocks may begin
    // at the same byte, so the loop after it checks each of them for a heading.
    auto it = std::partition_point(blocks.begin(), blocks.end(),
                                   [&](const Block& b) { return b.byte_start() < byte; });
    for (; it != blocks.end() && it->byte_start() == byte; ++it) {
        if (it->kind().is<BlockKind::Heading>()) {
            return &*it;
        }
    }
    return nullptr;
}

// Splits "## Title ##\n" into level 2, separator " ", text "Title", a closing run of 2 with
// spacing " ", and line ending "\n". The parts are stored apart so that heading_line can write
// them back with another level.
std::optional<AtxHeading> parse_atx_heading(std::string_view text) {
    AtxHeading h;
    h.line_ending = take_line_ending(text);
    // An ATX heading is one line; a heading over several lines is a setext one.
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t indent = blank_run(text);
    h.indent = std::string(text.substr(0, indent));
    std::size_t hashes = 0;
    while (indent + hashes < text.size() && text[indent + hashes] == '#') {
        ++hashes;
    }
    if (hashes < 1 || hashes > 6) {
        return std::nullopt;
    }
    h.level = static_cast<std::uint8_t>(hashes);
    std::size_t sep_start = indent + hashes;
    std::size_t sep = blank_run(text, sep_start);
    h.separator = std::string(text.substr(sep_start, sep));
    std::string_view content = text.substr(sep_start + sep);

    std::size_t run = 0;
    while (run < content.size() && content[content.size() - 1 - run] == '#') {
        ++run;
    }
    std::size_t before_run = content.size() - run;
    // Trailing hashes count as a closing run only after a space or tab, so the "#" in "C#" stays
    // in the text. The size test must precede the character test, because with nothing before the
    // run the index would wrap.
    if (run == 0 || run == content.size() || !is_space_or_tab(content[before_run - 1])) {
        h.text = std::string(content);
    } else {
        std::size_t spacing_start = before_run;
        while (spacing_start > 0 && is_space_or_tab(content[spacing_start - 1])) {
            --spacing_start;
        }
        h.closing =
            Closing{std::string(content.substr(spacing_start, before_run - spacing_start)), run};
        h.text = std::string(content.substr(0, spacing_start));
    }
    // Gives heading_line a separator to write, so that text directly after the hashes does not
    // stop the rebuilt line from being a heading.
    if (h.separator.empty() && !h.text.empty()) {
        h.separator.assign(1, ' ');
    }
    return h;
}

// The level is not derived from the underline; callers that need it take it from the block.
std::optional<SetextHeading> parse_setext_heading(std::string_view text) {
    SetextHeading h;
    h.line_ending = take_line_ending(text);
    // The underline is the last line; the text is every line above it, as
    // the parser reads a heading over several lines.
    std::size_t brk = text.find_last_of("\r\n");
    if (brk == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view content = text.substr(0, brk);
    std::string_view underline = util::trim(text.substr(brk + 1));
    // The break was found at its last character, so for "\r\n" the "\r" is still at the end of the
    // content.
    if (content.ends_with('\r')) {
        content.remove_suffix(1);
    }
    // Rejects an underline that is neither all "=" nor all "-", so "===" passes and "=-=" does
    // not.
    if (underline.empty() || (underline.find_first_not_of('=') != std::string_view::npos &&
                              underline.find_first_not_of('-') != std::string_view::npos)) {
        return std::nullopt;
    }
    std::size_t indent = blank_run(content);
    h.indent = std::string(content.substr(0, indent));
    h.text = std::string(content.substr(indent));
    return h;
}

namespace {

// The lines of a heading's text on one line, a space apart.
std::string one_line(std::string_view text) {
    std::string line;
    // The bound includes the size so that text without a final break still has its last part read;
    // the step past `brk` then ends the loop. Empty parts add no space, and "Two \r\n  words"
    // becomes "Two words".
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t brk = std::min(text.find_first_of("\r\n", at), text.size());
        std::string_view part = text.substr(at, brk - at);
        part.remove_prefix(blank_run(part));
        while (!part.empty() && is_space_or_tab(part.back())) {
            part.remove_suffix(1);
        }
        if (!part.empty()) {
            line += line.empty() ? "" : " ";
            line += part;
        }
        at = brk + (text.substr(brk).starts_with("\r\n") ? 2 : 1);
    }
    return line;
}

} // namespace

// Writes `level` in place of the heading's own level but leaves the closing run at its old length:
// "## T ##" at level 3 becomes "### T ##", which is still valid since the closing run need not
// match the opening one.
std::string heading_line(const AtxHeading& heading, std::uint8_t level) {
    std::string line = heading.indent;
    line.append(level, '#');
    line += heading.separator;
    line += heading.text;
    if (heading.closing) {
        line += heading.closing->spacing;
        line.append(heading.closing->run, '#');
    }
    line += heading.line_ending;
    return line;
}

// Returns the bytes [start, end) with the level of each heading that begins there shifted by
// `change`. All levels are checked before the text is touched, so one heading leaving the range 1
// to 6 gives no result instead of a half-changed section.
std::optional<std::string> rewrite_section_levels(const text::Rope& rope,
                                                  const std::vector<Block>& blocks,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::int8_t change) {
    const std::uint64_t len = rope.len_bytes();
    start = std::min(start, len);
    end = std::clamp(end, start, len);
    std::string text =
        rope.slice_bytes(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    if (change == 0) {
        return text;
    }
    struct Found {
        std::size_t from;
        std::size_t to;
        int level;
    };
    std::vector<Found> headings;
    for (const Block& b : blocks) {
        if (b.byte_start() < start || b.byte_start() >= end || !b.kind().is<BlockKind::Heading>()) {
            continue;
        }
        int level = heading_level(b) + change;
        if (level < 1 || level > 6) {
            return std::nullopt;
        }
        // Positions are stored relative to `start`, because they index the cut-out text and not
        // the rope.
        headings.push_back({static_cast<std::size_t>(b.byte_start() - start),
                            static_cast<std::size_t>(std::min(b.byte_end(), end) - start), level});
    }
    // Works from the last heading back, since a rewritten heading may differ in length and would
    // shift the stored positions of those after it.
    for (auto it = headings.rbegin(); it != headings.rend(); ++it) {
        std::string_view source = std::string_view(text).substr(it->from, it->to - it->from);
        auto level = static_cast<std::uint8_t>(it->level);
        std::string rewritten;
        if (auto atx = parse_atx_heading(source)) {
            rewritten = heading_line(*atx, level);
        } else if (auto setext = parse_setext_heading(source)) {
            // An ATX heading is one line: the lines of the text are joined.
            rewritten = setext->indent + std::string(level, '#') + " " + one_line(setext->text) +
                        setext->line_ending;
        } else {
            continue;
        }
        text.replace(it->from, it->to - it->from, rewritten);
    }
    return text;
}

// Moves the bytes [f, o) of the source section to the insertion point h, which is the target's
// start for `before` and the end of the target's section otherwise. The checks come first, then
// the level change, then one of three ways to cut and insert, depending on whether the end of the
// text is involved.
EditPlan plan_section_move(const text::Rope& rope, const std::vector<Block>& blocks,
                           std::uint64_t source_utf16, std::uint64_t target_utf16,
                           SectionPlacement placement) {
    const Block* source = heading_at_offset(rope, blocks, source_utf16);
    const Block* target = heading_at_offset(rope, blocks, target_utf16);
    if (source == nullptr || target == nullptr || source == target) {
        return {};
    }
    std::vector<const Block*> heads;
    // Kept in step with `heads`, so one index serves the headings, their starts and the section
    // ends.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> starts;
    for (const Block& b : blocks) {
        if (b.kind().is<BlockKind::Heading>()) {
            heads.push_back(&b);
            starts.emplace_back(heading_level(b), b.byte_start());
        }
    }
    const std::uint64_t len = rope.len_bytes();
    std::vector<std::uint64_t> ends = blocks::toc::section_ends(starts, len);
    auto find = [&](const Block* b) -> std::optional<std::size_t> {
        auto it = std::find(heads.begin(), heads.end(), b);
        if (it == heads.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - heads.begin());
    };
    auto si = find(source);
    auto ti = find(target);
    if (!si || !ti) {
        return {};
    }
    const std::uint64_t f = std::min(source->byte_start(), len);
    const std::uint64_t o = std::clamp(ends[*si], f, len);
    const std::uint64_t t0 = target->byte_start();
    // A section cannot be moved relative to a heading inside itself.
    if (f <= t0 && t0 < o) {
        return {};
    }
    const std::uint64_t h = std::min(placement == SectionPlacement::before ? t0 : ends[*ti], len);
    // The borders are allowed: h equal to f or o leaves the section where it is, but its level may
    // still change.
    if (f < h && h < o) {
        return {};
    }
    for (const Block& b : blocks) {
        if (!b.kind().is<BlockKind::CodeFence>() && !b.kind().is<BlockKind::Frontmatter>()) {
            continue;
        }
        for (std::uint64_t x : {f, o, h}) {
            // Cutting or inserting strictly inside a code fence or front matter would split that
            // block; a position on its edge is fine.
            if (b.byte_start() < x && x < b.byte_end()) {
                return {};
            }
        }
    }
    // A child goes one level below the target, otherwise the target's level is taken. Making a
    // level 4 section the child of a level 2 target gives level 3, a change of -1 that applies to
    // its subheadings too.
    int new_level = heading_level(*target) + (placement == SectionPlacement::child_of ? 1 : 0);
    if (new_level > 6) {
        return {};
    }
    const int change = new_level - heading_level(*source);
    const bool in_place = h == f || h == o;
    if (change == 0 && in_place) {
        return {};
    }
    // Gives nothing when a nested heading would leave the valid range, even if the section's own
    // new level fits.
    auto moved = rewrite_section_levels(rope, blocks, f, o, static_cast<std::int8_t>(change));
    if (!moved) {
        return {};
    }
    auto at = [&](std::uint64_t byte) { return rope.byte_to_char(static_cast<std::size_t>(byte)); };
    auto slice = [&](std::uint64_t from, std::uint64_t to) {
        return rope.slice_bytes(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    };
    // Every section keeps the blank lines that followed it, except that the
    // ones closing the note (or its missing final break) stay at its end:
    // a section moved to the end or away from it trades them with the
    // section that takes its place there.
    std::vector<RawRep> reps;
    // Neither end touches the end of the text, or the section stays in place, so its blank lines
    // can travel with it. In place, the deletion and the insertion only touch, and finish keeps
    // both.
    if (in_place || (o < len && h < len)) {
        reps.push_back({"", at(f), at(o)});
        reps.push_back({std::move(*moved), at(h), at(h)});
    } else if (h == len) {
        // Moving "# A" behind "# B" in "# A\n\n# B": f is 0, o is 5 and body_end is 3. The moved
        // text is cut to "# A", "\n\n" is put before it, and the insertion at 8 gives "# B\n\n#
        // A".
        const std::uint64_t body_end = separation_start(rope, f, o);
        // The tail can be cut by its old length because level changes leave the blank bytes after
        // the last content as they were.
        moved->resize(moved->size() - (o - body_end));
        const std::uint64_t last_body_end = separation_start(rope, heads.back()->byte_start(), len);
        reps.push_back({"", at(f), at(o)});
        reps.push_back({slice(body_end, o) + *moved, at(last_body_end), at(last_body_end)});
    } else {
        // The mirror case, a section at the end moving up. Taking "# B" before "# A" in the same
        // text inserts "# B\n\n" at 0 and deletes [3, 8), so the break before the section goes
        // along with it.
        const std::uint64_t body_end = separation_start(rope, f, len);
        moved->resize(moved->size() - (len - body_end));
        // The section before the source exists: h lies before f here, so the target heading comes
        // earlier in the list.
        const std::uint64_t before_end = separation_start(rope, heads[*si - 1]->byte_start(), f);
        reps.push_back({*moved + slice(before_end, f), at(h), at(h)});
        reps.push_back({"", at(before_end), at(body_end)});
    }
    return planner::finish(rope, std::move(reps), std::nullopt);
}

// Replaces just the text of the heading, so hashes, closing run, underline and line ending stay as
// written. In "## Old ##" the range is [3, 6) from the start of the block.
EditPlan plan_heading_rename(const text::Rope& rope, const std::vector<Block>& blocks,
                             std::uint64_t offset, std::string_view new_text) {
    const Block* block = heading_at_offset(rope, blocks, offset);
    if (block == nullptr) {
        return {};
    }
    const std::uint64_t len = rope.len_bytes();
    const auto start = static_cast<std::size_t>(std::min(block->byte_start(), len));
    const auto end =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(block->byte_end(), start, len));
    const std::string text = rope.slice_bytes(start, end);
    const std::uint64_t block_char = rope.byte_to_char(start);
    std::uint64_t from = 0;
    std::string old_text;
    std::string replacement(new_text);
    if (auto atx = parse_atx_heading(text)) {
        // The separator as written: parse_atx_heading supplies one space
        // where the text follows the hashes directly.
        std::size_t sep = blank_run(text, atx->indent.size() + atx->level);
        // Indent, hashes and separator are ASCII, so their byte counts can be added to a character
        // position.
        from = block_char + atx->indent.size() + atx->level + sep;
        old_text = std::move(atx->text);
        // Text right after the hashes would no longer read as a heading.
        if (sep == 0 && !replacement.empty()) {
            replacement.insert(replacement.begin(), ' ');
        }
    } else if (auto setext = parse_setext_heading(text)) {
        from = block_char + setext->indent.size();
        old_text = std::move(setext->text);
    } else {
        return {};
    }
    // Compared with the caller's text, not with `replacement`, which may have gained a leading
    // space.
    if (old_text == new_text) {
        return {};
    }
    std::vector<RawRep> reps;
    // For a setext heading over several lines the old text includes its inner breaks, so all its
    // lines are replaced at once.
    reps.push_back({std::move(replacement), from, from + chars_of(old_text)});
    return planner::finish(rope, std::move(reps), std::nullopt);
}

} // namespace quillet::edit::section
