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

void wrapInto(std::vector<TocNode>&& nodes, OutlineNode* parent, OutlineNodes& out) {
    out.reserve(nodes.size());
    for (TocNode& node : nodes) {
        auto wrapper = std::make_unique<OutlineNode>();
        wrapper->parent = parent;
        wrapper->row = int(out.size());
        std::vector<TocNode> children = std::exchange(node.children, {});
        wrapper->item = std::move(node);
        wrapInto(std::move(children), wrapper.get(), wrapper->children);
        out.push_back(std::move(wrapper));
    }
}

void feedShape(const std::vector<TocNode>& nodes, Hasher& hasher) {
    hasher.feed(std::uint64_t(nodes.size()));
    for (const TocNode& node : nodes) {
        hasher.feed(node.title);
        feedShape(node.children, hasher);
    }
}

void feedShape(const OutlineNodes& nodes, Hasher& hasher) {
    hasher.feed(std::uint64_t(nodes.size()));
    for (const auto& node : nodes) {
        hasher.feed(node->item.title);
        feedShape(node->children, hasher);
    }
}

// The same text, known without reading it when both share it.
bool sameText(const QString& one, const QString& other) {
    return (one.constData() == other.constData() && one.size() == other.size()) || one == other;
}

// The signature can collide: the titles and the shape compared in full.
bool sameShape(const std::vector<TocNode>& nodes, const OutlineNodes& wrappers) {
    if (nodes.size() != wrappers.size()) {
        return false;
    }
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        if (!sameText(nodes[at].title, wrappers[at]->item.title) ||
            !sameShape(nodes[at].children, wrappers[at]->children)) {
            return false;
        }
    }
    return true;
}

// Hands each wrapper the node in its place (the shapes, and so the titles
// and children, are the same).
void takeInPlace(const std::vector<TocNode>& nodes, OutlineNodes& wrappers) {
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        const TocNode& node = nodes[at];
        TocNode& item = wrappers[at]->item;
        // Most ids are shared with the node already: no reference counting.
        if (!sameText(item.id, node.id)) {
            item.id = node.id;
        }
        // The same title, but shared from now on, so the next move compares
        // it without reading it.
        if (item.title.constData() != node.title.constData()) {
            item.title = node.title;
        }
        item.level = node.level;
        item.utf16Offset = node.utf16Offset;
        item.sectionStart = node.sectionStart;
        item.sectionEnd = node.sectionEnd;
        item.blockId = node.blockId;
        takeInPlace(node.children, wrappers[at]->children);
    }
}

std::size_t headingCount(const std::vector<TocNode>& nodes) {
    std::size_t count = nodes.size();
    for (const TocNode& node : nodes) {
        count += headingCount(node.children);
    }
    return count;
}

void settleRows(const OutlineNodes& wrappers, const std::vector<api::FfiTocShift>& shifts,
                const QString* renamedParent) {
    for (const auto& wrapper : wrappers) {
        const bool renamed = TocNode::shiftNode(wrapper->item, shifts, renamedParent);
        settleRows(wrapper->children, shifts, renamed ? &wrapper->item.id : nullptr);
    }
}

} // namespace

TocOutlineModel::TocOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

TocOutlineModel::~TocOutlineModel() = default;

OutlineNodes TocOutlineModel::wrap(std::vector<TocNode> nodes) {
    OutlineNodes roots;
    wrapInto(std::move(nodes), nullptr, roots);
    return roots;
}

std::uint64_t TocOutlineModel::signature(const OutlineNodes& roots) {
    Hasher hasher;
    feedShape(roots, hasher);
    return hasher.value();
}

std::uint64_t TocOutlineModel::signature(const std::vector<TocNode>& nodes) {
    Hasher hasher;
    feedShape(nodes, hasher);
    return hasher.value();
}

bool TocOutlineModel::update(const std::vector<TocNode>& nodes,
                             const std::optional<QString>& currentID) {
    const std::uint64_t newSignature = signature(nodes);
    if (m_signature == newSignature && sameShape(nodes, m_roots)) {
        takeMoved(nodes, currentID);
        return false;
    }
    beginResetModel();
    m_roots = wrap(nodes);
    m_headings = headingCount(nodes);
    m_pending.clear();
    m_signature = newSignature;
    m_currentID = currentID;
    m_current = currentID ? find(*currentID) : nullptr;
    ++m_rebuilds;
    endResetModel();
    return true;
}

bool TocOutlineModel::move(const std::vector<TocNode>& nodes,
                           const std::optional<QString>& currentID) {
    // The shape is checked all the same: wrappers of another shape would be
    // indexed out of range.
    if (m_signature && sameShape(nodes, m_roots)) {
        takeMoved(nodes, currentID);
        return false;
    }
    return update(nodes, currentID);
}

bool TocOutlineModel::move(const std::vector<api::FfiTocShift>& shifts,
                           const std::optional<QString>& currentID, std::size_t headings) {
    if (!m_signature || headings != m_headings) {
        return false;
    }
    TocNode::appendShifts(m_pending, shifts);
    if (m_pending.size() > TocNode::pendingShiftLimit) {
        settle();
    }
    placeCurrent(currentID);
    return true;
}

