/*
 * Carries out the desktop interfaces with Qt's desktop and clipboard calls and the owner-write bit
 * of a file's mode.
 */
#include "support/DesktopServices.h"

#include "support/MakeWritable.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace quillet::app {

void SystemFileRevealer::reveal(const QUrl& file) {
    // absolutePath drops the file name: /a/b.md opens /a.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

bool FileModeWritability::isReadOnly(const QString& path) const {
    return !QFile::permissions(path).testFlag(QFileDevice::WriteOwner);
}

bool FileModeWritability::makeWritable(const QUrl& file) {
    // Qualified, since the bare name would find this member, not the free function.
    return app::makeWritable(file);
}

} // namespace quillet::app
