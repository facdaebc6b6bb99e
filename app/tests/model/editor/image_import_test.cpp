/*
 * Exercises the helpers that turn pasted or dropped images into files: cleaning names, finding a
 * free name, writing or copying, and reading clipboard data. Qt Test runs a slot once per row
 * added by the slot of the same name ending in _data; the other slots run once. Name rules are
 * checked on strings alone, disk behaviour inside a QTemporaryDir local to the test, and clipboard
 * input through a QMimeData built in memory. No state passes from one test to another, so their
 * order does not matter.
 */
#include "TestFiles.h"
#include "editor/ImageImport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet::app;

namespace {

// The blue pixel lies in the bottom row of a red image, so a result that is upside down or has red
// and blue swapped does not compare equal.
QImage sample() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixel(1, 1, qRgb(0, 0, 255));
    return image;
}

// The result of save() is not checked here. If Qt has no writer for the format, the array stays
// empty, which pastedImagesBecomePNG rejects before using it.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class ImageImportTest : public QObject {
    Q_OBJECT
private slots:
    void baseNames_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("base");
        QTest::newRow("spaces and digits") << "Screen Shot 2024.png"
                                           << "Screen Shot 2024";
        // Only the last dot starts the extension; an earlier one is ordinary punctuation and
        // becomes a dash.
        QTest::newRow("inner dot") << "my.photo.png"
                                   << "my-photo";
        // The three stars give a dash, trimming removes it, and the empty remainder falls back to
        // "image".
        QTest::newRow("punctuation only") << "***.png"
                                          << "image";
        // The space is kept and "(" becomes a dash, giving "Photo -1" plus a dash for ")"; that
        // last dash is then trimmed.
        QTest::newRow("run of punctuation is one dash, ends trimmed") << "Photo (1).jpg"
                                                                      << "Photo -1";
        QTest::newRow("no extension keeps the whole name") << "notes"
                                                           << "notes";
        QTest::newRow("dot file") << ".png"
                                  << "image";
        QTest::newRow("non-Latin letters and digits")
            << QString::fromUtf8("Фото 日本 ٣.png") << QString::fromUtf8("Фото 日本 ٣");
        // U+0301 is a mark, not a letter, so a test for letters and digits alone would lose the
        // accent.
        QTest::newRow("combining mark")
            << QString::fromUtf8("cafe\u0301.png") << QString::fromUtf8("cafe\u0301");
        // Both symbols take two UTF-16 units, so four units in a row must still give a single
        // dash.
        QTest::newRow("astral symbols are one run")
            << QString::fromUtf8("a\U0001F600\U0001F600b.png") << "a-b";
        QTest::newRow("tab and no-break space rejected")
            << QString::fromUtf8("a\tb\u00A0c.png") << "a-b-c";
        // Trimming affects the ends only: the underscore inside a_b stays.
        QTest::newRow("dashes, underscores and spaces trimmed") << "-_ a_b -_.png"
                                                                << "a_b";
    }
    void baseNames() {
        QFETCH(QString, fileName);
        QFETCH(QString, base);
        QCOMPARE(sanitizedImageBaseName(fileName), base);
    }

    void extensions_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extension");
        QTest::newRow("lower-cased") << "Photo 1.JPG"
                                     << "jpg";
        QTest::newRow("last one counts") << "a.tar.GIF"
                                         << "gif";
        QTest::newRow("non-Latin kept") << QString::fromUtf8("a.ÄB") << QString::fromUtf8("äb");
        QTest::newRow("none") << "notes"
                              << "png";
        QTest::newRow("empty") << "notes."
                               << "png";
        // Unlike in a base name, an unsuitable character is not replaced by a dash; the whole
        // extension gives way to png.
        QTest::newRow("hyphen") << "a.we-bp"
                                << "png";
        // The space is not trimmed, so it counts as an unsuitable character too.
        QTest::newRow("trailing space") << "a.jpg "
                                        << "png";
    }
    void extensions() {
        QFETCH(QString, fileName);
        QFETCH(QString, extension);
        QCOMPARE(sanitizedImageExtension(fileName), extension);
    }

    void folderNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("assets") << "assets"
                                << "assets";
        QTest::newRow("trimmed") << " \n images\t"
                                 << "images";
        QTest::newRow("empty") << ""
                               << "assets";
        QTest::newRow("spaces only") << "   "
                                     << "assets";
        QTest::newRow("dot") << "."
                             << "assets";
        // Trimming has to come before the check for dots, otherwise the padded name would pass and
        // lead to the parent directory.
        QTest::newRow("dot dot") << " .. "
                                 << "assets";
        // A separator would make a nested path, so the whole name is refused rather than cut or
        // repaired.
        QTest::newRow("slash") << "a/b"
                               << "assets";
        QTest::newRow("backslash") << "a\\b"
                                   << "assets";
        // The explicit length 3 keeps the NUL inside the string. Without it fromUtf16 would stop
        // at "a", an acceptable name.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << "assets";
    }
    void folderNames() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(sanitizedAssetsFolderName(name), folder);
    }

    void alphanumericTest() {
        QVERIFY(!containsNonAlphanumeric(u""));
        QVERIFY(!containsNonAlphanumeric(QString::fromUtf8("abc123日本ä")));
        QVERIFY(containsNonAlphanumeric(u"a-b"));
        // A space counts as non-alphanumeric here, although sanitizedImageBaseName keeps it.
        QVERIFY(containsNonAlphanumeric(u"a b"));
    }

    // The last character of an entry selects what is created: "/" a directory, "@" a link whose
    // target is missing, anything else a regular file.
    void freeNamesNeverReplaceAFile_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::newRow("no folder yet") << QStringList{} << "image.png";
        QTest::newRow("next after two") << QStringList{"image.png", "image-1.png"} << "image-2.png";
        // The search takes the lowest free number, not one above the highest: image.png is taken,
        // image-1.png is free, so image-2.png is irrelevant.
        QTest::newRow("first gap") << QStringList{"image.png", "image-2.png"} << "image-1.png";
        QTest::newRow("other names do not count")
            << QStringList{"image.jpg", "image-1", "photo.png"} << "image.png";
        QTest::newRow("a folder takes the name") << QStringList{"image.png/"} << "image-1.png";
        // QFile::exists() follows links and reports false for this one, so an existence check
        // alone would wrongly call the name free.
        QTest::newRow("a link to nothing takes the name")
            << QStringList{"image.png@"} << "image-1.png";
    }
    void freeNamesNeverReplaceAFile() {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString assets = dir.filePath("assets");
        for (const QString& entry : existing) {
            // Created inside the loop so that the row with no entries runs against a folder that
            // does not exist.
            QDir().mkpath(assets);
            const QString path =
                QDir(assets).filePath(entry.chopped(entry.endsWith('/') || entry.endsWith('@')));
            if (entry.endsWith('/')) {
                QVERIFY(QDir().mkdir(path));
            } else if (entry.endsWith('@')) {
                QVERIFY(QFile::link(dir.filePath("nowhere.png"), path));
            } else {
                writeFile(path, "old");
            }
        }
        QCOMPARE(availableImageFileName(assets, u"image", u"png"), name);
    }

    // Two folder levels, notes and assets, are missing before the first write.
    void writeCreatesTheFolder() {
        QTemporaryDir dir;
        const QString destination = dir.filePath("notes/assets/image.png");
        QVERIFY(writeCreatingFolder("png bytes", destination).has_value());
        QCOMPARE(readFile(destination), QByteArray("png bytes"));
        // The second content is shorter than the first, so leftover bytes from an overwrite
        // without truncation would show up.
        QVERIFY(writeCreatingFolder("new", destination).has_value());
        QCOMPARE(readFile(destination), QByteArray("new"));

        // A file where the folder should be: nothing is written.
        writeFile(dir.filePath("blocked"), "a file");
        const auto failed = writeCreatingFolder("x", dir.filePath("blocked/image.png"));
        QVERIFY(!failed.has_value());
        QVERIFY(failed.error().contains(dir.filePath("blocked")));
        QCOMPARE(readFile(dir.filePath("blocked")), QByteArray("a file"));
    }

    void copyReplacesTheDestination() {
        QTemporaryDir dir;
        const QString source = dir.filePath("Photo 1.JPG");
        const QString destination = dir.filePath("assets/Photo 1.jpg");
        writeFile(source, "photo");
        QVERIFY(copyReplacing(source, destination).has_value());
        QCOMPARE(readFile(destination), QByteArray("photo"));

        // The destination now exists, and QFile::copy() alone refuses to overwrite an existing
        // file.
        writeFile(source, "newer photo");
        QVERIFY(copyReplacing(source, destination).has_value());
        QCOMPARE(readFile(destination), QByteArray("newer photo"));

        // A failing copy leaves the destination removed, as far as it got.
        const auto failed = copyReplacing(dir.filePath("missing.png"), destination);
        QVERIFY(!failed.has_value());
        QVERIFY(!failed.error().isEmpty());
        // The file was there after the previous copy, so its absence shows that removal comes
        // before copying. A caller cannot count on the old contents after an error.
        QVERIFY(!QFile::exists(destination));
    }

    void pastedImagesBecomePNG_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("image");
        QTest::newRow("PNG") << "image/png" << encoded(sample(), "PNG") << true;
        QTest::newRow("TIFF") << "image/tiff" << encoded(sample(), "TIFF") << true;
        // The length is given because the literal contains a NUL. The data is labelled image/tiff
        // but cannot be decoded, so the declared type alone must not yield an image.
        QTest::newRow("broken TIFF") << "image/tiff" << QByteArray("II*\0garbage", 11) << false;
        QTest::newRow("text") << "text/plain" << QByteArray("hello") << false;
    }
    void pastedImagesBecomePNG() {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, image);
        QVERIFY(!bytes.isEmpty());
        QMimeData data;
        data.setData(format, bytes);
        const std::optional<QByteArray> png = pasteboardImagePNG(data);
        QCOMPARE(png.has_value(), image);
        if (png) {
            // QImage equality also depends on the pixel format, and the PNG reader may choose
            // another one, hence the conversion to the format of sample().
            QCOMPARE(QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32), sample());
        }
    }

    // Here the clipboard holds a QImage object instead of encoded bytes, so the PNG has to be
    // produced from the object.
    void anImageObjectBecomesPNG() {
        QMimeData data;
        data.setImageData(sample());
        const std::optional<QByteArray> png = pasteboardImagePNG(data);
        // QVERIFY returns from the test on failure, so the empty optional is not dereferenced
        // below.
        QVERIFY(png.has_value());
        QCOMPARE(QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32), sample());
    }

    // Selection goes by name: the extension matches in any case, pdf counts as an image, and the
    // order of the input is kept. The web address is left out despite ending in .png because it is
    // not a local file, and /w/png because it has no extension.
    void droppedImageFiles() {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/w/a.PNG"), QUrl::fromLocalFile("/w/notes.txt"),
                      QUrl("https://x.org/web.png"), QUrl::fromLocalFile("/w/scan.pdf"),
                      QUrl::fromLocalFile("/w/b.Jpeg"), QUrl::fromLocalFile("/w/png")});
        QCOMPARE(pasteboardFileURLs(data),
                 (QList<QUrl>{QUrl::fromLocalFile("/w/a.PNG"), QUrl::fromLocalFile("/w/scan.pdf"),
                              QUrl::fromLocalFile("/w/b.Jpeg")}));

        QMimeData textOnly;
        textOnly.setUrls({QUrl::fromLocalFile("/w/notes.txt")});
        QVERIFY(pasteboardFileURLs(textOnly).isEmpty());
        // Pins the size of the extension list, so adding or removing an entry must be matched
        // here.
        QCOMPARE(imageFileExtensions().size(), 11);
    }
};

// Supplies main(), which runs the private slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ImageImportTest)
#include "image_import_test.moc"