void TocOutlineModel::takeMoved(const std::vector<TocNode>& nodes,
                                const std::optional<QString>& currentID) {
    // The nodes hold every moved value.
    m_pending.clear();
    takeInPlace(nodes, m_roots);
    placeCurrent(currentID);
}

void TocOutlineModel::settle() const {
    if (!m_pending.empty()) {
        settleRows(m_roots, m_pending, nullptr);
        m_pending.clear();
    }
}

void TocOutlineModel::clear() {
    if (!m_signature) {
        return;
    }
    beginResetModel();
    m_roots.clear();
    m_headings = 0;
    m_pending.clear();
    m_signature.reset();
    m_currentID.reset();
    m_current = nullptr;
    endResetModel();
}

void TocOutlineModel::setCurrentID(const std::optional<QString>& id) {
    if (id != m_currentID) {
        placeCurrent(id);
    }
}

void TocOutlineModel::placeCurrent(const std::optional<QString>& id) {
    m_currentID = id;
    const OutlineNode* current = id ? find(*id) : nullptr;
    const OutlineNode* previous = std::exchange(m_current, current);
    if (previous == current) {
        return;
    }
    for (const OutlineNode* changed : {previous, current}) {
        if (changed) {
            const QModelIndex index = indexOf(*changed);
            emit dataChanged(index, index, {CurrentRole});
        }
    }
}

void TocOutlineModel::setFoldedHeadings(const QSet<std::uint64_t>& blockIDs) {
    if (blockIDs == m_folded) {
        return;
    }
    const QSet<std::uint64_t> previous = std::exchange(m_folded, blockIDs);
    std::vector<const OutlineNode*> stack;
    for (const auto& root : m_roots) {
        stack.push_back(root.get());
    }
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        const std::uint64_t block = node->item.blockId;
        if (previous.contains(block) != m_folded.contains(block)) {
            const QModelIndex index = indexOf(*node);
            emit dataChanged(index, index, {FoldedRole});
        }
        for (const auto& child : node->children) {
            stack.push_back(child.get());
        }
    }
}

QModelIndex TocOutlineModel::currentIndex() const {
    return m_current ? indexOf(*m_current) : QModelIndex();
}

const OutlineNodes& TocOutlineModel::roots() const {
    settle();
    return m_roots;
}

const OutlineNode* TocOutlineModel::wrapper(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<const OutlineNode*>(index.internalPointer());
}

const OutlineNode* TocOutlineModel::node(const QModelIndex& index) const {
    settle();
    return wrapper(index);
}

const OutlineNode* TocOutlineModel::node(const QString& id) const {
    settle();
    return find(id);
}

const OutlineNode* TocOutlineModel::find(const QString& id) const {
    // "/offset#position" per level, from the top.
    const OutlineNodes* siblings = &m_roots;
    const OutlineNode* found = nullptr;
    for (const QStringView step : QStringView(id).split(u'/', Qt::SkipEmptyParts)) {
        const qsizetype mark = step.lastIndexOf(u'#');
        bool ok = false;
        const qsizetype position = mark < 0 ? -1 : step.mid(mark + 1).toLongLong(&ok);
        if (!ok || position < 0 || std::size_t(position) >= siblings->size()) {
            return nullptr;
        }
        found = (*siblings)[std::size_t(position)].get();
        siblings = &found->children;
    }
    return found && TocNode::shiftedID(found->item.id, m_pending) == id ? found : nullptr;
}

QModelIndex TocOutlineModel::indexOf(const OutlineNode& node) const {
    return createIndex(node.row, 0, &node);
}

QModelIndex TocOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    const OutlineNodes& siblings = parent.isValid() ? wrapper(parent)->children : m_roots;
    if (std::size_t(row) >= siblings.size()) {
        return {};
    }
    return indexOf(*siblings[std::size_t(row)]);
}

QModelIndex TocOutlineModel::parent(const QModelIndex& child) const {
    const OutlineNode* row = wrapper(child);
    if (!row || !row->parent) {
        return {};
    }
    return indexOf(*row->parent);
}

int TocOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) {
        return 0;
    }
    const OutlineNode* row = wrapper(parent);
    return int(row ? row->children.size() : m_roots.size());
}

int TocOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TocOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TocOutlineModel::data(const QModelIndex& index, int role) const {
    const OutlineNode* row = wrapper(index);
    if (!row) {
        return {};
    }
    const TocNode& item = row->item;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return item.title;
    case Qt::AccessibleDescriptionRole:
    case LevelTextRole:
        return QStringLiteral("Heading level ") + QString::number(item.level);
    case IDRole:
        // The only value pending moves change.
        return TocNode::shiftedID(item.id, m_pending);
    case CurrentRole:
        return row == m_current;
    case FoldedRole:
        return m_folded.contains(item.blockId);
    default:
        return {};
    }
}

Qt::ItemFlags TocOutlineModel::flags(const QModelIndex& index) const {
    // Selectable: the view selects the current section for assistive
    // technologies.
    return wrapper(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled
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
