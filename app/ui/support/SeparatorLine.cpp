#include "support/SeparatorLine.h"

#include "support/Theme.h"

#include <QFrame>
#include <QPainter>

namespace quillet::app {

QFrame* makeHorizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    Theme::setLabelInk(line, Theme::separatorOpacity);
    return line;
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::separator(palette()));
}

} // namespace quillet::app
