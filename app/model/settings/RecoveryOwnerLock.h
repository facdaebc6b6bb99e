// Which running copy of the program a recovery buffer belongs to. Each copy
// takes a mark of its own and holds a lock on "<mark>.lock" in the buffers'
// folder while it runs; the system lets go of the lock when the copy ends,
// however it ends (a crash, a kill). The copy's buffer ids start with its
// mark and "_". A buffer whose mark's lock another copy still holds belongs
// to that copy: it is never offered as recovered, nor removed, elsewhere.
#pragma once

#include <QString>

namespace quillet::app {

class RecoveryOwnerLock {
public:
    // Takes a new mark and its lock in the folder (created when missing).
    // Without a folder or the lock (logged), there is no mark until take()
    // succeeds.
    explicit RecoveryOwnerLock(const QString& folder);
    // Lets go of the lock and removes its file.
    ~RecoveryOwnerLock();
    RecoveryOwnerLock(const RecoveryOwnerLock&) = delete;
    RecoveryOwnerLock& operator=(const RecoveryOwnerLock&) = delete;

    // Takes a mark and its lock unless it holds them; true once it does.
    // Taking it clears the lock files that copies which are gone left.
    bool take();
    // Empty without the lock.
    const QString& mark() const { return m_mark; }
    // A new buffer id of this copy: the mark, "_" and 32 hex digits; empty
    // without the lock.
    QString newID() const;
    // True when a copy other than this one wrote the buffer and still runs.
    // The lock file of a copy that is gone is removed on the way.
    bool isHeldByAnotherCopy(const QString& id) const;

    // The mark an id starts with, empty when it has none.
    static QString markOf(const QString& id);

private:
    void clearLocksOfGoneCopies() const;

    QString m_folder;
    QString m_mark;
    int m_fd = -1;
};

} // namespace quillet::app
