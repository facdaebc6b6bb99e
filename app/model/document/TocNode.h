// One heading of the outline tree, built from the core's outline items, and
// the pure functions over it that the tab, the workspace and the editor use.
#pragma once

#include "api/types.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

// Moves of the outline, applied in turn: each moves every offset at or after
// its position by its delta.
using TocShifts = std::vector<api::FfiTocShift>;

struct TocNode {
    // The parent's id, "/", the decimal offset, "#" and the position among
    // the siblings: stable while the headings before it keep their places.
    QString id;
    QString title;
    std::uint8_t level = 0;
    std::uint64_t utf16Offset = 0;
    std::uint64_t sectionStart = 0;
    std::uint64_t sectionEnd = 0;
    std::uint64_t blockId = 0;
    std::vector<TocNode> children;

    bool operator==(const TocNode&) const = default;

    // The items in the same order and shape; top-level callers pass an empty
    // parent id.
    static std::vector<TocNode> buildTree(const std::vector<api::FfiTocItem>& items,
                                          const QString& parentID);
    // Every node in pre-order (document order), without its children (a
    // copy of each subtree per ancestor would grow with the depth).
    static std::vector<TocNode> flatten(const std::vector<TocNode>& nodes);
    // The id of the node with the largest offset at or before the caret, the
    // later one among equal offsets; none when all lie after it.
    static std::optional<QString> currentSectionID(const std::vector<TocNode>& flattened,
                                                   std::uint64_t cursor);

    // One offset moved by the shifts in turn.
    static std::uint64_t shiftedOffset(std::uint64_t value,
                                       const std::vector<api::FfiTocShift>& shifts);

    // Moves not yet applied to a copy of the outline are kept in a list this
    // long at most: readers apply it per offset they read, so it stays short.
    static constexpr std::size_t pendingShiftLimit = 64;
    // Appends the shifts to the pending ones, joining a shift to the last
    // when both together are one shift (typing on at one place), so typing
    // keeps the list one long.
    static void appendShifts(std::vector<api::FfiTocShift>& pending,
                             const std::vector<api::FfiTocShift>& shifts);
};

// The form filtering compares: decomposed, without combining marks, case
// folded.
QString foldedForMatching(const QString& text);

} // namespace quillet::app
