/*
 * Draws one outline row and turns pointer, keyboard and drag input on it into signals; it changes
 * neither the document nor the expanded or folded state itself. The row holds a copy of its item,
 * which setItem replaces and showItem spreads over the child widgets, so a toggle, fold or rename
 * shows only once a new item comes back. The press position, shared by the press, move and release
 * handlers, decides between a click and a drag. Renaming swaps the title for a field in the same
 * slot until Return commits or Escape cancels.
 */
#include "sidebar/TocRowView.h"

#include "support/PlainButton.h"
#include "support/PointerHover.h"
#include "support/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillet::app {
namespace {

// Both leading controls share this size, so titles at one depth line up whether or not their
// headings have children.
constexpr QSize controlSize{12, 18};
// The kit's symbols fill about half their box: a 12-pixel box draws a
// chevron the height of a 9-pixel glyph.
constexpr int chevronSize = 12;
constexpr int titleFontSize = 12;
constexpr int leadingPadding = 4;
constexpr int trailingPadding = 6;
constexpr double rowRadius = 6;
constexpr double currentOpacity = 0.09;
constexpr double hoverOpacity = 0.05;
constexpr int chevronTurnMs = 120;
// The disclosure and fold controls: plainer than the title, never faint.
constexpr double controlOpacity = 0.5;

// A fast start with a long settle: the spline runs from (0, 0) to (1, 1) with both control points
// already at full height. Halfway along its parameter, x is about 0.33 and y 0.875, so some 40 ms
// into a 120 ms turn the chevron has covered about seven eighths of it.
QEasingCurve chevronCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.23, 1), QPointF(0.32, 1), QPointF(1, 1));
    return curve;
}

QString foldItemTitle(bool folded) {
    return folded ? QStringLiteral("Unfold Section") : QStringLiteral("Fold Section");
}

// Reads the title as static text whose name is the heading, whose value is the string set by
// setAccessibleState, and whose selected state marks the current section. All of it is fetched
// from the widget on each query, so nothing here needs refreshing.
class TocRowTitleAccessible : public QAccessibleWidget {
public:
    explicit TocRowTitleAccessible(TocRowTitle* title)
        : QAccessibleWidget(title, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return title()->text();
        case QAccessible::Value:
            return title()->accessibleValue();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = title()->isSelected();
        return state;
    }

private:
    TocRowTitle* title() const { return static_cast<TocRowTitle*>(widget()); }
};

// Qt offers a factory class names for many kinds of objects. The name check is what makes the cast
// valid, and a null result lets Qt go on to its other factories.
QAccessibleInterface* tocRowTitleAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("quillet::app::TocRowTitle") && object->isWidgetType()) {
        return new TocRowTitleAccessible(static_cast<TocRowTitle*>(object));
    }
    return nullptr;
}

} // namespace

void TocRowTitle::setAccessibleState(const QString& value, bool selected) {
    m_value = value;
    m_selected = selected;
}

TocRowView::TocRowView(const TocRowItem& item, QWidget* parent) : QWidget(parent), m_item(item) {
    // A function-local static runs its initializer once per process, so the first row built
    // installs the factory for all rows.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(tocRowTitleAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setFixedHeight(height);
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(2);

    m_disclosure = new ChevronButton(this);
    m_disclosure->setFixedSize(controlSize);
    m_disclosure->setSymbolStyle(chevronSize, controlOpacity);
    m_disclosure->setTurnTiming(chevronTurnMs, chevronCurve());
    m_disclosure->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_disclosure, &QAbstractButton::clicked, this, [this] {
        // The tab's expanded set decides the chevron's turn, not the click.
        m_disclosure->setChecked(m_item.isExpanded);
        emit toggleRequested(m_item.node.id);
    });
    connect(m_disclosure, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeDisclosureMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_disclosure->mapToGlobal(at));
    });
    layout->addWidget(m_disclosure);

    m_foldButton = new PlainButton(QString(), this);
    m_foldButton->setSymbolSize(chevronSize);
    m_foldButton->setFixedSize(controlSize);
    // Clicking the button leaves the keyboard focus where it was.
    m_foldButton->setFocusPolicy(Qt::NoFocus);
    connect(m_foldButton, &QAbstractButton::clicked, this,
            [this] { emit foldRequested(m_item.node); });
    layout->addWidget(m_foldButton);

    m_title = new TocRowTitle(QString(), this);
    m_title->setFont(Theme::font(titleFontSize));
    // With its width hint ignored, a long title can't force the row wider; the stretch gives it
    // whatever the controls leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_title, 1);

    m_renameField = new QLineEdit(this);
    m_renameField->setFrame(false);
    m_renameField->setPlaceholderText(QStringLiteral("Heading"));
    m_renameField->setFont(Theme::font(titleFontSize));
    Theme::clearFieldBackground(m_renameField);
    // Escape is handled in eventFilter, while Return comes through returnPressed below.
    m_renameField->installEventFilter(this);
    m_renameField->hide();
    connect(m_renameField, &QLineEdit::returnPressed, this, &TocRowView::commitRename);
    layout->addWidget(m_renameField, 1);

    // Called directly because setItem would compare the item with itself and skip the work. It
    // touches all the children, so it must come after they are built.
    showItem();
}

