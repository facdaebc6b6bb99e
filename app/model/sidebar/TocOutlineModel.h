// The item model of the outline view: one column of headings read from an
// outline it shares with the sidebar's state (no row of its own is kept),
// swapped for another (a model reset) only when the tree of headings changed.
// Typing before headings moves them and so changes their ids (which name
// their offsets): an update to an outline of the same tree takes it in place,
// marking changed the rows whose title, level or block changed (typing in a
// heading) and the two rows the current section moves between; none reloads
// anything, so the view keeps its expansion and scroll. Moves kept pending
// in the outline are applied to what a row's id or heading is read as:
// typing costs the rows shown.
//
// A row's index carries its parent's number in document order, plus one (0
// for the top level): outlines of the same shape number them alike, so
// indexes outlive an outline taken in place.
#pragma once

#include "document/TocExpansion.h"
#include "document/TocOutline.h"

#include <QAbstractItemModel>
#include <QSet>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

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

    // What an update did to the rows.
    enum class Change {
        // The rows read the new outline in place: the same headings with
        // the same titles. The ids are not shown, so no row is marked changed
        // for them; rows of another level or block are.
        none,
        // The same tree with new titles: the rows read the new outline in
        // place and those rows are marked changed. The outline counts as
        // reloaded all the same: the caller applies the expansion again.
        retitled,
        // The rows were rebuilt (the first update, or a changed tree): the
        // caller applies the expansion again, which the reset dropped.
        rebuilt,
    };

    // Shows the outline with the current section.
    Change update(std::shared_ptr<const TocOutline> outline,
                  const std::optional<QString>& currentID);
    // update() for an outline known to have the same titles and shape, only
    // moved (its offsets and ids): compares no titles. Returns update()'s
    // answer.
    Change move(std::shared_ptr<const TocOutline> outline, const std::optional<QString>& currentID);
    // The outline shown moved (by moves pending in it), with the current
    // section (an id of the moved outline). Returns false, doing nothing,
    // unless the rows show that very outline.
    bool move(const TocOutline& outline, const std::optional<QString>& currentID);
    // The outline shown gave these headings new titles in place: their rows
    // are marked changed, with the current section (an id of the outline as
    // it is now). Returns false, doing nothing, unless the rows show that
    // very outline.
    bool retitle(const TocOutline& outline, const std::vector<TocOutline::Index>& headings,
                 const std::optional<QString>& currentID);
    // Headings are about to come or go in the outline shown (in place):
    // the rows' layout is about to change. Returns false, doing nothing,
    // unless the rows show that very outline.
    bool aboutToSplice(const TocOutline& outline);
    // Headings came or went in the outline shown (see TocOutline::Splice),
    // after aboutToSplice(): the rows kept (expanded, current, hovered)
    // follow their headings, the others' go, and no row is rebuilt; the
    // retitled headings' rows are marked changed, and the current section
    // is the id's (of the outline as it is now). Returns false, doing
    // nothing, when no splice was announced for that outline.
    bool splice(const TocOutline& outline, const TocOutline::Splice& splice,
                const std::vector<TocOutline::Index>& retitled,
                const std::optional<QString>& currentID);
    // No rows: the next update rebuilds.
    void clear();
    // Moves the current section's shading; reloads nothing.
    void setCurrentID(const std::optional<QString>& id);
    // The block ids of the headings folded in the editor; marks the rows
    // whose folding changed.
    void setFoldedHeadings(const QSet<std::uint64_t>& blockIDs);

    const std::optional<QString>& currentID() const { return m_currentID; }
    // The current section's row; invalid when none is shown.
    QModelIndex currentIndex() const { return m_current; }
    // The row's heading as the pending moves leave it, without its children;
    // none for the root or a foreign index.
    std::optional<TocNode> heading(const QModelIndex& index) const;
    // The row of the id (read as the pending moves leave it), found by the
    // positions the id names; invalid when none.
    QModelIndex indexOf(const QString& id) const;
    // The row of the heading of the outline shown.
    QModelIndex indexOfHeading(TocOutline::Index heading) const;
    // Whether the expansion shows the row's children.
    bool expands(const TocExpansion& expansion, const QModelIndex& index) const;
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
    // Reads the outline of the same shape in place and marks the current
    // row's change.
    void takeMoved(std::shared_ptr<const TocOutline> outline,
                   const std::optional<QString>& currentID);
    // Marks the headings' rows changed (their titles, levels or blocks).
    void markChanged(const std::vector<TocOutline::Index>& headings);
    // Makes the row of the id the current one; marks the rows whose shading
    // changed.
    void placeCurrent(const std::optional<QString>& id);
    // The heading of a valid index of this model.
    std::optional<TocOutline::Index> node(const QModelIndex& index) const;
    // Ends the layout change aboutToSplice() began: each kept row is the
    // row of its heading's number after the splice; without one (the rows
    // are about to be rebuilt), none is kept.
    void endSplice(const std::optional<TocOutline::Splice>& splice);

    std::shared_ptr<const TocOutline> m_outline;
    std::optional<QString> m_currentID;
    QSet<std::uint64_t> m_folded;
    QModelIndex m_current;
    int m_rebuilds = 0;
    // Between aboutToSplice() and splice(): the rows kept and the heading
    // each showed.
    std::optional<std::vector<std::pair<QModelIndex, TocOutline::Index>>> m_splicing;
};

} // namespace quillet::app
