// What every planner returns: replacements to apply and the selection to
// show afterwards. Planners only read the document.
#pragma once

#include "text/replacement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::edit {

// One planned replacement in character positions of the rope, start <= end.
struct RawRep {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const RawRep&) const = default;
};

// A selection in UTF-16 code units; start == end is a bare caret.
struct Selection {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const Selection&) const = default;
};

struct EditPlan {
    // UTF-16 offsets of the text before any of them is applied, last-first
    // and never overlapping, so applying them in order moves none of the rest.
    std::vector<text::Replacement> replacements;
    std::optional<Selection> post_selection;

    bool empty() const { return replacements.empty() && !post_selection; }
    bool operator==(const EditPlan&) const = default;
};

// The raw result of one command before `planner::finish`.
struct RawPlan {
    std::vector<RawRep> reps;
    std::optional<Selection> selection;
};

} // namespace quillet::edit
