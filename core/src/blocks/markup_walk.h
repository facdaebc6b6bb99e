// The walks behind the preview's markup (markup.cpp): runs of the events of
// one block's Markdown, its bare links, its table and its list items.
#pragma once

#include "blocks/markup.h"
#include "markdown/parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::blocks::markup::detail {

constexpr std::size_t kNone = std::string_view::npos;

void decrement(std::uint32_t& depth);
InlineRun plain_run(std::string_view text);
InlineRun code_run(std::string_view text);

// Adjusts the depths and stacks of `style` for an inline container event;
// false when the event is not one of those.
bool apply_style(InlineStyle& style, const markdown::Event& e, bool track_images);

// The runs with the bare links, e-mail addresses and footnote references of
// their plain text made links of their own.
std::vector<InlineRun> autolink(std::vector<InlineRun> runs);

// What one walk over the events of a well-formed piece of Markdown gives:
// its runs before the autolink pass, its text as a reader sees it (each
// paragraph, heading, item, table row, code line and soft break on a line
// of its own, a row's cells a tab apart) and where the first line of its first code body starts (a
// byte of the text; npos without a code line).
struct Walked {
    std::vector<InlineRun> runs;
    std::string text;
    std::size_t code_start = kNone;
};

Walked walk_block(std::string_view text, const markdown::Options& options);

// A line break closing a text's runs (a code block's last line) draws nothing.
void drop_closing_breaks(std::vector<InlineRun>& runs);

TableMarkup walk_table(std::string_view text, const markdown::Options& options);

// The list items of a list item block's text: each item's marker, depth and
// box, and the runs of its own content up to the next item.
std::vector<ListItemMarkup> walk_list_items(std::string_view text,
                                            const markdown::Options& options);

} // namespace quillet::blocks::markup::detail
