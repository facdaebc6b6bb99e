/*
 * Checks the window layout that is kept between runs: three splitter ratios and a sidebar flag,
 * held in QSettings as JSON bytes under a key ending in the window's name. Loading parses the
 * bytes and normalizes the ratios, with defaults as the fallback; saving normalizes before it
 * writes. The settings tests work on an ini file in a temporary directory, away from the user's
 * own settings. The size of a first window is a separate calculation that reads no settings.
 */
#include "settings/WindowStateStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet::app;
using Ratios = QList<double>;

namespace quillet::app {
// Makes a failed comparison of two layouts print their JSON.
char* toString(const WindowLayoutState& state) {
    return QTest::toString(QString::fromUtf8(state.toJson()));
}
} // namespace quillet::app

class WindowStateStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each ratio is divided by the sum: {1, 1, 2} adds up to 4 and becomes {0.25, 0.25, 0.5}.
    // Anything but three entries with a positive, finite sum gives the defaults.
    void normalizes_data() {
        QTest::addColumn<Ratios>("ratios");
        QTest::addColumn<Ratios>("expected");
        const Ratios defaults{0.2, 0.4, 0.4};
        QTest::newRow("scaled to sum 1") << Ratios{1, 1, 2} << Ratios{0.25, 0.25, 0.5};
        QTest::newRow("already normal") << Ratios{0.5, 0.25, 0.25} << Ratios{0.5, 0.25, 0.25};
        // The sum decides, not the single entries: -1 + 1 + 2 is 2, so the negative share passes
        // through as -0.5.
        QTest::newRow("negative entry, positive sum") << Ratios{-1, 1, 2} << Ratios{-0.5, 0.5, 1};
        QTest::newRow("zero sum") << Ratios{0, 0, 0} << defaults;
        QTest::newRow("negative sum") << Ratios{-1, -1, 1} << defaults;
        QTest::newRow("two entries") << Ratios{0.5, 0.5} << defaults;
        QTest::newRow("four entries") << Ratios{1, 1, 1, 1} << defaults;
        QTest::newRow("none") << Ratios{} << defaults;
        // Each entry is finite, but the sum is beyond the range of a double. Dividing by infinity
        // would turn the ratios into zeros.
        QTest::newRow("infinite sum") << Ratios{1e308, 1e308, 1} << defaults;
    }
    void normalizes() {
        QFETCH(Ratios, ratios);
        QFETCH(Ratios, expected);
        // Run with both flag values, because the flag must survive even where the ratios are
        // replaced.
        for (bool visible : {true, false}) {
            const WindowLayoutState normal = WindowLayoutState{ratios, visible}.normalized();
            QCOMPARE(normal.splitRatio, expected);
            QCOMPARE(normal.sidebarVisible, visible);
        }
    }

    // There are two kinds of fallback. Number lists that cannot be normalized are replaced while
    // the flag is kept; a missing or wrongly typed member discards both, so a good flag or good
    // ratios are lost with it.
    void loadsNormalizedOrTheDefault_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<WindowLayoutState>("expected");
        const WindowLayoutState defaults;
        const auto data = [](const char* json) { return QVariant(QByteArray(json)); };

        QTest::newRow("nothing stored") << QVariant() << defaults;
        QTest::newRow("scaled") << data(R"({"splitRatio":[1,1,2],"sidebarVisible":false})")
                                << WindowLayoutState{{0.25, 0.25, 0.5}, false};
        QTest::newRow("two ratios keep their flag")
            << data(R"({"splitRatio":[1,1],"sidebarVisible":false})")
            << WindowLayoutState{{0.2, 0.4, 0.4}, false};
        QTest::newRow("zero ratios keep their flag")
            << data(R"({"splitRatio":[0,0,0],"sidebarVisible":false})")
            << WindowLayoutState{{0.2, 0.4, 0.4}, false};
        QTest::newRow("extra member ignored")
            << data(R"({"splitRatio":[1,1,2],"sidebarVisible":false,"x":[]})")
            << WindowLayoutState{{0.25, 0.25, 0.5}, false};
        QTest::newRow("flag missing") << data(R"({"splitRatio":[1,1,2]})") << defaults;
        QTest::newRow("ratios missing") << data(R"({"sidebarVisible":false})") << defaults;
        QTest::newRow("flag as number")
            << data(R"({"splitRatio":[1,1,2],"sidebarVisible":0})") << defaults;
        QTest::newRow("ratio as text")
            << data(R"({"splitRatio":[1,"1",2],"sidebarVisible":false})") << defaults;
        QTest::newRow("ratios as object")
            << data(R"({"splitRatio":{},"sidebarVisible":false})") << defaults;
        QTest::newRow("garbage") << data("\x01not json") << defaults;
        // The same text would load as bytes. The type of the stored value is checked as well as
        // its content.
        QTest::newRow("text, not data")
            << QVariant(QStringLiteral(R"({"splitRatio":[1,1,2],"sidebarVisible":false})"))
            << defaults;
    }
    void loadsNormalizedOrTheDefault() {
        QFETCH(QVariant, stored);
        QFETCH(WindowLayoutState, expected);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        // An invalid variant stands for a key that was never written, so nothing is set for that
        // row.
        if (stored.isValid()) {
            settings.setValue("com.quillet.layout.main", stored);
        }
        // A second window's layout is present in each row. Its ratios match none of the expected
        // results, so reading the wrong key would be noticed.
        settings.setValue("com.quillet.layout.other", WindowLayoutState{{1, 2, 1}, false}.toJson());
        QCOMPARE(WindowStateStore(settings).load("main"), expected);
    }

    void savesTheNormalizedLayoutAsData() {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        {
            // The block ends this object before the file is opened again; QSettings writes pending
            // changes in its destructor.
            QSettings settings(file, QSettings::IniFormat);
            WindowStateStore(settings).save({{2, 1, 1}, false}, "main");
        }
        QSettings settings(file, QSettings::IniFormat);
        const QVariant stored = settings.value("com.quillet.layout.main");
        // The ini format has to keep the byte array type, because load turns down the same JSON
        // stored as a string.
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        const QJsonObject object = QJsonDocument::fromJson(stored.toByteArray()).object();
        QCOMPARE(object["splitRatio"].toArray(), (QJsonArray{0.5, 0.25, 0.25}));
        QCOMPARE(object["sidebarVisible"], QJsonValue(false));
        QCOMPARE(WindowStateStore(settings).load("main"),
                 (WindowLayoutState{{0.5, 0.25, 0.25}, false}));
    }

    // Width and height are capped separately at nine tenths of the available area. For 1280 x 692
    // that is 1152 and 622.8, rounded to 623. For 1366 x 740 the width limit of 1229.4 leaves 1180
    // alone, while the height drops to 666.
    void aFirstWindowFitsTheScreen_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("roomy screen") << QSize(1920, 1050) << QSize(1180, 760);
        QTest::newRow("2560x1440 at twice the scale") << QSize(1280, 692) << QSize(1152, 623);
        QTest::newRow("1366x768 laptop") << QSize(1366, 740) << QSize(1180, 666);
        // A default QSize is invalid, with -1 for both sides. Taking nine tenths of it would make
        // no sense, so the preferred size is used as it is.
        QTest::newRow("no screen known") << QSize() << QSize(1180, 760);
    }

    void aFirstWindowFitsTheScreen() {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(firstWindowSize(QSize(1180, 760), available), expected);
    }
};

QTEST_GUILESS_MAIN(WindowStateStoreTest)
#include "window_state_store_test.moc"
