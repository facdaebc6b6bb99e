/*
 * Hands out thumbnails from a byte-bounded cache and decodes the ones it lacks on a small thread
 * pool. A request builds a key from the file's current state; on a miss a worker decodes the file
 * and posts the result back through the event loop, where it is cached and announced. With
 * requests made on the loader's own thread, the cache and the pending table need no lock, but
 * results arrive only while that thread's event loop runs.
 */
#include "preview/PreviewImageLoader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <algorithm>

namespace quillet::app {

namespace {

// Failures still cost a little, so a flood of them cannot grow the cache
// without bound.
constexpr qint64 failureCost = 1024;

qsizetype costOf(const PreviewImageLoader::Result& result) {
    return qsizetype(std::max<qint64>(failureCost, result.image.sizeInBytes()));
}

// The cache always holds at least one image of the largest size, so every
// decoded image is kept at least until the next one arrives.
constexpr qint64 largestImageBytes =
    4LL * PreviewImageLoader::maxPixelSize * PreviewImageLoader::maxPixelSize;

} // namespace

PreviewImageLoader::PreviewImageLoader(qint64 byteLimit, QObject* parent)
    : QObject(parent), m_cache(qsizetype(std::max(byteLimit, largestImageBytes))) {
    m_pool.setMaxThreadCount(2);
}

PreviewImageLoader::~PreviewImageLoader() {
    // Workers post to this object, so they must finish before it goes; results still queued are
    // dropped with it.
    m_pool.waitForDone();
}

PreviewImageLoader& PreviewImageLoader::shared() {
    static PreviewImageLoader loader;
    return loader;
}

std::optional<QString> PreviewImageLoader::cacheKey(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    return QStringLiteral("%1\n%2\n%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

std::optional<PreviewImageLoader::Result> PreviewImageLoader::result(const QString& path) {
    const std::optional<QString> key = cacheKey(path);
    if (!key) {
        // This answer is not cached, so a file that appears later is decoded on the next call.
        return Result{Outcome::missing, {}};
    }
    if (const Result* cached = m_cache.object(*key)) {
        return *cached;
    }
    if (!m_pending.contains(*key)) {
        m_pending.insert(*key, true);
        ++m_decodeCount;
        QPointer<PreviewImageLoader> self(this);
        m_pool.start([self, key = *key, path] {
            Result decoded = thumbnail(path);
            QMetaObject::invokeMethod(
                self.data(),
                [self, key, path, decoded = std::move(decoded)]() mutable {
                    if (self) {
                        self->store(key, path, std::move(decoded));
                    }
                },
                Qt::QueuedConnection);
        });
    }
    return std::nullopt;
}

void PreviewImageLoader::store(const QString& key, const QString& path, Result result) {
    m_pending.remove(key);
    // The cost is taken before the move empties the image, and the entry is inserted before the
    // signal so that a slot calling result(path) can find it.
    const qsizetype cost = costOf(result);
    m_cache.insert(key, new Result(std::move(result)), cost);
    emit finished(path);
}

PreviewImageLoader::Result PreviewImageLoader::thumbnail(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return {Outcome::missing, {}};
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return {Outcome::unreadable, {}};
    }
    QSize size = reader.size();
    // For example, 4096 x 1024 is read as 2048 x 512. An invalid size means the format did not
    // tell it beforehand; the check after reading covers that case.
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize) {
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {Outcome::unreadable, {}};
    }
    if (std::max(image.width(), image.height()) > maxPixelSize) {
        image =
            image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {Outcome::loaded, std::move(image)};
}

} // namespace quillet::app