void TocRowView::setItem(const TocRowItem& item) {
    // Typing above a heading moves its offset (and id) alone: the row keeps
    // what it shows, and takes the new node for its gestures.
    const bool showsAlike =
        item.node.title == m_item.node.title && item.node.level == m_item.node.level &&
        item.depth == m_item.depth && item.isCurrent == m_item.isCurrent &&
        item.isExpanded == m_item.isExpanded && item.isFolded == m_item.isFolded &&
        item.hasChildren() == m_item.hasChildren();
    // Stored only after the comparison above, which needs the old item, and before showItem, which
    // reads the new one.
    m_item = item;
    if (!showsAlike) {
        showItem();
    }
}

void TocRowView::showItem() {
    const TocNode& node = m_item.node;
    const bool parent = m_item.hasChildren();
    // A row passed to another heading takes that heading's depth.
    layout()->setContentsMargins(m_item.depth * indentPerDepth + leadingPadding, 0, trailingPadding,
                                 0);
    // Exactly one of the chevron and the fold button is shown, so they take turns in the same
    // leading slot.
    m_disclosure->setVisible(parent);
    m_disclosure->setChecked(m_item.isExpanded);
    m_disclosure->setAccessibleName(m_item.isExpanded ? QStringLiteral("Collapse")
                                                      : QStringLiteral("Expand"));
    m_foldButton->setVisible(!parent);
    // A leaf's fold control points right while its section is folded away
    // and down while the section shows; it never turns, unlike a parent's.
    m_foldButton->setSymbolName(m_item.isFolded ? QStringLiteral("chevron.right")
                                                : QStringLiteral("chevron.down"));
    m_foldButton->setTint(Theme::label(palette(), controlOpacity));
    m_foldButton->setAccessibleName(m_item.isFolded ? QStringLiteral("Unfold")
                                                    : QStringLiteral("Fold"));

    m_title->setText(node.title);
    m_title->setToolTip(node.title);
    m_title->setOpacity(m_item.isFolded ? Theme::tertiaryOpacity : Theme::secondaryOpacity);
    m_title->setAccessibleState(QStringLiteral("Heading level ") + QString::number(node.level),
                                m_item.isCurrent);
    // A new item arriving during a rename must not bring the title back beside the open field.
    m_title->setVisible(!m_renaming);
    update();
}

QAction* TocRowView::addFoldItem(QMenu* menu) {
    // The wording is settled when the menu is made, but the node is read when the item is chosen,
    // so an open menu acts on the row's latest item.
    QAction* fold = menu->addAction(foldItemTitle(m_item.isFolded));
    connect(fold, &QAction::triggered, this, [this] { emit foldRequested(m_item.node); });
    return fold;
}

// The menu is returned unshown with the row as its parent, so it goes with the row at the latest.
// Callers here that pop it up also set it to delete itself on closing.
QMenu* TocRowView::makeContextMenu() {
    auto* menu = new QMenu(this);
    addFoldItem(menu);
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
            &TocRowView::startRename);
    return menu;
}

QMenu* TocRowView::makeDisclosureMenu() {
    auto* menu = new QMenu(this);
    addFoldItem(menu);
    return menu;
}

void TocRowView::startRename() {
    // Filled afresh each time, which discards any draft left from a cancelled rename. The field
    // must then be shown before it can take the focus.
    m_renameField->setText(m_item.node.title);
    setRenaming(true);
    // Ready for typing: the field takes the keys, the old title selected.
    m_renameField->setFocus(Qt::OtherFocusReason);
    m_renameField->selectAll();
}

