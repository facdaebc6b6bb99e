// One heading of the outline tree, built from the core's outline items, and
// the pure functions over it that the tab, the workspace and the editor use.
#pragma once

#include "api/types.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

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
    // Every node in pre-order (document order); each keeps its children.
    static std::vector<TocNode> flatten(const std::vector<TocNode>& nodes);
    // The id of the node with the largest offset at or before the caret, the
    // later one among equal offsets; none when all lie after it.
    static std::optional<QString> currentSectionID(const std::vector<TocNode>& flattened,
                                                   std::uint64_t cursor);
};

} // namespace quillet::app
