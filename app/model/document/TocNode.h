// One heading of the outline tree, built from the core's outline items, and
// the pure functions over it that the tab, the workspace and the editor use.
#pragma once

#include "api/types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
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
    // The nodes whose title holds the query (ignoring case and diacritics,
    // with no locale) with their whole subtrees, and the ancestors leading to
    // them with only those branches. A blank query keeps everything.
    static std::vector<TocNode> filter(const std::vector<TocNode>& nodes, const QString& query);
    // The titles from the top level down to the node currentSectionID picks
    // on the flattened tree; empty when no heading starts at or before it.
    static QStringList ancestorTitles(const std::vector<TocNode>& tree, std::uint64_t cursor);

    // The core's moves of the outline applied in turn, as it applies them
    // (each moves every offset at or after its position, within the unsigned
    // range): the outline of the generation they lead to.
    static void shiftItems(std::vector<api::FfiTocItem>& items,
                           const std::vector<api::FfiTocShift>& shifts);
    // The same over a tree (or a filtered one) of nodes, whose ids name
    // their offsets: each node whose id changed takes its new one, and is
    // then handed to renamed with its old id.
    using Renamed = std::function<void(const TocNode& node, const QString& oldID)>;
    static void shiftNodes(std::vector<TocNode>& nodes, const std::vector<api::FfiTocShift>& shifts,
                           const Renamed& renamed = {});
    // Whether the id is that of a node of the tree the items make: its
    // positions lead to items at the offsets it names.
    static bool namesItem(const std::vector<api::FfiTocItem>& items, QStringView id);
};

// The form filtering compares: decomposed, without combining marks, case
// folded.
QString foldedForMatching(const QString& text);

} // namespace quillet::app
