// Whether a row the pointer entered still has it. Rows light up between the
// pointer's enter and leave, but a sheet, an alert or a menu that opens over
// the window takes the leave with it: a row lit by enter alone stayed lit
// after a refused rename. So the light also needs the window active and the
// pointer really inside the row.
#pragma once

#include <QCursor>
#include <QWidget>

namespace quillet::app {

inline bool pointerRestsOn(const QWidget& widget) {
    return widget.isActiveWindow() && widget.rect().contains(widget.mapFromGlobal(QCursor::pos()));
}

} // namespace quillet::app
