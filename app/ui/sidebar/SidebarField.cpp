/*
 * Builds a rounded input field with a magnifying glass, set inside a second widget that adds the
 * margin around it. Callers put that outer widget in their layout and work with the line edit
 * inside.
 */
#include "sidebar/SidebarField.h"

#include "sidebar/SidebarSymbol.h"
#include "support/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace quillet::app {

// The field starts without a parent, and m_place is made under the given one. Adding the field to
// the layout of m_place reparents it, so deleting the parent deletes both.
SidebarField::SidebarField(const QString& placeholder, QWidget* parent)
    : QWidget(nullptr), m_place(new QWidget(parent)) {
    auto* around = new QHBoxLayout(m_place);
    around->setContentsMargins(Theme::Space::s, Theme::Space::s, Theme::Space::s, Theme::Space::s);
    around->addWidget(this);
    setFixedHeight(Theme::fieldHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::s - 2, 0, Theme::Space::xs, 0);
    row->setSpacing(Theme::Space::xs);
    auto* glass = new QLabel(this);
    showSidebarSymbol(glass, QStringLiteral("magnifyingglass"), Theme::fieldSymbolSize);
    row->addWidget(glass);
    m_field = new QLineEdit(this);
    // The line edit gives up its frame and background, so the rounded fill from paintEvent() shows
    // behind it.
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setFont(Theme::font(Theme::fieldFontSize));
    Theme::clearFieldBackground(m_field);
    row->addWidget(m_field, 1);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    showSidebarSymbol(m_clear, QStringLiteral("xmark.circle.fill"), Theme::fieldSymbolSize);
    m_clear->hide();
    row->addWidget(m_clear);
}

void SidebarField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is taken from the palette at each paint, so the fill follows a palette change.
    painter.setBrush(Theme::label(palette(), Theme::fieldFillOpacity));
    painter.drawRoundedRect(QRectF(rect()), Theme::fieldRadius, Theme::fieldRadius);
}

} // namespace quillet::app
