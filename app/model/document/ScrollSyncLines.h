// Blocks whose lines the editor and the preview lay out unlike each other,
// where scroll synchronisation places its anchor by source line rather than
// by the share of the block's height: a table, each row one source line,
// wrapped in the editor, and in the preview as tall as its tallest cell at
// the table's natural width. The preview draws such a block in lines of its
// own (a table's rows); these map them to and from the block's source lines.
#pragma once

#include "document/ScrollSync.h"

#include <optional>

namespace quillet::app {

struct PreviewBlock;

// The preview draws the block in lines the sync places the anchor by.
bool placedByLine(const PreviewBlock& block);

// A table's drawn lines are its rows: the header (when it has one), the
// body rows shown, then the row telling of those left out, each source line
// past the shown ones an equal share of it. The delimiter line lies where
// the header row ends.

// The place among the block's source lines of a place in its drawn line;
// none for a block not placed by line or a line it does not draw.
std::optional<ScrollSyncLine> sourceLineOf(const PreviewBlock& block, ScrollSyncLine drawn);
// The place in the block's drawn lines of a place among its source lines,
// the last drawn line's end for a line past them; none for a block not
// placed by line or one drawing no line.
std::optional<ScrollSyncLine> drawnLineOf(const PreviewBlock& block, ScrollSyncLine source);

} // namespace quillet::app
