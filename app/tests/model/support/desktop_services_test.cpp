/*
 * Checks on a real temporary file that FileModeWritability judges a file by its permission bits
 * and can make a read-only one writable again.
 */
#include "support/DesktopServices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet::app;

class DesktopServicesTest : public QObject {
    Q_OBJECT
private slots:
    // By the owner's write bit, which holds even for a user the system
    // refuses nothing.
    void writabilityFollowsTheOwnersWriteBit() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FileModeWritability writability;
        // No write bit is left on, for owner or group, so the masked comparison at the end shows
        // that makeWritable turns on the owner's and leaves the group's off.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(writability.isReadOnly(path));
        QVERIFY(writability.makeWritable(QUrl::fromLocalFile(path)));
        QVERIFY(!writability.isReadOnly(path));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup),
                 QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
