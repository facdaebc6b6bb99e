#include "document/block_changes.h"

#include <algorithm>

namespace quillet::document {

void BlockChanges::note(std::uint64_t revision, std::optional<BlockChange> change) {
    if (steps_.size() == kKept) {
        steps_.pop_front();
    }
    steps_.push_back({.revision = revision, .whole = false, .change = change});
}

void BlockChanges::note_whole(std::uint64_t revision) {
    // Nothing before a whole parse can be told again.
    steps_.clear();
    steps_.push_back({.revision = revision, .whole = true, .change = std::nullopt});
}

std::optional<BlockChange> BlockChanges::since(std::uint64_t since, std::uint64_t current) const {
    if (since == current) {
        return BlockChange{};
    }
    if (since > current || steps_.empty() || steps_.back().revision != current ||
        steps_.front().revision > since + 1) {
        return std::nullopt;
    }
    std::optional<BlockChange> total;
    for (const Step& step : steps_) {
        if (step.revision <= since) {
            continue;
        }
        if (step.whole) {
            return std::nullopt;
        }
        if (!step.change) {
            continue;
        }
        const BlockChange& next = *step.change;
        if (!total) {
            total = next;
            continue;
        }
        // Both ranges in the offsets between the two steps: the union,
        // its start as it was, its end taken through the next step.
        const std::uint64_t start = std::min(total->start, next.start);
        const std::uint64_t middle_end = std::max(total->new_end, next.old_end);
        const std::uint64_t old_end = total->old_end + (middle_end - total->new_end);
        const std::uint64_t new_end = middle_end - next.old_end + next.new_end;
        total = BlockChange{.start = start, .old_end = old_end, .new_end = new_end};
    }
    return total.value_or(BlockChange{});
}

} // namespace quillet::document
