// Giving a read-only document back its owner's write permission.
#pragma once

#include <QUrl>

namespace quillet::app {

// Adds the owner-write bit to the file's mode (following a symbolic link)
// and changes nothing else, so 0444 becomes 0644 and 0400 becomes 0600.
// A failure is logged under documents as "make writable failed: ..." and
// answered false.
bool makeWritable(const QUrl& url);

} // namespace quillet::app
