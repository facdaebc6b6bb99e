// Outline edits: moving a heading's section before, after or under another
// heading (re-levelling its headings) and renaming a heading's text.
// Headings are addressed by the UTF-16 offset at which their block starts.
#pragma once

#include "blocks/block.h"
#include "edit/plan.h"
#include "text/rope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::edit::section {

enum class SectionPlacement : std::uint8_t { before, after, child_of };

struct Closing {
    std::string spacing; // spaces and tabs before the closing "#" run
    std::size_t run = 0; // length of the run
    bool operator==(const Closing&) const = default;
};

struct AtxHeading {
    std::string indent;
    std::uint8_t level = 1;
    std::string separator;
    std::string text;
    std::optional<Closing> closing;
    std::string line_ending; // "\r\n", "\n", "\r" or empty
    bool operator==(const AtxHeading&) const = default;
};

struct SetextHeading {
    std::string indent;
    std::string text; // every line above the underline, as written
    std::string line_ending;
    bool operator==(const SetextHeading&) const = default;
};

// The Heading block starting exactly at UTF-16 offset `offset`, or none.
const blocks::Block* heading_at_offset(const text::Rope& rope,
                                       const std::vector<blocks::Block>& blocks,
                                       std::uint64_t offset);

// A one-line ATX heading, or none.
std::optional<AtxHeading> parse_atx_heading(std::string_view text);
// A setext heading of one or more lines over its underline, or none.
std::optional<SetextHeading> parse_setext_heading(std::string_view text);
std::string heading_line(const AtxHeading& heading, std::uint8_t level);

// The text of the byte range [start, end) with every heading starting in it
// moved by `change` levels; none when a level would leave 1 to 6.
std::optional<std::string> rewrite_section_levels(const text::Rope& rope,
                                                  const std::vector<blocks::Block>& blocks,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::int8_t change);

EditPlan plan_section_move(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                           std::uint64_t source_utf16, std::uint64_t target_utf16,
                           SectionPlacement placement);

EditPlan plan_heading_rename(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                             std::uint64_t offset, std::string_view new_text);

} // namespace quillet::edit::section
