// The link rewrites of a rename carried over to a file that is open: the
// core plans them against the file on disk, in UTF-8 bytes, while the open
// document may have moved on since it was read. They become replacements of
// the document's own text, applied to its buffer instead of the file.
#pragma once

#include "api/types.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quillet::app::renameRewriteRules {

// The rewrites of `planned` (the file's text, byte ranges) as replacements
// of `current` (the open document's text), in UTF-16 units, sorted. The text
// before the first and after the last difference between the two lies in
// both, so a rewrite there carries over; none when any rewrite reaches the
// changed part or touches its edges, lies outside the planned text, or
// overlaps another.
std::optional<std::vector<api::FfiReplacement>>
carriedOver(std::string_view planned, std::string_view current,
            std::vector<api::FfiTextReplacement> rewrites);

} // namespace quillet::app::renameRewriteRules
