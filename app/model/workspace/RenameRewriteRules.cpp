/*
 * Moves byte-range edits planned against one version of a text onto another, treating all between
 * the common prefix and common suffix as changed. Ranges inside the prefix keep their offsets,
 * ranges inside the suffix shift by the difference in length, and a single range that fits neither
 * rejects the whole set. Offsets that pass are turned into UTF-16 units in one forward sweep.
 */
#include "workspace/RenameRewriteRules.h"

#include <QString>
#include <algorithm>

namespace quillet::app::renameRewriteRules {

std::optional<std::vector<api::FfiReplacement>>
carriedOver(std::string_view planned, std::string_view current,
            std::vector<api::FfiTextReplacement> rewrites) {
    const std::size_t shortest = std::min(planned.size(), current.size());
    std::size_t prefix = 0;
    while (prefix < shortest && planned[prefix] == current[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Capped at what the prefix left over, so no byte counts twice: for "aa" and "aaa" the prefix
    // takes 2 and the suffix 0.
    while (suffix < shortest - prefix &&
           planned[planned.size() - 1 - suffix] == current[current.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t suffixStart = planned.size() - suffix;
    const bool same = planned == current;

    std::ranges::sort(rewrites, {}, &api::FfiTextReplacement::start);
    std::vector<api::FfiReplacement> replacements;
    replacements.reserve(rewrites.size());
    // UTF-16 units of current[0, counted), carried from one rewrite to the next.
    std::size_t counted = 0;
    std::uint64_t units = 0;
    // Bytes must come in ascending order, since byte - counted is unsigned; the sort and the
    // overlap check below see to that.
    const auto unitsAt = [&](std::size_t byte) {
        units += static_cast<std::uint64_t>(
            QString::fromUtf8(current.data() + counted, qsizetype(byte - counted)).size());
        counted = byte;
        return units;
    };
    std::uint64_t previousEnd = 0;
    for (const api::FfiTextReplacement& rewrite : rewrites) {
        if (rewrite.start > rewrite.end || rewrite.end > planned.size() ||
            rewrite.start < previousEnd) {
            return std::nullopt;
        }
        previousEnd = rewrite.end;
        std::size_t start = rewrite.start;
        std::size_t end = rewrite.end;
        // A rewrite that touches the user's change, even only at its edge,
        // may no longer be the link it was planned for.
        if (!same && end >= prefix) {
            if (start <= suffixStart) {
                return std::nullopt;
            }
            // With "abXcd" planned and "abYYcd" current, suffixStart is 3 and the suffix 2, so
            // byte 4 becomes 4 - 3 + (6 - 2) = 5.
            start = start - suffixStart + (current.size() - suffix);
            end = end - suffixStart + (current.size() - suffix);
        }
        const std::uint64_t startUnits = unitsAt(start);
        replacements.push_back({startUnits, unitsAt(end), rewrite.text});
    }
    return replacements;
}

} // namespace quillet::app::renameRewriteRules
