#include "settings/RecoveryOwnerLock.h"

#include "support/Log.h"

#include <QDir>
#include <QRandomGenerator>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::app {
namespace {

constexpr QChar markEnd = u'_';

QString lockPath(const QString& folder, const QString& mark) {
    return folder + QStringLiteral("/") + mark + QStringLiteral(".lock");
}

// The descriptor is not handed to programs this one starts: a child that
// outlived a crash would keep the lock.
int openLockFile(const QString& path, int flags) {
    return ::open(QFile::encodeName(path).constData(), flags | O_RDWR | O_CLOEXEC, 0600);
}

bool isMark(const QString& text) {
    return text.size() == 16 && std::ranges::all_of(text, [](QChar c) {
               return c.isDigit() || (c >= u'a' && c <= u'f');
           });
}

// True while a running copy holds the lock file at the path. The file of a
// copy that is gone is removed: with its lock held here, no one else uses it.
bool isHeldElsewhere(const QString& path) {
    const int fd = openLockFile(path, 0);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) {
        ::unlink(QFile::encodeName(path).constData());
    }
    ::close(fd);
    return held;
}

} // namespace

RecoveryOwnerLock::RecoveryOwnerLock(const QString& folder) : m_folder(folder) {
    take();
}

bool RecoveryOwnerLock::take() {
    if (m_fd >= 0) {
        return true;
    }
    const QString& folder = m_folder;
    if (folder.isEmpty()) {
        return false;
    }
    if (!QDir().mkpath(folder)) {
        Log::failed(Log::documents(), u"recovery lock", QStringLiteral("no folder ") + folder);
        return false;
    }
    // Another copy that finds the file before it is locked takes it for a
    // gone copy's and removes it: then this one starts again with a new mark.
    for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
        const QString mark =
            QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
        const QString path = lockPath(folder, mark);
        const int fd = openLockFile(path, O_CREAT | O_EXCL);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            m_fd = fd;
            m_mark = mark;
        } else {
            ::close(fd);
        }
    }
    if (m_fd < 0) {
        Log::failed(Log::documents(), u"recovery lock",
                    QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    clearLocksOfGoneCopies();
    return true;
}

void RecoveryOwnerLock::clearLocksOfGoneCopies() const {
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString mark = name.chopped(5);
        if (isMark(mark) && mark != m_mark) {
            isHeldElsewhere(lockPath(m_folder, mark));
        }
    }
}

RecoveryOwnerLock::~RecoveryOwnerLock() {
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(lockPath(m_folder, m_mark)).constData());
        ::close(m_fd);
    }
}

QString RecoveryOwnerLock::newID() const {
    return m_mark.isEmpty() ? QString()
                            : m_mark + markEnd + QUuid::createUuid().toString(QUuid::Id128);
}

QString RecoveryOwnerLock::markOf(const QString& id) {
    const qsizetype end = id.indexOf(markEnd);
    const QString mark = end < 0 ? QString() : id.left(end);
    return isMark(mark) ? mark : QString();
}

bool RecoveryOwnerLock::isHeldByAnotherCopy(const QString& id) const {
    const QString mark = markOf(id);
    if (mark.isEmpty() || mark == m_mark) {
        return false;
    }
    return isHeldElsewhere(lockPath(m_folder, mark));
}

} // namespace quillet::app