// Does nothing unless a rename is open. The field closes before the signal goes out, so a receiver
// already finds the row out of renaming; hiding the field keeps its text. An empty or unchanged
// draft is sent as it stands, and the title keeps its old text until setItem brings another.
void TocRowView::commitRename() {
    if (!m_renaming) {
        return;
    }
    setRenaming(false);
    emit renameRequested(m_item.node, m_renameField->text());
}

void TocRowView::cancelRename() {
    setRenaming(false);
}

void TocRowView::setRenaming(bool renaming) {
    m_renaming = renaming;
    m_renameField->setVisible(renaming);
    m_title->setVisible(!renaming);
}

// Escape comes twice: first as a ShortcutOverride, accepted but passed on, then as a KeyPress,
// which cancels the rename and is swallowed by returning true.
bool TocRowView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_renameField &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Claimed before any window shortcut, so Escape reaches the field.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            cancelRename();
        }
        return event->type() == QEvent::KeyPress;
    }
    return QWidget::eventFilter(watched, event);
}

// The enter and leave flag is tested first, so the pointer is looked up only for a row that was
// entered.
bool TocRowView::isHovered() const {
    return m_hovered && pointerRestsOn(*this);
}

void TocRowView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void TocRowView::paintEvent(QPaintEvent*) {
    // The current section's shading wins over hover rather than adding to it, and hover isn't even
    // checked for that row.
    const double opacity = m_item.isCurrent ? currentOpacity : isHovered() ? hoverOpacity : 0.0;
    if (opacity == 0.0 && !m_dropTarget) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (opacity > 0.0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), rowRadius, rowRadius);
        painter.fillPath(shape, Theme::label(palette(), opacity));
    }
    if (m_dropTarget) {
        // The dragged section goes before this heading: a line along the
        // row's top, from where its title starts.
        const double left = std::max(0, m_title->geometry().left() - 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent(palette()));
        painter.drawRoundedRect(QRectF(left, 0, width() - left, 2), 1, 1);
        painter.drawEllipse(QRectF(left - 2, -2, 6, 6));
    }
}

void TocRowView::setDropTarget(bool target) {
    if (m_dropTarget != target) {
        m_dropTarget = target;
        update();
    }
}

void TocRowView::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void TocRowView::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void TocRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = event->position().toPoint();
    }
    // Accepted for every button, so a press stops at this row instead of passing to its parent.
    event->accept();
}

void TocRowView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is horizontal plus vertical travel: with a start distance of 10, moving 6
    // across and 4 down begins a drag. The press is cleared first, so neither a later move nor the
    // release can use it again.
    if (m_pressedAt && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *m_pressedAt).manhattanLength() >=
            QApplication::startDragDistance()) {
        m_pressedAt.reset();
        startDrag();
    }
}

void TocRowView::mouseReleaseEvent(QMouseEvent* event) {
    // A double click's second release comes without a press of its own, so
    // it does not jump again.
    const bool click = event->button() == Qt::LeftButton && m_pressedAt &&
                       rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    event->accept();
    if (click) {
        // A jump may rebuild the rows, this one too: the node is copied and
        // nothing of the row is touched after.
        const auto node = m_item.node;
        emit jumpRequested(node);
    }
}

// The first click of the pair has already jumped by now; the second opens the rename. Qt sends
// this event in place of a second press, so no press position is recorded.
void TocRowView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_renaming) {
        startRename();
    }
    event->accept();
}

void TocRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The heading travels as its id in plain text, which dragEnterEvent compares with its own. The
// drag takes ownership of the payload, and exec returns only once the drag has ended.
void TocRowView::startDrag() {
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    payload->setText(m_item.node.id);
    drag->setMimeData(payload);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Any text is accepted, not just heading ids; the mark is left off only when the text is this
// row's own id.
void TocRowView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        // A heading over itself moves nowhere.
        setDropTarget(event->mimeData()->text() != m_item.node.id);
    }
}

void TocRowView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
    }
}

void TocRowView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

// The mark is cleared first, even for a drop that is then turned down. A heading dropped on itself
// is still reported, so receivers must expect the target's own id as well as text that names no
// heading.
void TocRowView::dropEvent(QDropEvent* event) {
    setDropTarget(false);
    if (!event->mimeData()->hasText()) {
        return;
    }
    event->acceptProposedAction();
    emit sectionDropped(event->mimeData()->text(), m_item.node);
}

} // namespace quillet::app
