// Which menu item answers a key that several items carry: the first in menu
// order, as on the desktop the menus were designed for. The shortcut map of
// the toolkit runs neither of two items that share a key, so the later ones
// give their key up (and only show it).
#pragma once

#include <QKeySequence>
#include <QList>

namespace quillet::app {

// The keys of the items in menu order, each kept only where no earlier item
// has it (empty otherwise).
QList<QKeySequence> shortcutsInForce(const QList<QKeySequence>& keysInMenuOrder);

} // namespace quillet::app
