// Files behind pasted and dropped images: safe names for the images and their
// folder beside the document, a free name that never replaces an existing
// file, writing and copying that create the folder, and reading images and
// image files from clipboard or drop data.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <expected>
#include <optional>

class QMimeData;

namespace quillet::app {

// Lower-case extensions of the files that count as images (PDF among them).
const QSet<QString>& imageFileExtensions();

// The name trimmed of white space; "assets" when that is empty, "." or "..",
// or holds "/", "\" or NUL.
QString sanitizedAssetsFolderName(QStringView name);
// The name without its extension, keeping letters, marks, digits (of any
// script), "-", "_" and spaces; each run of other characters becomes one
// "-"; trimmed of "-", "_" and white space; "image" when nothing is left.
QString sanitizedImageBaseName(QStringView fileName);
// The name's extension in lower case when it is made of letters, marks and
// digits only; "png" otherwise (no extension included).
QString sanitizedImageExtension(QStringView fileName);
// Whether any character is not a letter, mark or digit of any script.
bool containsNonAlphanumeric(QStringView text);

// "base.ext" when no file, folder or link of that name is in `folder`,
// otherwise the first free one of "base-1.ext", "base-2.ext", ...
QString availableImageFileName(const QString& folder, QStringView base, QStringView extension);

// Each creates the destination's folder with its missing parents first. On a
// failure the error's description comes back and what was done before stays
// done (a created folder; a replaced file removed before a failed copy).
// Writes atomically: a reader sees the old file or the whole new one.
std::expected<void, QString> writeCreatingFolder(const QByteArray& data,
                                                 const QString& destination);
// Replaces whatever is at the destination with a copy of the source.
std::expected<void, QString> copyReplacing(const QString& source, const QString& destination);

// The offered PNG data as it is; otherwise an offered TIFF or other image
// that decodes, encoded as PNG; otherwise none.
std::optional<QByteArray> pasteboardImagePNG(const QMimeData& data);
// The offered local files whose extension (any case) is an image's, in order.
QList<QUrl> pasteboardFileURLs(const QMimeData& data);

} // namespace quillet::app
