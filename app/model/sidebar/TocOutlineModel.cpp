/*
 * Presents a shared outline as a one-column tree whose indexes carry a row and their parent's
 * number instead of a pointer. A new outline arrives through update or move, which keep the rows
 * when the shape allows it and reset the model otherwise. Changes made inside the held outline are
 * announced by the overloads that take a reference, with aboutToSplice called before the headings
 * are renumbered and splice after. The current row and the folded blocks are kept here and reach
 * the view as roles.
 */
#include "sidebar/TocOutlineModel.h"

#include <QMimeData>
#include <algorithm>
#include <span>
#include <utility>

namespace quillet::app {
namespace {

// What an index's internal id says of its parent.
quintptr parentNumber(TocOutline::Index parent) {
    // Shifted by one so that 0 can mean a top-level row: children of heading 4 carry 5, and
    // parentOf(5) gives 4 back.
    return parent == TocOutline::top ? 0 : quintptr(parent) + 1;
}

TocOutline::Index parentOf(quintptr number) {
    return number == 0 ? TocOutline::top : TocOutline::Index(number - 1);
}

} // namespace

TocOutlineModel::TocOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

TocOutlineModel::~TocOutlineModel() = default;

// Takes the least disruptive path: the same outline only moves the current row, one that differs
// in titles alone repaints rows, and anything else resets the model, which costs the view its
// indexes. A null outline is treated as an empty one.
TocOutlineModel::Change TocOutlineModel::update(std::shared_ptr<const TocOutline> outline,
                                                const std::optional<QString>& currentID) {
    if (!outline) {
        outline = std::make_shared<const TocOutline>();
    }
    if (m_splicing) {
        // The outline changed under the rows: they are rebuilt.
        endSplice(std::nullopt);
        // Without an outline to compare with, both shortcuts below are passed over and the reset
        // is certain, even when the same object is handed in again.
        m_outline.reset();
    }
    if (outline == m_outline) {
        placeCurrent(currentID);
        return Change::none;
    }
    // A key in a heading changes its title alone: the rows take the new
    // titles in place and repaint only the rows that show them.
    if (const std::optional<std::vector<TocOutline::Index>> retitled =
            m_outline ? outline->retitled(*m_outline) : std::nullopt) {
        // Levels and blocks change no title: only a new title counts as a
        // reload.
        const bool newTitles = std::ranges::any_of(*retitled, [&](TocOutline::Index heading) {
            return outline->title(heading) != m_outline->title(heading);
        });
        // After the title comparison, which needs the old outline still in m_outline.
        takeMoved(std::move(outline), currentID);
        markChanged(*retitled);
        return newTitles ? Change::retitled : Change::none;
    }
    beginResetModel();
    m_outline = std::move(outline);
    m_currentID = currentID;
    // Looked up after m_outline is replaced, because indexOf searches the outline the model holds.
    // No dataChanged is needed inside a reset.
    m_current = currentID ? indexOf(*currentID) : QModelIndex();
    ++m_rebuilds;
    endResetModel();
    return Change::rebuilt;
}

TocOutlineModel::Change TocOutlineModel::move(std::shared_ptr<const TocOutline> outline,
                                              const std::optional<QString>& currentID) {
    // The shape is checked all the same: rows of another shape would be
    // indexed out of range.
    if (outline && m_outline && outline->sameShape(*m_outline)) {
        takeMoved(std::move(outline), currentID);
        return Change::none;
    }
    return update(std::move(outline), currentID);
}

// For an outline whose ids were shifted in place. The address check turns away callers that
// changed an outline other than the one shown; false tells them the rows were not touched.
bool TocOutlineModel::move(const TocOutline& outline, const std::optional<QString>& currentID) {
    if (m_outline.get() != &outline) {
        return false;
    }
    // Ids of one shape name the same rows: an unchanged id is the same row.
    setCurrentID(currentID);
    return true;
}

bool TocOutlineModel::retitle(const TocOutline& outline,
                              const std::vector<TocOutline::Index>& headings,
                              const std::optional<QString>& currentID) {
    if (m_outline.get() != &outline) {
        return false;
    }
    // A heading typed into at its first character moved: its id, and the
    // ids under it, changed. The same shape numbers the rows alike.
    placeCurrent(currentID);
    markChanged(headings);
    return true;
}

// Must run before the outline is altered. Persistent indexes are resolved to heading numbers now,
// since their rows and parent numbers may point to other headings once the splice is made. The
// layout change opened here stays open until endSplice closes it.
bool TocOutlineModel::aboutToSplice(const TocOutline& outline) {
    if (m_outline.get() != &outline) {
        return false;
    }
    // A splice that was announced but not finished is closed first, so that layout signals stay
    // paired.
    if (m_splicing) {
        endSplice(std::nullopt);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    const QModelIndexList kept = persistentIndexList();
    auto& splicing = m_splicing.emplace();
    splicing.reserve(std::size_t(kept.size()));
    for (const QModelIndex& index : kept) {
        if (const std::optional<TocOutline::Index> heading = node(index)) {
            splicing.emplace_back(index, *heading);
        }
    }
    return true;
}

bool TocOutlineModel::splice(const TocOutline& outline, const TocOutline::Splice& splice,
                             const std::vector<TocOutline::Index>& retitled,
                             const std::optional<QString>& currentID) {
    // False without a matching aboutToSplice: there would be no saved headings to map the
    // persistent indexes from.
    if (!m_splicing || m_outline.get() != &outline) {
        return false;
    }
    // The indexes are remapped before the current row is placed and rows are repainted, so the
    // view hears of changed data only after the layout change is closed.
    endSplice(splice);
    // The current row's index may name another row now.
    m_current = QModelIndex();
    placeCurrent(currentID);
    markChanged(retitled);
    return true;
}

// Sends the persistent indexes to where the splice put their headings and closes the layout
// change. A heading that the splice removed, or every one when no splice is given, gets an invalid
// index.
void TocOutlineModel::endSplice(const std::optional<TocOutline::Splice>& splice) {
    const std::vector<std::pair<QModelIndex, TocOutline::Index>> kept = std::move(*m_splicing);
    // Moving the vector out leaves the optional engaged; the reset is what marks the splice as
    // finished.
    m_splicing.reset();
    QModelIndexList from;
    QModelIndexList to;
    from.reserve(qsizetype(kept.size()));
    to.reserve(qsizetype(kept.size()));
    for (const auto& [index, heading] : kept) {
        const std::optional<TocOutline::Index> now = splice ? splice->after(heading) : std::nullopt;
        const QModelIndex moved = now ? indexOfHeading(*now) : QModelIndex();
        // Indexes that kept both row and parent number need no remapping.
        if (moved != index) {
            from.append(index);
            to.append(moved);
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

// Expects headings of the outline now held, since the indexes are built from it. The roles cover
// all texts derived from a title or level, and the fold state.
void TocOutlineModel::markChanged(const std::vector<TocOutline::Index>& headings) {
    for (const TocOutline::Index heading : headings) {
        const QModelIndex index = indexOfHeading(heading);
        emit dataChanged(index, index,
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole,
                          Qt::AccessibleDescriptionRole, LevelTextRole, FoldedRole});
    }
}

void TocOutlineModel::takeMoved(std::shared_ptr<const TocOutline> outline,
                                const std::optional<QString>& currentID) {
    // The same shape numbers its headings alike: every index stays valid.
    m_outline = std::move(outline);
    placeCurrent(currentID);
}

void TocOutlineModel::clear() {
    if (m_splicing) {
        // Even when the model is then emptied, the open layout change has to be closed before a
        // reset begins.
        endSplice(std::nullopt);
    }
    if (!m_outline) {
        return;
    }
    beginResetModel();
    m_outline.reset();
    m_currentID.reset();
    m_current = QModelIndex();
    endResetModel();
}

// Skips the lookup for an unchanged id. Callers whose rows or ids may have changed use
// placeCurrent directly, because the same id can then sit on another row.
void TocOutlineModel::setCurrentID(const std::optional<QString>& id) {
    if (id != m_currentID) {
        placeCurrent(id);
    }
}

void TocOutlineModel::placeCurrent(const std::optional<QString>& id) {
    m_currentID = id;
    const QModelIndex current = id ? indexOf(*id) : QModelIndex();
    const QModelIndex previous = std::exchange(m_current, current);
    // The same row under a new id looks no different, so nothing is repainted.
    if (previous == current) {
        return;
    }
    for (const QModelIndex& changed : {previous, current}) {
        if (changed.isValid()) {
            emit dataChanged(changed, changed, {CurrentRole});
        }
    }
}

void TocOutlineModel::setFoldedHeadings(const QSet<std::uint64_t>& blockIDs) {
    if (blockIDs == m_folded) {
        return;
    }
    // Swapped before signalling, so a view that reads FoldedRole in response gets the new state.
    // Without an outline the set is still kept for later rows.
    const QSet<std::uint64_t> previous = std::exchange(m_folded, blockIDs);
    if (!m_outline) {
        return;
    }
    for (TocOutline::Index heading = 0; heading < m_outline->headingCount(); ++heading) {
        const std::uint64_t block = m_outline->blockId(heading);
        // Only blocks whose membership differs are repainted: going from {3, 7} to {7, 9} touches
        // the headings of blocks 3 and 9.
        if (previous.contains(block) != m_folded.contains(block)) {
            const QModelIndex index = indexOfHeading(heading);
            emit dataChanged(index, index, {FoldedRole});
        }
    }
}

std::optional<TocNode> TocOutlineModel::heading(const QModelIndex& index) const {
    const std::optional<TocOutline::Index> row = node(index);
    if (!row) {
        return std::nullopt;
    }
    return m_outline->heading(*row);
}

// Resolves an index to its heading, or to nothing if it is foreign or out of range; the other
// methods rely on this check. Parent numbers run from 0 to the heading count inclusive because
// they are shifted by one, so with 3 headings 3 is valid and 4 is not.
std::optional<TocOutline::Index> TocOutlineModel::node(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || !m_outline ||
        index.internalId() > m_outline->headingCount()) {
        return std::nullopt;
    }
    const std::span<const TocOutline::Index> rows =
        m_outline->children(parentOf(index.internalId()));
    if (std::size_t(index.row()) >= rows.size()) {
        return std::nullopt;
    }
    return rows[std::size_t(index.row())];
}

bool TocOutlineModel::expands(const TocExpansion& expansion, const QModelIndex& index) const {
    const std::optional<TocOutline::Index> heading = node(index);
    return heading && expansion.expands(*m_outline, *heading);
}

// Needs an outline and a heading within it; neither is checked here.
QModelIndex TocOutlineModel::indexOfHeading(TocOutline::Index heading) const {
    return createIndex(m_outline->row(heading), 0, parentNumber(m_outline->parent(heading)));
}

QModelIndex TocOutlineModel::indexOf(const QString& id) const {
    if (!m_outline) {
        return {};
    }
    const std::optional<TocOutline::Index> found = m_outline->find(id);
    return found ? indexOfHeading(*found) : QModelIndex();
}

QModelIndex TocOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || !m_outline) {
        return {};
    }
    TocOutline::Index above = TocOutline::top;
    if (parent.isValid()) {
        const std::optional<TocOutline::Index> found = node(parent);
        if (!found) {
            return {};
        }
        above = *found;
    }
    if (std::size_t(row) >= m_outline->children(above).size()) {
        return {};
    }
    // The second child of heading 2 gets row 1 and number 3, from which node finds the child and
    // parent finds heading 2.
    return createIndex(row, 0, parentNumber(above));
}

// The number holds the parent itself, so no search is needed; 0 marks a top-level row, which has
// no parent.
QModelIndex TocOutlineModel::parent(const QModelIndex& child) const {
    if (!node(child) || child.internalId() == 0) {
        return {};
    }
    return indexOfHeading(parentOf(child.internalId()));
}

int TocOutlineModel::rowCount(const QModelIndex& parent) const {
    // Children hang on column 0 alone, as item models conventionally have it.
    if (parent.column() > 0 || !m_outline) {
        return 0;
    }
    if (!parent.isValid()) {
        return int(m_outline->children(TocOutline::top).size());
    }
    const std::optional<TocOutline::Index> row = node(parent);
    return row ? int(m_outline->children(*row).size()) : 0;
}

int TocOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TocOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TocOutlineModel::data(const QModelIndex& index, int role) const {
    const std::optional<TocOutline::Index> row = node(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return m_outline->title(*row);
    case Qt::AccessibleDescriptionRole:
    case LevelTextRole:
        return QStringLiteral("Heading level ") + QString::number(m_outline->level(*row));
    case IDRole:
        // The only value pending moves change.
        return m_outline->id(*row);
    case CurrentRole:
        // Compares indexes rather than ids, so m_current must be placed anew whenever rows are
        // renumbered.
        return index == m_current;
    case FoldedRole:
        return m_folded.contains(m_outline->blockId(*row));
    default:
        return {};
    }
}

Qt::ItemFlags TocOutlineModel::flags(const QModelIndex& index) const {
    // Selectable: the view selects the current section for assistive
    // technologies.
    return node(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled
                       : Qt::NoItemFlags;
}

QStringList TocOutlineModel::mimeTypes() const {
    return {QStringLiteral("text/plain")};
}

Qt::DropActions TocOutlineModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

// Accepts text at whatever position the view offers; the target row plays no part in the answer.
bool TocOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                      const QModelIndex&) const {
    return data && data->hasText();
}

} // namespace quillet::app
