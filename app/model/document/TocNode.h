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
    // One offset moved by the shifts in turn.
    static std::uint64_t shiftedOffset(std::uint64_t value,
                                       const std::vector<api::FfiTocShift>& shifts);
    // shiftNodes for one node whose parent already moved (renamedParent is
    // its new id when that changed, else null); returns whether its id
    // changed, and then sets oldID.
    static bool shiftNode(TocNode& node, const std::vector<api::FfiTocShift>& shifts,
                          const QString* renamedParent, QString* oldID = nullptr);
    // The id the node with this id takes when shiftNodes applies the shifts:
    // each level's offset moved, the positions kept.
    static QString shiftedID(const QString& id, const std::vector<api::FfiTocShift>& shifts);
    // Whether the id is that of a node of the tree the items make (moved by
    // the pending shifts): its positions lead to items at the offsets it names.
    static bool namesItem(const std::vector<api::FfiTocItem>& items, QStringView id,
                          const std::vector<api::FfiTocShift>& pending = {});

    // Moves not yet applied to a copy of the outline are kept in a list this
    // long at most: readers apply it per offset they read, so it stays short.
    static constexpr std::size_t pendingShiftLimit = 64;
    // Appends the shifts to the pending ones, joining a shift to the last
    // when both together are one shift (typing on at one place), so typing
    // keeps the list one long.
    static void appendShifts(std::vector<api::FfiTocShift>& pending,
                             const std::vector<api::FfiTocShift>& shifts);
    // Whether the offsets, ascending, stay in ascending order when the shift
    // moves them as `read` gives them now (only a shift back can overtake).
    static bool keepsOrder(const std::vector<std::uint64_t>& ascending,
                           const std::function<std::uint64_t(std::uint64_t)>& read,
                           const api::FfiTocShift& shift);
};

// The form filtering compares: decomposed, without combining marks, case
// folded.
QString foldedForMatching(const QString& text);

} // namespace quillet::app
