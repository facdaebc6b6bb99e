// Puts one of the kit's symbols (SymbolIcon) on a sidebar button or label,
// in the window text at an opacity (drawn again when the palette changes),
// and records its name in the widget's "symbol" property for tests and
// accessibility.
#pragma once

#include "support/Theme.h"

#include <QString>

class QWidget;

namespace quillet::app {

void showSidebarSymbol(QWidget* widget, const QString& name, int size,
                       double opacity = Theme::secondaryOpacity);

} // namespace quillet::app
