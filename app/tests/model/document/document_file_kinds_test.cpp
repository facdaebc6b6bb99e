/*
 * Checks which files the app accepts as documents, how an extension maps to a file kind, and how a
 * read-only file is made writable. Support depends on the extension and on the experimental
 * setting, while the kind depends on the extension alone. The permission tests work on real files
 * in a temporary folder and capture the log, since success has to be silent and failure has to
 * leave one critical line.
 */
#include "LogCapture.h"
#include "document/DocumentFileKinds.h"
#include "support/MakeWritable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace quillet::app;

class DocumentFileKindsTest : public QObject {
    Q_OBJECT
private slots:
    void decidesSupportByTheLastExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("experimental");

        // Case is ignored and the text after the last dot decides, so "a.tar.md" counts as md. A
        // name that is nothing but ".md" counts too.
        for (const char* name : {"README.MD", "notes.Markdown", "log.TXT", "a.mdown", "a.mkd",
                                 "a.mkdn", "a.tar.md", ".md"}) {
            QTest::newRow(name) << QStringLiteral("/w/%1").arg(name) << true << true;
        }
        // These pass only with the second argument of isSupportedDocument set to true.
        for (const char* name : {"paper.mdx", "report.qmd", "REPORT.QMD"}) {
            QTest::newRow(name) << QStringLiteral("/w/%1").arg(name) << false << true;
        }
        // "md" has no dot and "a." has nothing after it, so neither has a usable extension;
        // "a.md.bak" ends in bak.
        for (const char* name : {"README", "data.json", "a.md.bak", "a.", "md"}) {
            QTest::newRow(name) << QStringLiteral("/w/%1").arg(name) << false << false;
        }
        // The dot in the folder name must not be taken for the file's extension.
        QTest::newRow("dotted folder, plain file") << "/w/notes.md/README" << false << false;
    }
    void decidesSupportByTheLastExtension() {
        QFETCH(QString, path);
        QFETCH(bool, plain);
        QFETCH(bool, experimental);
        QCOMPARE(isSupportedDocument(QUrl::fromLocalFile(path), false), plain);
        QCOMPARE(isSupportedDocument(QUrl::fromLocalFile(path), true), experimental);
    }

    void kindsIgnoreTheSetting_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<DocumentFileKind>("kind");
        QTest::newRow("MD") << "MD" << DocumentFileKind::markdown;
        QTest::newRow("mkdn") << "mkdn" << DocumentFileKind::markdown;
        QTest::newRow("txt") << "txt" << DocumentFileKind::plainText;
        QTest::newRow("QMD") << "QMD" << DocumentFileKind::experimental;
        QTest::newRow("mdx") << "mdx" << DocumentFileKind::experimental;
        // An unknown extension gets the plain text kind although isSupportedDocument refuses
        // "data.json", so a kind does not show that a file is supported.
        QTest::newRow("json") << "json" << DocumentFileKind::plainText;
        QTest::newRow("empty") << "" << DocumentFileKind::plainText;
    }
    void kindsIgnoreTheSetting() {
        QFETCH(QString, extension);
        QFETCH(DocumentFileKind, kind);
        QCOMPARE(documentFileKind(extension), kind);
    }

    void listsAndFiltersInAscendingOrder() {
        QCOMPARE(allowedExtensions(false),
                 (QStringList{"markdown", "md", "mdown", "mkd", "mkdn", "txt"}));
        QCOMPARE(allowedExtensions(true),
                 (QStringList{"markdown", "md", "mdown", "mdx", "mkd", "mkdn", "qmd", "txt"}));
        QCOMPARE(
            allowedNameFilters(false),
            QStringList{"Markdown and plain text (*.markdown *.md *.mdown *.mkd *.mkdn *.txt)"});
        QCOMPARE(allowedNameFilters(true),
                 QStringList{"Markdown and plain text (*.markdown *.md *.mdown *.mdx *.mkd *.mkdn "
                             "*.qmd *.txt)"});
    }

    // The expected mode is the old one with 0200 added: 0444 becomes 0644, and 0000 becomes 0200,
    // which still gives no read permission.
    void makeWritableAddsOnlyTheOwnerWriteBit_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("0444") << 0444 << 0644;
        QTest::newRow("0400") << 0400 << 0600;
        QTest::newRow("0000") << 0000 << 0200;
        QTest::newRow("0555") << 0555 << 0755;
        QTest::newRow("0640 already writable") << 0640 << 0640;
        QTest::newRow("0466 group and other kept") << 0466 << 0666;
    }
    void makeWritableAddsOnlyTheOwnerWriteBit() {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.md");
        QFile(path).open(QIODevice::WriteOnly);
        // chmod sets the exact mode, whereas the mode of a newly created file depends on the
        // umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), before), 0);
        LogCapture log;

        QVERIFY(makeWritable(QUrl::fromLocalFile(path)));

        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits from st_mode and keeps the permission bits with
        // setuid, setgid and sticky.
        QCOMPARE(int(status.st_mode & 07777), after);
        QVERIFY(log.lines().isEmpty());
    }

    void makeWritableLogsAMissingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("gone.md");
        LogCapture log;

        QVERIFY(!makeWritable(QUrl::fromLocalFile(path)));

        QCOMPARE(log.lines().size(), 1);
        const LogCapture::Line line = log.lines().first();
        QCOMPARE(line.category, QStringLiteral("com.quillet.Quillet.documents"));
        QCOMPARE(line.type, QtCriticalMsg);
        // Only the prefix and the path are fixed; the rest of the message may vary.
        QVERIFY2(line.message.startsWith("make writable failed: ") && line.message.contains(path),
                 qPrintable(line.message));
    }
};

QTEST_GUILESS_MAIN(DocumentFileKindsTest)
#include "document_file_kinds_test.moc"
