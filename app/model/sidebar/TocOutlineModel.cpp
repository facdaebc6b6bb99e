#include "sidebar/TocOutlineModel.h"

#include <QMimeData>
#include <utility>

namespace quillet::app {
namespace {

// FNV-1a over 64 bits.
class Hasher {
public:
    void feed(std::uint64_t value) {
        for (int byte = 0; byte < 8; ++byte) {
            mix(std::uint8_t(value >> (8 * byte)));
        }
    }
    // The length first, so "ab" + "c" and "a" + "bc" differ.
    void feed(const QString& text) {
        feed(std::uint64_t(text.size()));
        for (const QChar unit : text) {
            mix(std::uint8_t(unit.unicode()));
            mix(std::uint8_t(unit.unicode() >> 8));
        }
    }
    std::uint64_t value() const { return m_value; }

private:
    void mix(std::uint8_t byte) {
        m_value ^= byte;
        m_value *= 0x100000001b3ULL;
    }

    std::uint64_t m_value = 0xcbf29ce484222325ULL;
};

void feedShape(const std::vector<TocNode>& nodes, Hasher& hasher) {
    hasher.feed(std::uint64_t(nodes.size()));
    for (const TocNode& node : nodes) {
        hasher.feed(node.title);
        feedShape(node.children, hasher);
    }
}

// The same text, known without reading it when both share it.
bool sameText(const QString& one, const QString& other) {
    return (one.constData() == other.constData() && one.size() == other.size()) || one == other;
}

// The signature can collide: the titles and the shape compared in full.
bool sameShape(const std::vector<TocNode>& nodes, const std::vector<TocNode>& shown) {
    if (&nodes == &shown) {
        return true;
    }
    if (nodes.size() != shown.size()) {
        return false;
    }
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        if (!sameText(nodes[at].title, shown[at].title) ||
            !sameShape(nodes[at].children, shown[at].children)) {
            return false;
        }
    }
    return true;
}

} // namespace

TocOutlineModel::TocOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

TocOutlineModel::~TocOutlineModel() = default;

std::uint64_t TocOutlineModel::signature(const std::vector<TocNode>& nodes) {
    Hasher hasher;
    feedShape(nodes, hasher);
    return hasher.value();
}

bool TocOutlineModel::update(std::shared_ptr<const TocOutline> outline,
                             const std::optional<QString>& currentID) {
    if (!outline) {
        outline = std::make_shared<const TocOutline>();
    }
    if (outline == m_outline) {
        placeCurrent(currentID);
        return false;
    }
    const std::uint64_t newSignature = signature(outline->nodes());
    if (m_outline && m_signature == newSignature &&
        sameShape(outline->nodes(), m_outline->nodes())) {
        takeMoved(std::move(outline), currentID);
        return false;
    }
    beginResetModel();
    m_outline = std::move(outline);
    numberParents();
    m_signature = newSignature;
    m_currentID = currentID;
    m_current = currentID ? indexOf(*currentID) : QModelIndex();
    ++m_rebuilds;
    endResetModel();
    return true;
}

bool TocOutlineModel::move(std::shared_ptr<const TocOutline> outline,
                           const std::optional<QString>& currentID) {
    // The shape is checked all the same: rows of another shape would be
    // indexed out of range.
    if (outline && m_outline && sameShape(outline->nodes(), m_outline->nodes())) {
        takeMoved(std::move(outline), currentID);
        return false;
    }
    return update(std::move(outline), currentID);
}

bool TocOutlineModel::move(const TocOutline& outline, const std::optional<QString>& currentID) {
    if (m_outline.get() != &outline) {
        return false;
    }
    placeCurrent(currentID);
    return true;
}

void TocOutlineModel::takeMoved(std::shared_ptr<const TocOutline> outline,
                                const std::optional<QString>& currentID) {
    if (outline != m_outline) {
        m_outline = std::move(outline);
        // The same shape numbers its parents alike: every index stays valid.
        numberParents();
    }
    placeCurrent(currentID);
}

void TocOutlineModel::numberParents() {
    m_parents.clear();
    m_parentNumbers.clear();
    if (!m_outline) {
        return;
    }
    const auto number = [this](const auto& self, const std::vector<TocNode>& nodes,
                               quintptr parent) -> void {
        for (std::size_t row = 0; row < nodes.size(); ++row) {
            const TocNode& node = nodes[row];
            if (node.children.empty()) {
                continue;
            }
            m_parents.push_back({.node = &node, .parent = parent, .row = int(row)});
            const quintptr own = m_parents.size();
            m_parentNumbers.emplace(&node, own);
            self(self, node.children, own);
        }
    };
    number(number, m_outline->nodes(), 0);
}

