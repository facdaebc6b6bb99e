// The sidebars' symbols by their names ("magnifyingglass", "folder", ...),
// as the desktop theme's icons with a style icon where the theme has none.
// Widgets showing one carry its name in their "symbol" property.
#pragma once

#include <QIcon>
#include <QString>

class QWidget;

namespace quillet::app {

QIcon sidebarSymbol(const QString& name, const QWidget* widget);
// Sets the widget's "symbol" property and, for a button, its icon.
void showSidebarSymbol(QWidget* widget, const QString& name, int size);

} // namespace quillet::app
