/*
 * Reads the file's mode, adds one bit and writes it back; either step failing is logged with the
 * system's reason and ends the call with false.
 */
#include "support/MakeWritable.h"

#include "support/Log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillet::app {
namespace {

// Reads errno, so call it right after the failed call, before anything else can overwrite it.
QString systemError(QStringView action, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(action, path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool makeWritable(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::stat(nativePath.constData(), &status) != 0) {
        Log::failed(Log::documents(), u"make writable",
                    systemError(u"cannot read the permissions of", path));
        return false;
    }
    // Only the owner-write bit is added: group and other keep what they had.
    const mode_t permissions = (status.st_mode & 07777) | S_IWUSR;
    // The mask strips the file type, which st_mode also holds: 0100444 becomes 0444, then 0644.
    if (::chmod(nativePath.constData(), permissions) != 0) {
        Log::failed(Log::documents(), u"make writable",
                    systemError(u"cannot change the permissions of", path));
        return false;
    }
    return true;
}

} // namespace quillet::app
