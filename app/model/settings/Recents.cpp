/*
 * Keeps the list of recent files in memory and in the settings, turning URLs into local paths when
 * storing and back when loading. add and remove build a changed copy, hand it to setUrls, which
 * signals a difference, and then call save, which writes m_urls. setUrls alone stores nothing.
 */
#include "settings/Recents.h"

#include "support/Observable.h"

#include <QDir>
#include <QSettings>

namespace quillet::app {
namespace {

// Single and double dots folded, repeated separators dropped; symbolic links
// are left as they are.
QString standardizedPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

// Compares the entries' paths as they are, so the caller passes a path already cleaned.
void removePath(QList<QUrl>& urls, const QString& path) {
    urls.removeIf([&path](const QUrl& entry) { return entry.toLocalFile() == path; });
}

} // namespace

Recents::Recents(QSettings& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_urls(load(defaults)) {}

QList<QUrl> Recents::load(QSettings& defaults) {
    const QVariant stored = defaults.value(key);
    QStringList paths;
    switch (stored.typeId()) {
    case QMetaType::QStringList:
        paths = stored.toStringList();
        break;
    case QMetaType::QString:
        // The settings file writes a list of one string as that string.
        paths = {stored.toString()};
        break;
    case QMetaType::QVariantList:
        for (const QVariant& entry : stored.toList()) {
            // One entry that is not a string voids the list, including the paths gathered so far.
            if (entry.typeId() != QMetaType::QString) {
                return {};
            }
            paths.append(entry.toString());
        }
        break;
    default:
        return {};
    }
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

void Recents::setUrls(QList<QUrl> urls) {
    assignIfChanged(m_urls, std::move(urls), this, &Recents::urlsChanged);
}

void Recents::add(const QUrl& url) {
    const QString path = standardizedPath(url);
    QList<QUrl> next = m_urls;
    // Removing before prepending keeps a reopened file from appearing twice: a list of 20 stays at
    // 20, while a new file makes 21 and the last is cut.
    removePath(next, path);
    next.prepend(QUrl::fromLocalFile(path));
    if (next.size() > limit) {
        next.resize(limit);
    }
    setUrls(std::move(next));
    save();
}

void Recents::remove(const QUrl& url) {
    QList<QUrl> next = m_urls;
    removePath(next, standardizedPath(url));
    setUrls(std::move(next));
    save();
}

void Recents::save() {
    QStringList paths;
    paths.reserve(m_urls.size());
    for (const QUrl& url : m_urls) {
        paths.append(url.toLocalFile());
    }
    m_defaults.setValue(key, paths);
}

} // namespace quillet::app
