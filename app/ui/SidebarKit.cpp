/*
 * Builds the parts the sidebars share: labels, dividers, a scrolling column and a row button that
 * paints nothing but its background. The helpers return widgets owned by the parent they are
 * given. The button's fill depends on a set colour first and on the pointer second.
 */
#include "SidebarKit.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet::app {

QLabel* sidebarLabel(int pixels, double opacity, QWidget* parent, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(pixels, weight));
    // Works on a copy of the label's palette, so the faded text stays with this label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::label(palette, opacity));
    label->setPalette(palette);
    // Inside a button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QFrame* sidebarDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QScrollArea* sidebarScrollColumn(QWidget* parent, int margins, int spacing,
                                 QVBoxLayout** column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    // The stretch keeps rows at the top, so callers insert theirs before it, at count() - 1; a row
    // added after it would sit at the bottom.
    layout->addStretch(1);
    scroll->setWidget(content);
    *column = layout;
    return scroll;
}

SidebarRowButton::SidebarRowButton(int cornerRadius, QWidget* parent)
    : QAbstractButton(parent), m_cornerRadius(cornerRadius) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SidebarRowButton::setShowsHover(bool shows) {
    m_showsHover = shows;
    update();
}

void SidebarRowButton::setFill(const QColor& fill) {
    if (fill != m_fill) {
        m_fill = fill;
        update();
    }
}

// Lets clicks and hovering on the child pass through to the button beneath, which would otherwise
// miss them.
void SidebarRowButton::takeIntoFace(QWidget* child) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarRowButton::paintEvent(QPaintEvent*) {
    // An explicit fill wins over the hover shade; with neither, nothing is painted and the
    // parent's background shows through.
    QColor fill = m_fill;
    if (!fill.isValid() && m_showsHover && m_hovered) {
        fill = Theme::label(palette(), sidebarRowHoverOpacity);
    }
    if (!fill.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, fill);
}

void SidebarRowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace quillet::app
