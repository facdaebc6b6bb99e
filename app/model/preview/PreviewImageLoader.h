// The images of the preview: local files decoded off the main thread as
// thumbnails of at most maxPixelSize pixels on their longest side, and kept
// in one cache bounded in bytes. Entries are keyed by the file's path, size
// and modification time, so an edited image is decoded afresh and the old
// entry ages out. Only local paths ever reach it: nothing is fetched from
// the network.
//
// Main thread only, apart from the decoding.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <optional>

namespace quillet::app {

class PreviewImageLoader : public QObject {
    Q_OBJECT
public:
    enum class Outcome { loaded, missing, unreadable };
    struct Result {
        Outcome outcome = Outcome::missing;
        QImage image;
    };

    static constexpr int maxPixelSize = 2048;
    static constexpr qint64 defaultByteLimit = 256LL * 1024 * 1024;

    explicit PreviewImageLoader(qint64 byteLimit = defaultByteLimit, QObject* parent = nullptr);
    ~PreviewImageLoader() override;

    // The loader every preview of the process shares.
    static PreviewImageLoader& shared();

    // The result for the file as it is now when it is known (a file that does
    // not exist is known to be missing); otherwise starts decoding it, once
    // per key, answers none and signals finished(path) when the result is in.
    std::optional<Result> result(const QString& path);
    // Decodes one file (any thread).
    static Result thumbnail(const QString& path);

    // How many decodings were started; for tests.
    int decodeCount() const { return m_decodeCount; }
    // Waits for the decodings in flight (tests and shutdown).
    bool waitForDone(int msecs = -1) { return m_pool.waitForDone(msecs); }

signals:
    void finished(const QString& path);

private:
    // path, size and modification time; none when the file does not exist.
    static std::optional<QString> cacheKey(const QString& path);
    void store(const QString& key, const QString& path, Result result);

    QCache<QString, Result> m_cache;
    QHash<QString, bool> m_pending;
    QThreadPool m_pool;
    int m_decodeCount = 0;
};

} // namespace quillet::app
