/*
 * Follows a launch from its arguments to the documents it opens. parseCommandLine turns the
 * arguments into an answer, file URLs and at most one folder, reply turns that into output text
 * and an exit status, and supportedDocuments drops files of kinds that cannot be opened. A last
 * test reads two preferences straight from QSettings. The parsing rows share one temporary folder
 * that is filled once, before the first test.
 */
#include "app/LaunchDocuments.h"
#include "settings/PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::CommandLine;
using quillet::app::parseCommandLine;
using quillet::app::PreferencesValues;
using quillet::app::supportedDocuments;
using quillet::app::UserDefaultsPreferencesStore;

// Lets the enum be a column type in the test table.
Q_DECLARE_METATYPE(CommandLine::Answer)

class LaunchDocumentsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this once, ahead of the other tests. gone.md and b.txt are not created, yet
    // their rows expect them among the files: a path need not exist to be kept.
    void initTestCase() {
        QVERIFY(QDir(m_dir.path()).mkdir("notes"));
        QFile file(m_dir.filePath("a.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With a file of this name present, the "--help" row shows that the option wins over the
        // file, and the "--" row shows how to reach the file.
        QFile named(m_dir.filePath("--help"));
        QVERIFY(named.open(QIODevice::WriteOnly));
    }

    // Paths are relative to the test's folder; "@" stands for it in the
    // expected files and folder.
    void readsTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Answer>("answer");
        QTest::addColumn<QString>("unknownOption");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("folder");
        using A = CommandLine::Answer;
        QTest::newRow("nothing") << QStringList{} << A::none << "" << QStringList{} << "";
        // The first option decides: the later "--bogus" is not reported. The file named before the
        // option is kept.
        QTest::newRow("--help") << QStringList{"a.md", "--help", "--bogus"} << A::help << ""
                                << QStringList{"@/a.md"} << "";
        QTest::newRow("-h") << QStringList{"-h"} << A::help << "" << QStringList{} << "";
        QTest::newRow("--version")
            << QStringList{"--version", "-h"} << A::version << "" << QStringList{} << "";
        // The other way round, an unknown option that comes first beats a later "--help".
        QTest::newRow("--bogus") << QStringList{"--bogus", "--help"} << A::unknownOption
                                 << "--bogus" << QStringList{} << "";
        // A single dash does not mean standard input here; it is refused like any unknown option.
        QTest::newRow("a lone dash")
            << QStringList{"-"} << A::unknownOption << "-" << QStringList{} << "";
        QTest::newRow("a file") << QStringList{"a.md"} << A::none << "" << QStringList{"@/a.md"}
                                << "";
        QTest::newRow("a folder, its path cleaned")
            << QStringList{"./notes/"} << A::none << "" << QStringList{} << "@/notes";
        // "." sets the folder first and "notes" then replaces it. "x/../a.md" is cleaned to a.md
        // although no folder x exists, and the files keep their order.
        QTest::newRow("the last folder and every file, in order")
            << QStringList{".", "x/../a.md", "notes", "b.txt"} << A::none << ""
            << QStringList{"@/a.md", "@/b.txt"} << "@/notes";
        QTest::newRow("a missing file")
            << QStringList{"gone.md"} << A::none << "" << QStringList{"@/gone.md"} << "";
        // Only the first "--" ends the options. What follows is taken as paths, so the second "--"
        // is a file name.
        QTest::newRow("-- then a file named like an option")
            << QStringList{"--", "--help", "--"} << A::none << "" << QStringList{"@/--help", "@/--"}
            << "";
    }
    void readsTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Answer, answer);
        QFETCH(QString, unknownOption);
        QFETCH(QStringList, files);
        QFETCH(QString, folder);
        // The first argument is the program's own path and must not turn up among the files.
        // Relative paths are resolved against the folder passed second.
        const CommandLine command =
            parseCommandLine(QStringList{"/usr/bin/quillet"} + arguments, m_dir.path());
        QCOMPARE(command.answer, answer);
        QCOMPARE(command.unknownOption, unknownOption);
        QStringList paths;
        for (const QUrl& url : command.files) {
            // The temporary folder has a different name on each run, so it is swapped for "@"
            // before comparing.
            paths << url.toLocalFile().replace(m_dir.path(), "@");
        }
        QCOMPARE(paths, files);
        // A command without a folder compares as the empty string, which is what the rows without
        // one hold.
        QCOMPARE(command.folder ? command.folder->toLocalFile().replace(m_dir.path(), "@") : "",
                 folder);
    }

    void repliesWithoutAWindow() {
        const auto replyTo = [](const QStringList& arguments) {
            // reply has no using declaration above; it is found through the namespace of its
            // CommandLine argument.
            return reply(parseCommandLine(arguments, "/"), "1.2.3");
        };
        const auto help = replyTo({"quillet", "--help"});
        QVERIFY(help.standardOutput.startsWith("Usage: quillet [OPTION]... [FILE | FOLDER]...\n"));
        QVERIFY(help.standardError.isEmpty());
        QCOMPARE(help.status, 0);

        const auto version = replyTo({"quillet", "--version"});
        QCOMPARE(version.standardOutput, "Quillet 1.2.3\n");
        QCOMPARE(version.status, 0);

        const auto unknown = replyTo({"quillet", "--bogus"});
        QVERIFY(unknown.standardOutput.isEmpty());
        // The complaint goes to standard error, followed by the whole usage text, and standard
        // output stays empty so that a pipe receives nothing.
        QCOMPARE(unknown.standardError,
                 "quillet: unknown option '--bogus'\n" + help.standardOutput);
        QCOMPARE(unknown.status, 2);

        // An ordinary launch has nothing to print, and status 0 goes with it.
        const auto run = replyTo({"quillet", "a.md"});
        QVERIFY(run.standardOutput.isEmpty() && run.standardError.isEmpty());
        QCOMPARE(run.status, 0);
    }

    void keepsTheFilesThatOpen_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("experimental");
        QTest::addColumn<QStringList>("opened");
        // The extension is matched in any letter case, so b.TXT stays while a.pdf goes.
        QTest::newRow("other kinds dropped, order kept")
            << QStringList{"/w/notes.md", "/w/a.pdf", "/w/b.TXT", "/w/c.markdown"} << false
            << QStringList{"/w/notes.md", "/w/b.TXT", "/w/c.markdown"};
        QTest::newRow("experimental kind without the setting")
            << QStringList{"/w/notes.mdx", "/w/n.qmd"} << false << QStringList{};
        QTest::newRow("experimental kind with the setting")
            << QStringList{"/w/notes.mdx"} << true << QStringList{"/w/notes.mdx"};
    }
    void keepsTheFilesThatOpen() {
        QFETCH(QStringList, files);
        QFETCH(bool, experimental);
        QFETCH(QStringList, opened);
        QList<QUrl> urls;
        for (const QString& file : files) {
            urls << QUrl::fromLocalFile(file);
        }
        QStringList paths;
        // The setting is handed over as a function and not as a value, so it is read while the
        // files are being filtered.
        for (const QUrl& url : supportedDocuments(urls, [&] { return experimental; })) {
            paths << url.toLocalFile();
        }
        QCOMPARE(paths, opened);
    }

    void asksForTheSettingAgainForEachFile() {
        int reads = 0;
        // The function counts its calls and returns true each time. Three files give three reads,
        // even for a.md and c.pdf, whose result does not depend on the setting.
        supportedDocuments({QUrl::fromLocalFile("/a.md"), QUrl::fromLocalFile("/b.mdx"),
                            QUrl::fromLocalFile("/c.pdf")},
                           [&] { return ++reads > 0; });
        QCOMPARE(reads, 3);
    }

    void readsTheStoredSettings() {
        QTemporaryDir dir;
        // An ini file in a temporary folder keeps the user's own settings out of the test.
        QSettings defaults(dir.filePath("settings.ini"), QSettings::IniFormat);
        // With nothing stored yet, the setting reads as off.
        QVERIFY(!quillet::app::storedExperimentalFormatsEnabled(defaults));
        PreferencesValues values;
        values.experimentalFormatsEnabled = true;
        values.nativeTabbing = true;
        UserDefaultsPreferencesStore(defaults).save(values);
        QVERIFY(quillet::app::storedExperimentalFormatsEnabled(defaults));
        QVERIFY(quillet::app::storedNativeTabbing(defaults));
        // All preferences sit under this one key as JSON, so this replaces both values saved
        // above. The number 1 is not accepted as true, and a setting missing from the object reads
        // as off.
        defaults.setValue(UserDefaultsPreferencesStore::key, QByteArray("{\"nativeTabbing\":1}"));
        QVERIFY(!quillet::app::storedNativeTabbing(defaults));
        QVERIFY(!quillet::app::storedExperimentalFormatsEnabled(defaults));
    }
};

QTEST_GUILESS_MAIN(LaunchDocumentsTest)
#include "launch_documents_test.moc"
