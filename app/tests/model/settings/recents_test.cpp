/*
 * Drives Recents, a list of file URLs kept in a QSettings value, through loading, adding,
 * removing, replacing and reopening. Tests that need a stored list write it under Recents::key
 * before building the object, because the object then works from its own copy. Outcomes are judged
 * by the URLs it returns, the number of urlsChanged signals and the value left in the settings.
 */
#include "settings/Recents.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quillet::app;

namespace {

// The URL keeps dot segments and doubled slashes as given, so the cleaning that the add and remove
// tests expect has to happen inside Recents.
QUrl file(const QString& path) {
    return QUrl::fromLocalFile(path);
}

QStringList paths(const QList<QUrl>& urls) {
    QStringList result;
    for (const QUrl& url : urls) {
        result.append(url.toLocalFile());
    }
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after.
class RecentsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, so each starts with an empty settings file. The
    // folder comes first because the settings path lies in it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings =
            std::make_unique<QSettings>(m_dir->filePath("settings.ini"), QSettings::IniFormat);
    }

    void loadsTheStoredArrayAsItIs_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList many = [] {
            QStringList list;
            for (int i = 0; i < 25; ++i) {
                list.append(QStringLiteral("/n/%1.md").arg(i));
            }
            return list;
        }();

        // An invalid QVariant stands for an absent key: the test then writes nothing.
        QTest::newRow("nothing stored") << QVariant() << QStringList{};
        QTest::newRow("in order, duplicates and dot segments kept")
            << QVariant(QStringList{"/b.md", "/a/../c.md", "/b.md"})
            << QStringList{"/b.md", "/a/../c.md", "/b.md"};
        // Loading does not trim: all 25 entries come back, though an addition would cut them to
        // 20.
        QTest::newRow("more than the limit") << QVariant(many) << many;
        // The settings file reads a one-entry list back as a plain string.
        QTest::newRow("one entry as a string")
            << QVariant(QStringLiteral("/a.md")) << QStringList{"/a.md"};
        QTest::newRow("list of strings")
            << QVariant(QVariantList{"/a.md", "/b.md"}) << QStringList{"/a.md", "/b.md"};
        // One entry of the wrong type voids the whole list; "/a.md" is not salvaged.
        QTest::newRow("list holding a number")
            << QVariant(QVariantList{"/a.md", 3}) << QStringList{};
        QTest::newRow("number") << QVariant(7) << QStringList{};
        // QVariant could convert these bytes to a string, yet the result is empty: the stored type
        // decides, not whether it converts.
        QTest::newRow("data") << QVariant(QByteArray("/a.md")) << QStringList{};
        QTest::newRow("map") << QVariant(QVariantMap{{"a", "/a.md"}}) << QStringList{};
    }
    void loadsTheStoredArrayAsItIs() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        if (stored.isValid()) {
            m_settings->setValue(Recents::key, stored);
        }
        QCOMPARE(paths(Recents(*m_settings).urls()), expected);
    }

    void addPutsTheCleanedPathInFrontOnce_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("after");

        // Cleaning gives "/a/c.md", already in front, so this row also covers the case without a
        // signal.
        QTest::newRow("dot segments folded")
            << QStringList{"/a/c.md"} << "/a/b/../c.md" << QStringList{"/a/c.md"};
        QTest::newRow("redundant separators and single dots")
            << QStringList{} << "/a//./c.md" << QStringList{"/a/c.md"};
        QTest::newRow("third moves to the front")
            << QStringList{"/1.md", "/2.md", "/3.md", "/4.md"} << "/3.md"
            << QStringList{"/3.md", "/1.md", "/2.md", "/4.md"};
        // Both copies of "/d.md" go and one returns in front, so four entries become three.
        QTest::newRow("stored duplicates merge")
            << QStringList{"/x.md", "/d.md", "/y.md", "/d.md"} << "/d.md"
            << QStringList{"/d.md", "/x.md", "/y.md"};
        // Only the added path is cleaned. The stored "/a/../c.md" is compared as it stands, so it
        // does not match "/c.md" and stays.
        QTest::newRow("an entry stored uncleaned is another path")
            << QStringList{"/a/../c.md"} << "/c.md" << QStringList{"/c.md", "/a/../c.md"};
    }
    void addPutsTheCleanedPathInFrontOnce() {
        QFETCH(QStringList, before);
        QFETCH(QString, added);
        QFETCH(QStringList, after);
        m_settings->setValue(Recents::key, before);
        Recents recents(*m_settings);
        // Attached just before the addition, so only signals from add are counted.
        QSignalSpy changed(&recents, &Recents::urlsChanged);

        recents.add(file(added));

        QCOMPARE(paths(recents.urls()), after);
        // Observers hear of a real change only, once.
        QCOMPARE(changed.count(), before == after ? 0 : 1);
        QCOMPARE(m_settings->value(Recents::key).toStringList(), after);
    }

    void addKeepsTheTwentyNewest() {
        Recents recents(*m_settings);
        // Makes 21 additions, 0 to 20, one over the limit, so "/n/0.md" drops off the end.
        for (int i = 0; i <= 20; ++i) {
            recents.add(file(QStringLiteral("/n/%1.md").arg(i)));
        }
        QCOMPARE(recents.urls().size(), 20);
        QCOMPARE(recents.urls().first(), file("/n/20.md"));
        QCOMPARE(recents.urls().last(), file("/n/1.md"));

        // A longer stored list is cut by the next addition.
        QStringList stored;
        for (int i = 0; i < 25; ++i) {
            stored.append(QStringLiteral("/s/%1.md").arg(i));
        }
        m_settings->setValue(Recents::key, stored);
        Recents loaded(*m_settings);
        loaded.add(file("/new.md"));
        QCOMPARE(loaded.urls().size(), 20);
        // The new entry plus "/s/0.md" to "/s/18.md" makes 20; the last six stored entries are
        // dropped.
        QCOMPARE(loaded.urls().last(), file("/s/18.md"));
    }

    void removeForgetsEveryMatchAndAlwaysWrites() {
        m_settings->setValue(Recents::key, QStringList{"/a.md", "/b.md", "/a.md"});
        Recents recents(*m_settings);
        QSignalSpy changed(&recents, &Recents::urlsChanged);

        // The argument is cleaned to "/a.md" before matching; both copies go with a single signal.
        recents.remove(file("/x/../a.md"));
        QCOMPARE(paths(recents.urls()), (QStringList{"/b.md"}));
        QCOMPARE(changed.count(), 1);

        // Nothing to remove: the list stays, unseen by observers, and is written again.
        m_settings->setValue(Recents::key, QStringLiteral("overwritten"));
        recents.remove(file("/missing.md"));
        QCOMPARE(paths(recents.urls()), (QStringList{"/b.md"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_settings->value(Recents::key).toStringList(), (QStringList{"/b.md"}));
    }

    void anEqualListIsNoChange() {
        Recents recents(*m_settings);
        recents.add(file("/a.md"));
        QSignalSpy changed(&recents, &Recents::urlsChanged);
        recents.setUrls({file("/a.md")});
        QCOMPARE(changed.count(), 0);
        // Emptying a list that held an entry is a real change, so the count goes from 0 to 1.
        recents.setUrls({});
        QCOMPARE(changed.count(), 1);
    }

    void survivesARestartThroughTheSettingsFile() {
        {
            Recents recents(*m_settings);
            // The INI format separates list entries with commas, so this name checks that one
            // containing a comma comes back whole.
            recents.add(file("/only, one.md"));
            recents.add(file("/first.md"));
            // Destroying the QSettings writes pending changes to the file before another object
            // opens the same path.
            m_settings.reset();
        }
        QSettings fresh(m_dir->filePath("settings.ini"), QSettings::IniFormat);
        QCOMPARE(paths(Recents(fresh).urls()), (QStringList{"/first.md", "/only, one.md"}));
    }

private:
    // Declared before m_settings so that it is destroyed after it: the settings can still write
    // their file while the folder exists.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
};

QTEST_GUILESS_MAIN(RecentsTest)
#include "recents_test.moc"
