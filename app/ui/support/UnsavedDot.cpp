/*
 * Paints a filled, antialiased circle in the theme's accent colour across the whole widget, whose
 * size the constructor fixes to the class constant.
 */
#include "support/UnsavedDot.h"

#include "support/Theme.h"

#include <QPainter>

namespace quillet::app {

UnsavedDot::UnsavedDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void UnsavedDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent(palette()));
    painter.drawEllipse(rect());
}

} // namespace quillet::app