void TocOutlineModel::clear() {
    if (!m_signature) {
        return;
    }
    beginResetModel();
    m_outline.reset();
    m_parents.clear();
    m_parentNumbers.clear();
    m_signature.reset();
    m_currentID.reset();
    m_current = QModelIndex();
    endResetModel();
}

void TocOutlineModel::setCurrentID(const std::optional<QString>& id) {
    if (id != m_currentID) {
        placeCurrent(id);
    }
}

void TocOutlineModel::placeCurrent(const std::optional<QString>& id) {
    m_currentID = id;
    const QModelIndex current = id ? indexOf(*id) : QModelIndex();
    const QModelIndex previous = std::exchange(m_current, current);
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
    const QSet<std::uint64_t> previous = std::exchange(m_folded, blockIDs);
    if (!m_outline) {
        return;
    }
    const auto mark = [&](const auto& self, const std::vector<TocNode>& nodes,
                          quintptr parent) -> void {
        for (std::size_t row = 0; row < nodes.size(); ++row) {
            const TocNode& node = nodes[row];
            if (previous.contains(node.blockId) != m_folded.contains(node.blockId)) {
                const QModelIndex index = createIndex(int(row), 0, parent);
                emit dataChanged(index, index, {FoldedRole});
            }
            if (!node.children.empty()) {
                self(self, node.children, m_parentNumbers.at(&node));
            }
        }
    };
    mark(mark, m_outline->nodes(), 0);
}

std::optional<TocNode> TocOutlineModel::heading(const QModelIndex& index) const {
    const TocNode* row = node(index);
    if (!row) {
        return std::nullopt;
    }
    return m_outline->moved(*row);
}

const std::vector<TocNode>& TocOutlineModel::siblings(quintptr parent) const {
    return parent == 0 ? m_outline->nodes() : m_parents[parent - 1].node->children;
}

const TocNode* TocOutlineModel::node(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || !m_outline ||
        index.internalId() > m_parents.size()) {
        return nullptr;
    }
    const std::vector<TocNode>& rows = siblings(index.internalId());
    return std::size_t(index.row()) < rows.size() ? &rows[std::size_t(index.row())] : nullptr;
}

QModelIndex TocOutlineModel::indexOf(const QString& id) const {
    if (!m_outline) {
        return {};
    }
    // "/offset#position" per level, from the top.
    quintptr parent = 0;
    const TocNode* found = nullptr;
    qsizetype row = -1;
    for (const QStringView step : QStringView(id).split(u'/', Qt::SkipEmptyParts)) {
        if (found) {
            const auto number = m_parentNumbers.find(found);
            if (number == m_parentNumbers.end()) {
                return {};
            }
            parent = number->second;
        }
        const qsizetype mark = step.lastIndexOf(u'#');
        bool ok = false;
        row = mark < 0 ? -1 : step.mid(mark + 1).toLongLong(&ok);
        const std::vector<TocNode>& rows = siblings(parent);
        if (!ok || row < 0 || std::size_t(row) >= rows.size()) {
            return {};
        }
        found = &rows[std::size_t(row)];
    }
    if (!found || m_outline->movedID(*found) != id) {
        return {};
    }
    return createIndex(int(row), 0, parent);
}

QModelIndex TocOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || !m_outline) {
        return {};
    }
    quintptr number = 0;
    if (parent.isValid()) {
        const TocNode* above = node(parent);
        const auto found = above ? m_parentNumbers.find(above) : m_parentNumbers.end();
        if (found == m_parentNumbers.end()) {
            return {};
        }
        number = found->second;
    }
    if (std::size_t(row) >= siblings(number).size()) {
        return {};
    }
    return createIndex(row, 0, number);
}

QModelIndex TocOutlineModel::parent(const QModelIndex& child) const {
    if (!node(child) || child.internalId() == 0) {
        return {};
    }
    const Parent& above = m_parents[child.internalId() - 1];
    return createIndex(above.row, 0, above.parent);
}

int TocOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0 || !m_outline) {
        return 0;
    }
    if (!parent.isValid()) {
        return int(m_outline->nodes().size());
    }
    const TocNode* row = node(parent);
    return row ? int(row->children.size()) : 0;
}

int TocOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TocOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TocOutlineModel::data(const QModelIndex& index, int role) const {
    const TocNode* row = node(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return row->title;
    case Qt::AccessibleDescriptionRole:
    case LevelTextRole:
        return QStringLiteral("Heading level ") + QString::number(row->level);
    case IDRole:
        // The only value pending moves change.
        return m_outline->movedID(*row);
    case CurrentRole:
        return index == m_current;
    case FoldedRole:
        return m_folded.contains(row->blockId);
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

bool TocOutlineModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                      const QModelIndex&) const {
    return data && data->hasText();
}

} // namespace quillet::app
