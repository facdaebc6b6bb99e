/*
 * Draws a thin vertical line that can be dragged, moved with the arrow keys or adjusted by
 * assistive tools. A left press starts a drag, each move reports the distance from the press
 * point, and the release ends it. Keys and accessibility actions both lead to increment and
 * decrement.
 */
#include "workspace/SplitDivider.h"

#include "support/Theme.h"
#include "workspace/SplitLayoutRules.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quillet::app {

namespace {

// One adjustable element without children, named by the widget.
class DividerAccessible final : public QAccessibleWidget {
public:
    explicit DividerAccessible(SplitDivider* divider)
        : QAccessibleWidget(divider, QAccessible::Splitter) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(),
                QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString& action) override {
        // The cast holds because dividerAccessible creates this interface for a SplitDivider only.
        auto* divider = static_cast<SplitDivider*>(widget());
        if (action == QAccessibleActionInterface::increaseAction()) {
            divider->increment();
        } else if (action == QAccessibleActionInterface::decreaseAction()) {
            divider->decrement();
        }
    }
};

QAccessibleInterface* dividerAccessible(const QString&, QObject* object) {
    if (auto* divider = qobject_cast<SplitDivider*>(object)) {
        return new DividerAccessible(divider);
    }
    // Null tells Qt that this factory does not handle the object, so that others can be asked.
    return nullptr;
}

} // namespace

SplitDivider::SplitDivider(const QString& accessibleName, QWidget* parent) : QWidget(parent) {
    // A local static is initialised once, so the factory is installed by the first divider and not
    // again by later ones.
    static const bool registered = [] {
        QAccessible::installFactory(dividerAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    // Stops the build if the class's step and the layout's step drift apart.
    static_assert(step == SplitLayout::adjustmentStep);

    setAccessibleName(accessibleName);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(SplitLayout::dividerWidth);
}

void SplitDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor line = hasFocus() ? Theme::accent(palette()) : Theme::separator(palette());
    // One pixel wide in the middle, the rest being room to grab: a width of 5 would put the line
    // at x = 2.
    painter.fillRect(QRect(width() / 2, 0, 1, height()), line);
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taken in global coordinates, because a position within the widget would shift if the divider
    // itself moves during the drag.
    m_pressX = event->globalPosition().x();
    m_dragging = true;
    emit dragged(0);
}

void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // The offset counts from the press and not from the last move: after a press at 400,
        // positions 430 and 390 report 30 and then -10.
        emit dragged(event->globalPosition().x() - m_pressX);
    }
}

void SplitDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        emit dragFinished();
    }
}

void SplitDivider::keyPressEvent(QKeyEvent* event) {
    // Arrow keys can carry the keypad modifier, so it is let through; a combination such as
    // Ctrl+Right goes to the base class.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Right) {
        increment();
    } else if (event->key() == Qt::Key_Left) {
        decrement();
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace quillet::app
