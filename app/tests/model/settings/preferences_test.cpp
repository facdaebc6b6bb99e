#include "CountingPreferencesStore.h"
#include "FontFaces.h"
#include "settings/Preferences.h"

#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace quillet::app;
using MaybeValues = std::optional<PreferencesValues>;
Q_DECLARE_METATYPE(MaybeValues)

namespace {

PreferencesValues defaultsWith(const std::function<void(PreferencesValues&)>& change) {
    PreferencesValues values;
    change(values);
    return values;
}

} // namespace

namespace quillet::app {
char* toString(const PreferencesValues& values) {
    return QTest::toString(QString::fromUtf8(values.toJson()));
}
} // namespace quillet::app

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void defaultsMatchTheTable() {
        const PreferencesValues values;
        QCOMPARE(values.typeface, EditorTypeface::monospaced);
        QCOMPARE(values.fontSize, 13.0);
        QCOMPARE(values.lineHeight, 1.5);
        QCOMPARE(values.measure, 720.0);
        QCOMPARE(values.appearance, AppearancePreference::system);
        QCOMPARE(values.autosaveInterval, 5.0);
        QCOMPARE(values.sidebarMode, SidebarMode::expanded);
        QVERIFY(values.smartEditingEnabled && values.scrollSyncEnabled && values.richPasteEnabled);
        QVERIFY(!values.spellCheckingEnabled && !values.autosaveEnabled &&
                !values.smartEditingForPlainText && !values.experimentalFormatsEnabled &&
                !values.nativeTabbing);
        QVERIFY(values.keyBindings.isEmpty());
        QCOMPARE(caseName(SidebarMode::rail), QStringLiteral("rail"));
        QCOMPARE(allCases<AppearancePreference>(),
                 (std::array{AppearancePreference::system, AppearancePreference::light,
                             AppearancePreference::dark}));
    }

    void decodesTheStoredForm_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<MaybeValues>("expected");
        const MaybeValues defaults = PreferencesValues{};
        const MaybeValues unreadable;
        const MaybeValues fontSize16 = defaultsWith([](auto& v) { v.fontSize = 16; });

        QTest::newRow("empty object") << QByteArray("{}") << defaults;
        QTest::newRow("one member") << QByteArray(R"({"fontSize":16})") << fontSize16;
        QTest::newRow("null member")
            << QByteArray(R"({"fontSize":16,"typeface":null})") << fontSize16;
        QTest::newRow("unknown member")
            << QByteArray(R"({"fontSize":16,"colour":"red"})") << fontSize16;
        QTest::newRow("out of range kept") << QByteArray(R"({"fontSize":40,"measure":100})")
                                           << MaybeValues(defaultsWith([](auto& v) {
                                                  v.fontSize = 40;
                                                  v.measure = 100;
                                              }));
        QTest::newRow("every member")
            << QByteArray(
                   R"({"typeface":"serif","fontSize":14.5,"lineHeight":2,"measure":900,)"
                   R"("appearance":"dark","smartEditingEnabled":false,"spellCheckingEnabled":true,)"
                   R"("scrollSyncEnabled":false,"autosaveEnabled":true,"autosaveInterval":30,)"
                   R"("keyBindings":{"save":{"key":"s","modifiers":1572864}},)"
                   R"("smartEditingForPlainText":true,"experimentalFormatsEnabled":true,)"
                   R"("sidebarMode":"hidden","nativeTabbing":true,"richPasteEnabled":false})")
            << MaybeValues(PreferencesValues{EditorTypeface::serif, 14.5, 2, 900,
                                             AppearancePreference::dark, false, true, false, true,
                                             30, KeyBindingMap{{"save", KeyBinding{"s", 1572864}}},
                                             true, true, SidebarMode::hidden, true, false});

        QTest::newRow("unknown case")
            << QByteArray(R"({"fontSize":16,"typeface":"comic"})") << unreadable;
        QTest::newRow("case is case-sensitive")
            << QByteArray(R"({"sidebarMode":"Rail"})") << unreadable;
        QTest::newRow("text for boolean")
            << QByteArray(R"({"autosaveEnabled":"true"})") << unreadable;
        QTest::newRow("number for boolean")
            << QByteArray(R"({"richPasteEnabled":1})") << unreadable;
        QTest::newRow("text for number") << QByteArray(R"({"fontSize":"16"})") << unreadable;
        QTest::newRow("array for bindings") << QByteArray(R"({"keyBindings":[]})") << unreadable;
        QTest::newRow("binding without modifiers")
            << QByteArray(R"({"keyBindings":{"save":{"key":"s"}}})") << unreadable;
        QTest::newRow("null binding")
            << QByteArray(R"({"keyBindings":{"save":null}})") << unreadable;
        QTest::newRow("not json") << QByteArray("font size 16") << unreadable;
        QTest::newRow("no data") << QByteArray() << unreadable;
        QTest::newRow("truncated") << QByteArray(R"({"fontSize":16)") << unreadable;
        QTest::newRow("trailing garbage") << QByteArray(R"({"fontSize":16} x)") << unreadable;
        QTest::newRow("array") << QByteArray(R"([{"fontSize":16}])") << unreadable;
    }
    void decodesTheStoredForm() {
        QFETCH(QByteArray, json);
        QFETCH(MaybeValues, expected);
        QCOMPARE(PreferencesValues::fromJson(json), expected);
    }

    void writesAllSixteenMembersAndReadsThemBack() {
        const PreferencesValues values = defaultsWith([](auto& v) {
            v.typeface = EditorTypeface::system;
            v.fontSize = 17.25;
            v.keyBindings = {{"find", KeyBinding{"", 1048576}}, {"unknown", KeyBinding{"q", 0}}};
            v.sidebarMode = SidebarMode::rail;
        });
        const QByteArray json = values.toJson();
        QVERIFY(!json.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.size(), 16);
        QCOMPARE(object.value("typeface").toString(), QStringLiteral("system"));
        QCOMPARE(PreferencesValues::fromJson(json), values);
    }

    void clampsRangedSettings_data() {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<double>("measure");
        QTest::addColumn<double>("autosaveInterval");
        QTest::addColumn<PreferencesValues>("expected");
        QTest::newRow("inside") << 11.5 << 1.2 << 1000.0 << 59.0 << defaultsWith([](auto& v) {
            v.fontSize = 11.5;
            v.lineHeight = 1.2;
            v.measure = 1000;
            v.autosaveInterval = 59;
        });
        QTest::newRow("below") << 9.0 << 0.5 << 100.0 << 0.0 << defaultsWith([](auto& v) {
            v.fontSize = 10;
            v.lineHeight = 1.0;
            v.measure = 480;
            v.autosaveInterval = 1;
        });
        QTest::newRow("above") << 40.0 << 3.0 << 5000.0 << 600.0 << defaultsWith([](auto& v) {
            v.fontSize = 24;
            v.lineHeight = 2.2;
            v.measure = 1280;
            v.autosaveInterval = 60;
        });
        QTest::newRow("bounds") << 24.0 << 1.0 << 480.0 << 60.0 << defaultsWith([](auto& v) {
            v.fontSize = 24;
            v.lineHeight = 1.0;
            v.measure = 480;
            v.autosaveInterval = 60;
        });
    }
    void clampsRangedSettings() {
        QFETCH(double, fontSize);
        QFETCH(double, lineHeight);
        QFETCH(double, measure);
        QFETCH(double, autosaveInterval);
        QFETCH(PreferencesValues, expected);
        PreferencesValues values;
        values.fontSize = fontSize;
        values.lineHeight = lineHeight;
        values.measure = measure;
        values.autosaveInterval = autosaveInterval;
        QCOMPARE(values.normalized(), expected);
    }

    void setterClampsSignalsOnceAndSavesOnce() {
        auto store = std::make_shared<CountingPreferencesStore>();
        Preferences preferences(store);
        QSignalSpy changed(&preferences, &Preferences::valuesChanged);
        preferences.setFontSize(30);
        QCOMPARE(preferences.fontSize(), 24.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->saves, 1);
        QCOMPARE(store->stored->fontSize, 24.0);

        preferences.setFontSize(30); // clamps to the current value
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->saves, 1);
    }

    void settingTheCurrentValueChangesNothing() {
        auto store = std::make_shared<CountingPreferencesStore>();
        Preferences preferences(store);
        QSignalSpy changed(&preferences, &Preferences::valuesChanged);
        const PreferencesValues d;
        preferences.setTypeface(d.typeface);
        preferences.setFontSize(d.fontSize);
        preferences.setLineHeight(d.lineHeight);
        preferences.setMeasure(d.measure);
        preferences.setAppearance(d.appearance);
        preferences.setSmartEditingEnabled(d.smartEditingEnabled);
        preferences.setSpellCheckingEnabled(d.spellCheckingEnabled);
        preferences.setScrollSyncEnabled(d.scrollSyncEnabled);
        preferences.setAutosaveEnabled(d.autosaveEnabled);
        preferences.setAutosaveInterval(d.autosaveInterval);
        preferences.setKeyBindings(d.keyBindings);
        preferences.setSmartEditingForPlainText(d.smartEditingForPlainText);
        preferences.setExperimentalFormatsEnabled(d.experimentalFormatsEnabled);
        preferences.setSidebarMode(d.sidebarMode);
        preferences.setNativeTabbing(d.nativeTabbing);
        preferences.setRichPasteEnabled(d.richPasteEnabled);
        preferences.resetToDefaults();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store->saves, 0);
    }

    void everySetterWritesItsOwnField() {
        auto store = std::make_shared<CountingPreferencesStore>();
        Preferences preferences(store);
        QSignalSpy changed(&preferences, &Preferences::valuesChanged);
        preferences.setTypeface(EditorTypeface::serif);
        preferences.setFontSize(15);
        preferences.setLineHeight(1.8);
        preferences.setMeasure(800);
        preferences.setAppearance(AppearancePreference::light);
        preferences.setSmartEditingEnabled(false);
        preferences.setSpellCheckingEnabled(true);
        preferences.setScrollSyncEnabled(false);
        preferences.setAutosaveEnabled(true);
        preferences.setAutosaveInterval(10);
        preferences.setKeyBindings({{"save", KeyBinding{"s", 1572864}}});
        preferences.setSmartEditingForPlainText(true);
        preferences.setExperimentalFormatsEnabled(true);
        preferences.setSidebarMode(SidebarMode::hidden);
        preferences.setNativeTabbing(true);
        preferences.setRichPasteEnabled(false);
        QCOMPARE(changed.count(), 16);
        QCOMPARE(store->saves, 16);
        const PreferencesValues expected{EditorTypeface::serif,
                                         15,
                                         1.8,
                                         800,
                                         AppearancePreference::light,
                                         false,
                                         true,
                                         false,
                                         true,
                                         10,
                                         KeyBindingMap{{"save", KeyBinding{"s", 1572864}}},
                                         true,
                                         true,
                                         SidebarMode::hidden,
                                         true,
                                         false};
        QCOMPARE(preferences.values(), expected);
        QCOMPARE(*store->stored, expected);
        QCOMPARE(preferences.editorStyle(),
                 (EditorStyle{EditorTypeface::serif, 15, 1.8, 800, true}));

        preferences.resetToDefaults();
        QCOMPARE(changed.count(), 17);
        QCOMPARE(preferences.values(), PreferencesValues{});
        QCOMPARE(store->saves, 17);
    }

    void writingValuesNeitherClampsNorSaves() {
        auto store = std::make_shared<CountingPreferencesStore>();
        Preferences preferences(store);
        QSignalSpy changed(&preferences, &Preferences::valuesChanged);
        PreferencesValues values;
        values.fontSize = 50;
        preferences.setValues(values);
        preferences.setValues(values);
        QCOMPARE(preferences.fontSize(), 50.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->saves, 0);
    }

    void userDefaultsKeepStoredNumbersUntilTheNextChange() {
        QTemporaryDir dir;
        QSettings defaults(dir.filePath("settings.ini"), QSettings::IniFormat);
        const QByteArray stored = R"({"fontSize":40,"measure":100})";
        defaults.setValue("com.quillet.preferences.v1", stored);
        Preferences preferences(std::make_shared<UserDefaultsPreferencesStore>(defaults));
        QCOMPARE(preferences.fontSize(), 24.0);
        QCOMPARE(preferences.measure(), 480.0);
        QCOMPARE(defaults.value("com.quillet.preferences.v1").toByteArray(), stored);

        preferences.setSpellCheckingEnabled(true);
        const QByteArray written = defaults.value("com.quillet.preferences.v1").toByteArray();
        QCOMPARE(QJsonDocument::fromJson(written).object().size(), 16);
        QCOMPARE(PreferencesValues::fromJson(written), preferences.values());
        QCOMPARE(preferences.values().fontSize, 24.0);

        // A new process reads back what was written.
        defaults.sync();
        QSettings reopened(dir.filePath("settings.ini"), QSettings::IniFormat);
        QCOMPARE(UserDefaultsPreferencesStore(reopened).load(), preferences.values());
    }

    void unreadableUserDefaultsGiveDefaultsAndStayUntilAChange() {
        QTemporaryDir dir;
        QSettings defaults(dir.filePath("settings.ini"), QSettings::IniFormat);
        const QByteArray stored = R"({"fontSize":16,"typeface":"comic"})";
        defaults.setValue("com.quillet.preferences.v1", stored);
        Preferences preferences(std::make_shared<UserDefaultsPreferencesStore>(defaults));
        QCOMPARE(preferences.values(), PreferencesValues{});
        QCOMPARE(defaults.value("com.quillet.preferences.v1").toByteArray(), stored);

        QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
        QCOMPARE(UserDefaultsPreferencesStore(empty).load(), std::nullopt);
    }

    void editorFonts() {
        const QFont mono = EditorStyle{EditorTypeface::monospaced, 13.4, 1.5, 720, false}.font();
        QCOMPARE(mono.pixelSize(), 13);
        QVERIFY(drawsMonospaced(mono));
        const QFont system = EditorStyle{EditorTypeface::system, 16, 1.5, 720, false}.font();
        QCOMPARE(system.pixelSize(), 16);
        QVERIFY(!drawsMonospaced(system));
        const QFont serif = EditorStyle{EditorTypeface::serif, 20, 1.5, 720, false}.font();
        QCOMPARE(serif.pixelSize(), 20);
        QCOMPARE(serif.weight(), QFont::Normal);
        // The test machine carries DejaVu, whose serif face font matching finds.
        QVERIFY2(QFontInfo(serif).family().contains("Serif"),
                 qPrintable(QFontInfo(serif).family()));
    }
};

QTEST_MAIN(PreferencesTest)
#include "preferences_test.moc"
