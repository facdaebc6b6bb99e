#include "app/LaunchDocuments.h"
#include "settings/PreferencesStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::launchDocuments;
using quillet::app::PreferencesValues;
using quillet::app::UserDefaultsPreferencesStore;

class LaunchDocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void keepsTheFilesThatOpen_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("experimental");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("options, words and other kinds dropped")
            << QStringList{"quillet", "-v", "YES", "notes.md", "a.pdf"} << false
            << QStringList{"/home/u/notes.md"};
        QTest::newRow("program path alone") << QStringList{"/usr/bin/quillet.md"} << false
                                            << QStringList{};
        QTest::newRow("absolute paths and order kept")
            << QStringList{"quillet", "/w/b.TXT", "../a.markdown", "-psn_0_1", "./c.md"} << false
            << QStringList{"/w/b.TXT", "/home/a.markdown", "/home/u/c.md"};
        QTest::newRow("experimental kind without the setting")
            << QStringList{"quillet", "notes.mdx", "n.qmd"} << false << QStringList{};
        QTest::newRow("experimental kind with the setting")
            << QStringList{"quillet", "notes.mdx"} << true << QStringList{"/home/u/notes.mdx"};
    }
    void keepsTheFilesThatOpen() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, experimental);
        QFETCH(QStringList, opened);
        QStringList paths;
        for (const QUrl& url : launchDocuments(arguments, "/home/u", [&] { return experimental; })) {
            paths << url.toLocalFile();
        }
        QCOMPARE(paths, opened);
    }

    void asksForTheSettingAgainForEachArgument() {
        int reads = 0;
        launchDocuments({"quillet", "-x", "a.md", "b.mdx", "c.pdf"}, "/", [&] { return ++reads > 0; });
        QCOMPARE(reads, 3);
    }

    void readsTheStoredSettings() {
        QTemporaryDir dir;
        QSettings defaults(dir.filePath("settings.ini"), QSettings::IniFormat);
        QVERIFY(!quillet::app::storedExperimentalFormatsEnabled(defaults));
        PreferencesValues values;
        values.experimentalFormatsEnabled = true;
        values.nativeTabbing = true;
        UserDefaultsPreferencesStore(defaults).save(values);
        QVERIFY(quillet::app::storedExperimentalFormatsEnabled(defaults));
        QVERIFY(quillet::app::storedNativeTabbing(defaults));
        defaults.setValue(UserDefaultsPreferencesStore::key, QByteArray("{\"nativeTabbing\":1}"));
        QVERIFY(!quillet::app::storedNativeTabbing(defaults));
        QVERIFY(!quillet::app::storedExperimentalFormatsEnabled(defaults));
    }
};

QTEST_GUILESS_MAIN(LaunchDocumentsTest)
#include "launch_documents_test.moc"
