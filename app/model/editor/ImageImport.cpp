/*
 * Finds names for pasted or dropped images, reads the images from clipboard or drop data, and puts
 * bytes or files on disk. The sanitizers yield a base and an extension, which
 * availableImageFileName joins and checks against the folder. It only finds a free name and
 * creates nothing, so the name holds just as long as nobody else takes it. Both writers create the
 * folder first and report a failure as text for the caller.
 */
#include "editor/ImageImport.h"

#include "support/PathExtension.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <algorithm>

namespace quillet::app {
namespace {

// Marks count too, so an accent stored as its own character after the letter survives.
bool isAlphanumeric(char32_t scalar) {
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

// Taken also by a symbolic link that points nowhere: writing through it would
// create a file wherever it points.
bool isTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Succeeds too when the folder is already there. A relative destination is resolved against the
// current directory.
std::expected<void, QString> createFolderOf(const QString& destination) {
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder)) {
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    return {};
}

// A null image, which is what failed decoding leaves, gives none, so callers can pass a decoder's
// result straight in.
std::optional<QByteArray> encodedAsPNG(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

} // namespace

// Entries must be lower case, since pasteboardFileURLs lowers an extension before looking it up.
const QSet<QString>& imageFileExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("bmp"),
        QStringLiteral("webp"), QStringLiteral("pdf")};
    return extensions;
}

QString sanitizedAssetsFolderName(QStringView name) {
    const QStringView trimmed = name.trimmed();
    // Tested after trimming, so " .. " is caught as well. A name with a separator is replaced
    // whole, not repaired.
    if (trimmed.isEmpty() || trimmed == u"." || trimmed == u".." || trimmed.contains(u'/') ||
        trimmed.contains(u'\\') || trimmed.contains(QChar(u'\0'))) {
        return QStringLiteral("assets");
    }
    return trimmed.toString();
}

QString sanitizedImageBaseName(QStringView fileName) {
    const qsizetype extensionLength = pathExtension(fileName).size();
    const bool hasExtension = lastPathComponent(fileName).contains(u'.');
    // The dot goes with the extension, hence the + 1: a three-letter extension costs four units. A
    // name without a dot must stay whole, or its last letter would be lost.
    const QStringView stem = hasExtension ? fileName.chopped(extensionLength + 1) : fileName;

    QString kept;
    bool inRejectedRun = false;
    // Goes by code point, so a letter outside the basic plane is judged once and not as two
    // surrogates. "a (1)" becomes "a -1-" here and "a -1" after the trimming below.
    for (const char32_t scalar : stem.toUcs4()) {
        if (isAlphanumeric(scalar) || scalar == U'-' || scalar == U'_' || scalar == U' ') {
            kept.append(QChar::fromUcs4(scalar));
            inRejectedRun = false;
        } else if (!inRejectedRun) {
            kept.append(u'-');
            inRejectedRun = true;
        }
    }
    const auto trimmable = [](QChar c) { return c == u'-' || c == u'_' || c.isSpace(); };
    qsizetype begin = 0;
    qsizetype end = kept.size();
    while (begin < end && trimmable(kept[begin])) {
        ++begin;
    }
    while (end > begin && trimmable(kept[end - 1])) {
        --end;
    }
    return begin == end ? QStringLiteral("image") : kept.sliced(begin, end - begin);
}

QString sanitizedImageExtension(QStringView fileName) {
    const QString extension = pathExtension(fileName).toString().toLower();
    // The test for empty is needed, because containsNonAlphanumeric finds nothing to object to in
    // an empty text.
    return !extension.isEmpty() && !containsNonAlphanumeric(extension) ? extension
                                                                       : QStringLiteral("png");
}

bool containsNonAlphanumeric(QStringView text) {
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return !isAlphanumeric(scalar); });
}

QString availableImageFileName(const QString& folder, QStringView base, QStringView extension) {
    const QDir dir(folder);
    // Both values go into one arg call, so a "%2" inside the base isn't taken for a placeholder.
    QString name = QStringLiteral("%1.%2").arg(base, extension);
    // With "a.png" and "a-1.png" taken, the result is "a-2.png". In a folder that doesn't exist
    // yet the plain name is free.
    for (qint64 k = 1; isTaken(dir.filePath(name)); ++k) {
        name = QStringLiteral("%1-%2.%3").arg(base, QString::number(k), extension);
    }
    return name;
}

std::expected<void, QString> writeCreatingFolder(const QByteArray& data,
                                                 const QString& destination) {
    if (auto created = createFolderOf(destination); !created) {
        return created;
    }
    // The data goes to a temporary file that commit() renames into place; on a short write or a
    // failed commit the old file stays as it was.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return std::unexpected(
            QStringLiteral("cannot write %1: %2").arg(destination, file.errorString()));
    }
    return {};
}

std::expected<void, QString> copyReplacing(const QString& source, const QString& destination) {
    if (auto created = createFolderOf(destination); !created) {
        return created;
    }
    // QFile::copy refuses to overwrite, so what is there has to go first. isTaken also sees a link
    // that points nowhere, and remove() deletes the link, not its target.
    if (QFile existing(destination); isTaken(destination) && !existing.remove()) {
        return std::unexpected(
            QStringLiteral("cannot remove %1: %2").arg(destination, existing.errorString()));
    }
    if (QFile file(source); !file.copy(destination)) {
        return std::unexpected(QStringLiteral("cannot copy %1 to %2: %3")
                                   .arg(source, destination, file.errorString()));
    }
    return {};
}

std::optional<QByteArray> pasteboardImagePNG(const QMimeData& data) {
    const QString png = QStringLiteral("image/png");
    const QString tiff = QStringLiteral("image/tiff");
    // PNG comes first because its bytes can be passed on without decoding and encoding again.
    if (data.hasFormat(png)) {
        return data.data(png);
    }
    if (data.hasFormat(tiff)) {
        // A TIFF that can't be decoded doesn't end the search; the general image below still gets
        // its turn.
        if (auto converted = encodedAsPNG(QImage::fromData(data.data(tiff), "TIFF"))) {
            return converted;
        }
    }
    // Clipboards here rarely carry TIFF: any image Qt can decode from them.
    if (data.hasImage()) {
        return encodedAsPNG(qvariant_cast<QImage>(data.imageData()));
    }
    return std::nullopt;
}

QList<QUrl> pasteboardFileURLs(const QMimeData& data) {
    QList<QUrl> images;
    for (const QUrl& url : data.urls()) {
        // Judged by the name alone: whether the file exists or really holds an image isn't
        // checked, and a URL offered twice is returned twice.
        if (url.isLocalFile() &&
            imageFileExtensions().contains(pathExtension(url.path()).toString().toLower())) {
            images.append(url);
        }
    }
    return images;
}

} // namespace quillet::app
