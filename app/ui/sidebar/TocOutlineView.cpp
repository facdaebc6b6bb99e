#include "sidebar/TocOutlineView.h"

#include "support/Theme.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace quillet::app {
namespace {

constexpr int titleFontSize = 12;
constexpr int titleLeadingInset = 2;
constexpr int titleTrailingInset = 6;
constexpr double rowRadius = 6;
constexpr double currentOpacity = 0.09;
constexpr double hoverOpacity = 0.05;

// The heading's title, one line cut at the end, in the secondary colour.
class TitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect area = option.rect.adjusted(titleLeadingInset, 0, -titleTrailingInset, 0);
        const QFont font = Theme::font(titleFontSize);
        const QString title = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, area.width());
        painter->save();
        painter->setFont(font);
        painter->setPen(Theme::secondary(option.palette));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), TocOutlineView::rowHeight};
    }
};

} // namespace

TocOutlineView::TocOutlineView(QWidget* parent) : QTreeView(parent), m_model(this) {
    setModel(&m_model);
    setItemDelegate(new TitleDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(indentPerLevel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    header()->setStretchLastSection(true);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setAccessibleName(QStringLiteral("Table of contents"));
    setAccessibleDescription(QStringLiteral("Headings in the current document"));

    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (const OutlineNode* node = m_model.node(index)) {
            emit jumpRequested(node->item);
        }
    });
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { reportExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { reportExpansion(index, false); });
}

void TocOutlineView::showOutline(const std::vector<TocNode>& nodes,
                                 const std::optional<QString>& currentID,
                                 const QSet<QString>& expandedIDs) {
    if (m_model.update(nodes, currentID)) {
        applyExpansion(expandedIDs);
    }
}

bool TocOutlineView::moveOutline(const TocShifts& shifts, const std::optional<QString>& currentID,
                                 std::size_t headings) {
    return m_model.move(shifts, currentID, headings);
}

void TocOutlineView::revealCurrent() {
    const std::optional<QString>& id = m_model.currentID();
    const OutlineNode* current = id ? m_model.node(*id) : nullptr;
    if (!current || underMouse()) {
        return;
    }
    const QModelIndex index = m_model.indexOf(*current);
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
        if (!isExpanded(above)) {
            return;
        }
    }
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void TocOutlineView::clearOutline() {
    m_model.clear();
}

void TocOutlineView::applyExpansion(const QSet<QString>& expandedIDs) {
    m_applyingExpansion = true;
    // Parents before their children.
    std::vector<const OutlineNode*> stack;
    for (const auto& root : m_model.roots()) {
        stack.push_back(root.get());
    }
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        if (node->children.empty()) {
            continue;
        }
        const QModelIndex index = m_model.indexOf(*node);
        const bool expand = expandedIDs.contains(node->item.id);
        if (expand != isExpanded(index)) {
            setExpanded(index, expand);
        }
        for (const auto& child : node->children) {
            stack.push_back(child.get());
        }
    }
    m_applyingExpansion = false;
}

void TocOutlineView::reportExpansion(const QModelIndex& index, bool expanded) {
    if (m_applyingExpansion) {
        return;
    }
    if (const OutlineNode* node = m_model.node(index)) {
        emit expansionToggled(node->item.id, expanded);
    }
}

void TocOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool current = index.data(TocOutlineModel::CurrentRole).toBool();
    const bool hovered = index == m_hovered && isActiveWindow();
    if (current || hovered) {
        const QRectF row(0, option.rect.y(), viewport()->width(), option.rect.height());
        QPainterPath shape;
        shape.addRoundedRect(row.adjusted(4, 1, -4, -1), rowRadius, rowRadius);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(shape, Theme::label(palette(), current ? currentOpacity : hoverOpacity));
        painter->restore();
    }
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
    QTreeView::drawRow(painter, plain, index);
}

void TocOutlineView::setHovered(const QModelIndex& index) {
    if (index == m_hovered) {
        return;
    }
    const QModelIndex previous = m_hovered;
    m_hovered = index;
    for (const QModelIndex& changed : {previous, index}) {
        updateWholeRow(changed);
    }
}

void TocOutlineView::updateWholeRow(const QModelIndex& index) {
    if (index.isValid()) {
        viewport()->update(
            visualRect(index).adjusted(-viewport()->width(), 0, viewport()->width(), 0));
    }
}

void TocOutlineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.isValid() && (roles.isEmpty() || roles.contains(TocOutlineModel::CurrentRole))) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            updateWholeRow(topLeft.siblingAtRow(row));
        }
    }
}

void TocOutlineView::mouseMoveEvent(QMouseEvent* event) {
    setHovered(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void TocOutlineView::leaveEvent(QEvent* event) {
    setHovered({});
    QTreeView::leaveEvent(event);
}

} // namespace quillet::app
