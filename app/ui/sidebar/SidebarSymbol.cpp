/*
 * Hands Theme::followPalette a drawing callback that captures the symbol's name, size and opacity,
 * so the ink comes from whichever palette the callback receives.
 */
#include "sidebar/SidebarSymbol.h"

#include "support/SymbolIcon.h"

#include <QAbstractButton>
#include <QLabel>

namespace quillet::app {

void showSidebarSymbol(QWidget* widget, const QString& name, int size, double opacity) {
    widget->setProperty("symbol", name);
    Theme::followPalette(widget, "symbol", [widget, name, size, opacity](const QPalette& palette) {
        const QColor color = Theme::label(palette, opacity);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setIcon(SymbolIcon::icon(name, color, size));
            button->setIconSize(QSize(size, size));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // The pixmap is drawn for the device pixel ratio the label has at that moment.
            label->setPixmap(SymbolIcon::pixmap(name, color, size, widget->devicePixelRatioF()));
        }
    });
}

} // namespace quillet::app
