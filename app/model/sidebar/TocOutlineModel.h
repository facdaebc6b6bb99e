// The item model of the outline view: one column of heading wrappers,
// swapped in (a model reset) only when the outline's signature (titles and
// shape) changed. Typing before headings moves them and so changes their ids
// (which name their offsets): such an update hands the wrappers their new
// nodes in place, and one that moves only the current section marks two rows
// changed; neither reloads anything, so the view keeps its expansion and
// scroll. Moves given as shifts are kept pending and applied to the rows when
// a row's node or id is read: typing costs the rows shown, not the outline.
#pragma once

#include "document/TocNode.h"

#include <QAbstractItemModel>
#include <QSet>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

// One heading of the large outline. The node's own children are moved into
// the wrappers, so `item.children` is empty.
struct OutlineNode {
    TocNode item;
    OutlineNode* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<OutlineNode>> children;
};

using OutlineNodes = std::vector<std::unique_ptr<OutlineNode>>;

class TocOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        // The heading's TocNode id.
        IDRole = Qt::UserRole + 1,
        // Whether the row is the current section (bool).
        CurrentRole,
        // "Heading level " and the level.
        LevelTextRole,
        // Whether the heading's section is folded in the editor (bool).
        FoldedRole,
    };

    explicit TocOutlineModel(QObject* parent = nullptr);
    ~TocOutlineModel() override;

    // Wraps the nodes, children in order, and moves their subtrees in.
    static OutlineNodes wrap(std::vector<TocNode> nodes);
    // A 64-bit hash of every wrapper's title and of the tree's shape.
    static std::uint64_t signature(const OutlineNodes& roots);
    static std::uint64_t signature(const std::vector<TocNode>& nodes);

    // Shows the outline with the current section. Returns true when the rows
    // were rebuilt (the first update, or a changed signature): the caller
    // then applies the expansion again, which the reset dropped. Otherwise
    // the rows take the nodes' ids, levels and offsets in place; the ids are
    // not shown, so no row is marked changed for them.
    bool update(const std::vector<TocNode>& nodes, const std::optional<QString>& currentID);
    // update() for nodes known to have the same titles and shape, only moved
    // (their offsets and ids): skips the signature. Returns update()'s answer.
    bool move(const std::vector<TocNode>& nodes, const std::optional<QString>& currentID);
    // The rows shown moved by the shifts in turn, with the current section
    // (an id of the moved outline). Returns false, doing nothing, unless the
    // model shows an outline of `headings` rows, which the caller knows to
    // be the one moved.
    bool move(const std::vector<api::FfiTocShift>& shifts, const std::optional<QString>& currentID,
              std::size_t headings);
    // No rows and no signature: the next update rebuilds.
    void clear();
    // Moves the current section's shading; reloads nothing.
    void setCurrentID(const std::optional<QString>& id);
    // The block ids of the headings folded in the editor; marks the rows
    // whose folding changed.
    void setFoldedHeadings(const QSet<std::uint64_t>& blockIDs);

    const std::optional<std::uint64_t>& currentSignature() const { return m_signature; }
    const std::optional<QString>& currentID() const { return m_currentID; }
    // The current section's row; invalid when none is shown.
    QModelIndex currentIndex() const;
    const OutlineNodes& roots() const;
    // The wrapper of the index, or null for the root or a foreign index.
    const OutlineNode* node(const QModelIndex& index) const;
    // The wrapper of the id, or null; found by the positions the id names.
    const OutlineNode* node(const QString& id) const;
    QModelIndex indexOf(const OutlineNode& node) const;
    // How many times the rows were rebuilt.
    int rebuildCount() const { return m_rebuilds; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A row is dragged as its heading's id in plain text; any text may be
    // dropped on a row (the sidebar tells ids of headings from the rest).
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;

private:
    // Hands the wrappers the nodes of the same shape and marks the current
    // row's change.
    void takeMoved(const std::vector<TocNode>& nodes, const std::optional<QString>& currentID);
    // Makes the row of the id (read through the pending moves) the current
    // one; marks the rows whose shading changed.
    void placeCurrent(const std::optional<QString>& id);
    // The row the id names once the pending moves are applied, or null.
    const OutlineNode* find(const QString& id) const;
    const OutlineNode* wrapper(const QModelIndex& index) const;
    // Applies the pending moves to every row.
    void settle() const;

    OutlineNodes m_roots;
    std::optional<std::uint64_t> m_signature;
    std::optional<QString> m_currentID;
    QSet<std::uint64_t> m_folded;
    const OutlineNode* m_current = nullptr;
    std::size_t m_headings = 0;
    mutable std::vector<api::FfiTocShift> m_pending;
    int m_rebuilds = 0;
};

} // namespace quillet::app
