/*
 * Checks how an image loader answers for good, missing, corrupt, edited and oversized files, using
 * real PNGs in temporary directories. A query either answers at once or comes back empty while
 * decoding runs, so the tests go through a helper that waits for the finished signal and asks
 * again. Each loader test builds its own loader, which keeps the cache and decode count from
 * carrying over between tests.
 */
#include "preview/PreviewImageLoader.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::PreviewImageLoader;
using Outcome = PreviewImageLoader::Outcome;

namespace {

QString writePng(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// The loader's answer once its decoding is in (a real thread: polled).
PreviewImageLoader::Result settled(PreviewImageLoader& loader, const QString& path) {
    // This query also sets off the decoding when no answer is ready, so it has to come before the
    // wait.
    if (auto now = loader.result(path)) {
        return *now;
    }
    QSignalSpy finished(&loader, &PreviewImageLoader::finished);
    if (!finished.wait(5000)) {
        // After five seconds without a signal, a default Result goes back to the caller instead of
        // the test hanging.
        return {};
    }
    return loader.result(path).value_or(PreviewImageLoader::Result{});
}

} // namespace

class PreviewImageLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void aPngLoadsOnceAndIsCached() {
        QTemporaryDir dir;
        const QString path = writePng(dir, "a.png", {30, 20}, Qt::red);
        PreviewImageLoader loader;
        QCOMPARE(loader.result(path).has_value(), false);
        const PreviewImageLoader::Result result = settled(loader, path);
        QCOMPARE(result.outcome, Outcome::loaded);
        QCOMPARE(result.image.size(), QSize(30, 20));
        QCOMPARE(result.image.pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(loader.result(path).has_value());
        // Three or more queries were made by now, one of them before decoding had finished, yet
        // only one decode may be counted.
        QCOMPARE(loader.decodeCount(), 1);
    }

    void failuresGiveTheirOutcome() {
        QTemporaryDir dir;
        const QString garbage = dir.filePath("bad.png");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not an image at all");
        file.close();
        PreviewImageLoader loader;
        // Dereferenced without waiting: a missing file must be answered on the first query.
        QCOMPARE(loader.result(dir.filePath("none.png"))->outcome, Outcome::missing);
        QCOMPARE(settled(loader, garbage).outcome, Outcome::unreadable);
    }

    void anEditedImageIsDecodedAfresh() {
        QTemporaryDir dir;
        const QString path = writePng(dir, "a.png", {10, 10}, Qt::red);
        PreviewImageLoader loader;
        QCOMPARE(settled(loader, path).image.pixelColor(0, 0), QColor(Qt::red));
        writePng(dir, "a.png", {10, 10}, Qt::blue);
        QFile edited(path);
        QVERIFY(edited.open(QIODevice::ReadWrite));
        // Both writes can fall within one timestamp tick, and the dimensions match, so the
        // modification time is pushed five seconds ahead to make the edit visible.
        QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                   QFileDevice::FileModificationTime));
        edited.close();
        const PreviewImageLoader::Result result = settled(loader, path);
        QCOMPARE(result.image.pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(loader.decodeCount(), 2);
    }

    void largeImagesAreBoundedToTheThumbnailSize() {
        QTemporaryDir dir;
        const QString path = writePng(dir, "wide.png", {4100, 100}, Qt::green);
        // Static and synchronous, so no loader or signal is involved.
        const PreviewImageLoader::Result result = PreviewImageLoader::thumbnail(path);
        QCOMPARE(result.outcome, Outcome::loaded);
        QCOMPARE(result.image.width(), PreviewImageLoader::maxPixelSize);
    }
};

QTEST_GUILESS_MAIN(PreviewImageLoaderTest)
#include "preview_image_loader_test.moc"
