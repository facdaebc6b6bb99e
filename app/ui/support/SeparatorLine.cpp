/*
 * Paints a one-colour divider. The look handed over at construction decides its role or opacity
 * and its margin, and the colour is read from the palette again at each paint.
 */
#include "support/SeparatorLine.h"

#include <QPainter>

namespace quillet::app {

SeparatorLine::SeparatorLine(QWidget* parent, SeparatorLook look) : QWidget(parent), m_look(look) {}

SeparatorLine* SeparatorLine::horizontal(QWidget* parent, SeparatorLook look) {
    auto* line = new SeparatorLine(parent, look);
    // A margin of 3 gives a height of 7, of which paintEvent fills the fourth row.
    line->setFixedHeight(1 + 2 * look.margin);
    line->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::Line));
    return line;
}

void SeparatorLine::setOpacity(double opacity) {
    if (opacity != m_look.opacity) {
        m_look.opacity = opacity;
        update();
    }
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    const QColor color =
        m_look.role ? palette().color(*m_look.role) : Theme::label(palette(), m_look.opacity);
    QPainter(this).fillRect(rect().adjusted(0, m_look.margin, 0, -m_look.margin), color);
}

} // namespace quillet::app
