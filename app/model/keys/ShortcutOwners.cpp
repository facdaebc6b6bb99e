/*
 * Walks the keys once, remembering those already taken. The result has one entry per input, empty
 * ones included, so callers can pair both lists by index.
 */
#include "keys/ShortcutOwners.h"

#include <QSet>

namespace quillet::app {

QList<QKeySequence> shortcutsInForce(const QList<QKeySequence>& keysInMenuOrder) {
    QList<QKeySequence> inForce;
    inForce.reserve(keysInMenuOrder.size());
    QSet<QKeySequence> taken;
    for (const QKeySequence& key : keysInMenuOrder) {
        const bool owns = !key.isEmpty() && !taken.contains(key);
        if (owns) {
            taken.insert(key);
        }
        inForce.append(owns ? key : QKeySequence());
    }
    return inForce;
}

} // namespace quillet::app
