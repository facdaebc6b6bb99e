/*
 * Drives the settings page with simulated clicks, keys and wheel turns, then compares the
 * preference values, the store behind them and the texts the controls show. Each test builds its
 * own Fixture, whose counting store tells a real save from a mere refresh of the view. Data is
 * followed both ways: from a gesture through the preferences to the store, and from a stored or
 * directly set value back to the controls. Further tests measure layout, text contrast and divider
 * opacity. Controls are looked up by object name, so renaming one breaks the tests that use it.
 */
#include "CountingPreferencesStore.h"
#include "settings/Preferences.h"
#include "settings/PreferencesView.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutsSection.h"
#include "settings/ValueStepper.h"
#include "support/SeparatorLine.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <functional>

using namespace quillet::app;

namespace {

// With nullopt the store holds no record, and the preferences start from their defaults.
std::shared_ptr<CountingPreferencesStore> storeWith(std::optional<PreferencesValues> stored) {
    auto store = std::make_shared<CountingPreferencesStore>();
    store->stored = std::move(stored);
    return store;
}

// Members are built in the order they are declared and destroyed in reverse. The store has to come
// first because the preferences are built on it, and the view last because it is built from both
// the preferences and the recorder.
struct Fixture {
    explicit Fixture(std::optional<PreferencesValues> stored = std::nullopt)
        : store(storeWith(std::move(stored))) {}

    std::shared_ptr<CountingPreferencesStore> store;
    Preferences preferences{store};
    ShortcutRecorder recorder{preferences};
    PreferencesView view{preferences, recorder};

    // Matches both the object name and the type, so a control that changed its class counts as
    // missing. qFatal ends the whole run at once, which lets callers use the result without a null
    // check.
    template <class T> T* control(const QString& name) const {
        auto* found = view.findChild<T*>(name);
        if (!found) {
            qFatal("no control named %s", qPrintable(name));
        }
        return found;
    }
    QString text(const QString& name) const { return control<QLabel>(name)->text(); }
    ValueStepper* stepper(const QString& name) const { return control<ValueStepper>(name); }
    void click(QAbstractButton* button) const { QTest::mouseClick(button, Qt::LeftButton); }
};

// WCAG's contrast ratio of a colour, drawn over the window, to the window.
double contrastOnWindow(const QColor& ink, const QColor& window) {
    // Undoes the sRGB transfer curve per channel, then weights green most and blue least. White
    // gives 1 and black 0, so black on white comes out as (1 + 0.05) / (0 + 0.05) = 21.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // Translucent ink has to be blended with the window first, since its own RGB is not what the
    // eye sees. Black at alpha 0.5 on white is drawn as mid grey with a luminance of about 0.21,
    // so the ratio is about 1.05 / 0.26 = 4, not 21. The window itself is taken as opaque.
    const double a = ink.alphaF();
    const QColor drawn = QColor::fromRgbF(float(a * ink.redF() + (1 - a) * window.redF()),
                                          float(a * ink.greenF() + (1 - a) * window.greenF()),
                                          float(a * ink.blueF() + (1 - a) * window.blueF()));
    const double a1 = luminance(drawn);
    const double a2 = luminance(window);
    // The lighter of the two goes on top, so the ratio is at least 1 for light-on-dark and
    // dark-on-light alike.
    return (std::max(a1, a2) + 0.05) / (std::min(a1, a2) + 0.05);
}

// Starts from the default values, so a test names just the fields that matter to it.
PreferencesValues storedWith(const std::function<void(PreferencesValues&)>& change) {
    PreferencesValues values;
    change(values);
    return values;
}

} // namespace

class PreferencesViewTest : public QObject {
    Q_OBJECT
private slots:
    void sectionsAndRowsInOrder() {
        Fixture f;
        QStringList titles;
        // findChildren walks the object tree in child order, not by position on screen, so the
        // comparison below also depends on the order in which the sections are added.
        for (const QLabel* label : f.view.widget()->findChildren<QLabel*>()) {
            // Section titles have no object name to search for; they are recognised by their font
            // alone. Another 12-pixel medium label on the page would end up in the list and fail
            // the comparison.
            if (label->font().pixelSize() == 12 && label->font().weight() == QFont::Medium) {
                titles << label->text();
            }
        }
        QCOMPARE(titles, QStringList({"Editor", "Appearance", "Editing", "Autosave", "Shortcuts"}));
        QCOMPARE(f.view.accessibleName(), QStringLiteral("Settings"));
        QCOMPARE(f.view.widget()->width(), 460);
        // Scroll sync is switched from the tab strip, never here (its
        // command still has a shortcut row).
        QVERIFY(!f.view.findChild<QWidget*>(QStringLiteral("scrollSyncEnabled")));
        for (const QLabel* label : f.view.findChildren<QLabel*>()) {
            // Only labels placed directly in a shortcut row are exempt. A label nested deeper
            // inside a row would be checked like the rest of the page.
            if (qobject_cast<ShortcutRow*>(label->parentWidget())) {
                continue;
            }
            QVERIFY2(!label->text().contains(QStringLiteral("scroll"), Qt::CaseInsensitive),
                     qPrintable(label->text()));
        }
        QCOMPARE(f.control<QCheckBox>("nativeTabbing")->accessibleName(),
                 QStringLiteral("Native window tabs"));
    }

    // Runs one table of gestures against a single fixture, so the steps build on each other and
    // their order matters. "save after" has to follow "autosave", because its stepper is disabled
    // until autosave is on.
    void everyControlWritesThroughItsSetter() {
        Fixture f;
        f.view.show();
        QSignalSpy changed(&f.preferences, &Preferences::valuesChanged);
        using V = PreferencesValues;
        const auto box = [&f](const char* name) { return f.control<QCheckBox>(name); };
        // Each step holds a name for the failure message, the gesture, and a check on the
        // resulting values. The expected numbers are one notch from the default: the font size
        // goes from 13 to 14. The checks compare doubles with ==, so the line height must be the
        // very double written as 1.6, not merely close to it.
        const QList<std::tuple<QString, std::function<void()>, std::function<bool(const V&)>>>
            steps = {
                {"typeface",
                 [&] { QTest::keyClick(f.control<QComboBox>("typeface"), Qt::Key_Down); },
                 [](const V& v) { return v.typeface == EditorTypeface::system; }},
                {"font size", [&] { f.click(f.stepper("fontSize")->upButton()); },
                 [](const V& v) { return v.fontSize == 14; }},
                {"line height",
                 [&] { QTest::keyClick(f.control<QSlider>("lineHeight"), Qt::Key_Right); },
                 [](const V& v) { return v.lineHeight == 1.6; }},
                {"reading width",
                 [&] { QTest::keyClick(f.control<QSlider>("measure"), Qt::Key_Left); },
                 [](const V& v) { return v.measure == 700; }},
                {"theme",
                 [&] {
                     // The segments have no names of their own and are picked by position: index 1
                     // is light and index 2 is dark.
                     const auto segments =
                         f.control<QWidget>("appearance")->findChildren<QToolButton*>();
                     f.click(segments.at(2));
                 },
                 [](const V& v) { return v.appearance == AppearancePreference::dark; }},
                {"sidebar",
                 [&] { QTest::keyClick(f.control<QComboBox>("sidebarMode"), Qt::Key_Down); },
                 [](const V& v) { return v.sidebarMode == SidebarMode::rail; }},
                {"native tabs", [&] { f.click(box("nativeTabbing")); },
                 [](const V& v) { return v.nativeTabbing; }},
                {"smart editing", [&] { f.click(box("smartEditingEnabled")); },
                 [](const V& v) { return !v.smartEditingEnabled; }},
                {"plain text", [&] { f.click(box("smartEditingForPlainText")); },
                 [](const V& v) { return v.smartEditingForPlainText; }},
                {"spelling", [&] { f.click(box("spellCheckingEnabled")); },
                 [](const V& v) { return v.spellCheckingEnabled; }},
                {"experimental", [&] { f.click(box("experimentalFormatsEnabled")); },
                 [](const V& v) { return v.experimentalFormatsEnabled; }},
                {"rich paste", [&] { f.click(box("richPasteEnabled")); },
                 [](const V& v) { return !v.richPasteEnabled; }},
                {"autosave", [&] { f.click(box("autosaveEnabled")); },
                 [](const V& v) { return v.autosaveEnabled; }},
                {"save after", [&] { f.click(f.stepper("autosaveInterval")->downButton()); },
                 [](const V& v) { return v.autosaveInterval == 4; }},
            };
        int count = 0;
        for (const auto& [name, gesture, check] : steps) {
            gesture();
            ++count;
            QVERIFY2(check(f.preferences.values()), qPrintable(name));
            // Both counters run on from the start, so after step n they must equal n. A control
            // that wrote twice, or a refresh that echoed back into a setter, would put them ahead
            // and fail at the step that caused it.
            QVERIFY2(f.store->saves == count && changed.count() == count, qPrintable(name));
            QCOMPARE(*f.store->stored, f.preferences.values());
        }
        // Everything but the scroll sync and the shortcuts moved away from
        // its default.
        QVERIFY(f.preferences.scrollSyncEnabled());
        QVERIFY(f.preferences.keyBindings().isEmpty());
    }

    // Separates what is shown from what is kept: the controls may round a stored value, but
    // opening the page must not write the rounded value back.
    void showsStoredValuesNormalisedWithoutWritingThem() {
        Fixture f(storedWith([](PreferencesValues& v) {
            v.fontSize = 13.5;
            v.measure = 730;
            v.lineHeight = 1.5;
            v.autosaveInterval = 59.9;
        }));
        // The stepper cuts the fraction off rather than rounding it: 13.5 shows as 13, and further
        // down 59.9 shows as 59.
        QCOMPARE(f.stepper("fontSize")->text(), QStringLiteral("13 pt"));
        QCOMPARE(f.text("measureText"), QStringLiteral("730 pt"));
        QCOMPARE(f.text("lineHeightText"), QStringLiteral("1.5×"));
        QCOMPARE(f.stepper("autosaveInterval")->text(), QStringLiteral("59 s"));
        // The slider counts steps of 20 from 480, so 730 lies at 12.5 and lands on 13, which
        // stands for 740. The text beside it still says 730, because it shows the preference and
        // not the slider position.
        QCOMPARE(f.control<QSlider>("measure")->value(), 13);
        QCOMPARE(f.preferences.fontSize(), 13.5);
        QCOMPARE(f.preferences.measure(), 730.0);
        // Placing the slider at its rounded position must not count as a change by the user;
        // otherwise merely opening the page would save 740.
        QCOMPARE(f.store->saves, 0);

        // Out-of-range stored numbers show clamped.
        Fixture outside(storedWith([](PreferencesValues& v) {
            v.fontSize = 99;
            v.measure = 100;
            v.lineHeight = 0.2;
        }));
        QCOMPARE(outside.stepper("fontSize")->text(), QStringLiteral("24 pt"));
        QCOMPARE(outside.text("measureText"), QStringLiteral("480 pt"));
        QCOMPARE(outside.text("lineHeightText"), QStringLiteral("1.0×"));
    }

    void steppersAndSlidersStopAtTheirBounds() {
        // The font size starts one step below its upper bound and the interval one step above its
        // lower one, so a single click reaches each. Autosave must be on, or the interval stepper
        // would ignore clicks.
        Fixture f(storedWith([](PreferencesValues& v) {
            v.fontSize = 23;
            v.autosaveEnabled = true;
            v.autosaveInterval = 2;
        }));
        f.view.show();
        ValueStepper* size = f.stepper("fontSize");
        f.click(size->upButton());
        QCOMPARE(size->text(), QStringLiteral("24 pt"));
        QVERIFY(!size->upButton()->isEnabled());
        // The button is disabled by now, so this click must change nothing.
        f.click(size->upButton());
        QCOMPARE(f.preferences.fontSize(), 24.0);
        // More clicks than the range has steps: 24 down to 10 takes 14, and the other 6 fall on a
        // disabled button.
        for (int i = 0; i < 20; ++i) {
            f.click(size->downButton());
        }
        QCOMPARE(f.preferences.fontSize(), 10.0);
        QVERIFY(!size->downButton()->isEnabled());

        ValueStepper* interval = f.stepper("autosaveInterval");
        f.click(interval->downButton());
        f.click(interval->downButton());
        QCOMPARE(f.preferences.autosaveInterval(), 1.0);
        QCOMPARE(interval->text(), QStringLiteral("1 s"));
        // Set through the preferences rather than by clicking, to show that the buttons also
        // follow a value that comes from outside the stepper.
        f.preferences.setAutosaveInterval(60);
        QVERIFY(!interval->upButton()->isEnabled());

        QSlider* lineHeight = f.control<QSlider>("lineHeight");
        // End jumps to the last slider position, and the extra Right must not push the value past
        // 2.2. The measure is treated the same way at its lower end with Home and Left.
        QTest::keyClick(lineHeight, Qt::Key_End);
        QTest::keyClick(lineHeight, Qt::Key_Right);
        QCOMPARE(f.preferences.lineHeight(), 2.2);
        QCOMPARE(f.text("lineHeightText"), QStringLiteral("2.2×"));
        QTest::keyClick(lineHeight, Qt::Key_Home);
        QCOMPARE(f.preferences.lineHeight(), 1.0);
        QSlider* measure = f.control<QSlider>("measure");
        QTest::keyClick(measure, Qt::Key_End);
        QCOMPARE(f.preferences.measure(), 1280.0);
        QTest::keyClick(measure, Qt::Key_Home);
        QTest::keyClick(measure, Qt::Key_Left);
        QCOMPARE(f.preferences.measure(), 480.0);
        QCOMPARE(f.text("measureText"), QStringLiteral("480 pt"));
    }

    // Turning autosave off disables the stepper but keeps its number: 12 stays readable while
    // dimmed, and the 13 set later survives the next switch-off.
    void saveAfterIsDimmedWhileAutosaveIsOff() {
        Fixture f(storedWith([](PreferencesValues& v) { v.autosaveInterval = 12; }));
        f.view.show();
        ValueStepper* interval = f.stepper("autosaveInterval");
        QVERIFY(!interval->isEnabled());
        QCOMPARE(interval->text(), QStringLiteral("12 s"));
        f.click(f.control<QCheckBox>("autosaveEnabled"));
        QVERIFY(interval->isEnabled());
        QCOMPARE(interval->text(), QStringLiteral("12 s"));
        f.click(interval->upButton());
        QCOMPARE(f.preferences.autosaveInterval(), 13.0);
        f.click(f.control<QCheckBox>("autosaveEnabled"));
        QVERIFY(!interval->isEnabled());
        QCOMPARE(f.preferences.autosaveInterval(), 13.0);
    }

    void resetToDefaults() {
        Fixture f;
        f.view.show();
        auto* reset = f.control<QAbstractButton>("resetToDefaults");
        QSignalSpy changed(&f.preferences, &Preferences::valuesChanged);
        // Resetting values that are already the defaults must neither signal nor save.
        f.click(reset);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.store->saves, 0);

        // Neither the scroll sync nor the key bindings have a control among the settings rows, so
        // these two show that the reset covers all the values and not just those with a control
        // there.
        f.preferences.setScrollSyncEnabled(false);
        f.preferences.setKeyBindings({{"bold", KeyBinding{"s", KeyBinding::commandBit}}});
        f.click(f.stepper("fontSize")->upButton());
        f.click(f.control<QCheckBox>("spellCheckingEnabled"));
        // The spy is emptied while the store's count is remembered, so the checks below see the
        // reset alone. Four changed values must go back in one signal and one save, not one for
        // each.
        changed.clear();
        const int saves = f.store->saves;
        f.click(reset);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.store->saves, saves + 1);
        QCOMPARE(f.preferences.values(), PreferencesValues{});
        QCOMPARE(*f.store->stored, PreferencesValues{});
        QCOMPARE(f.stepper("fontSize")->text(), QStringLiteral("13 pt"));
        QVERIFY(!f.control<QCheckBox>("spellCheckingEnabled")->isChecked());
    }

    // Works on a view that is never shown and without running the event loop, so the controls have
    // to update within the setter call itself.
    void changesMadeElsewhereShowAtOnce() {
        Fixture f;
        f.preferences.setSidebarMode(SidebarMode::hidden);
        f.preferences.setAppearance(AppearancePreference::light);
        f.preferences.setLineHeight(1.8);
        QCOMPARE(f.control<QComboBox>("sidebarMode")->currentText(), QStringLiteral("Hidden"));
        QVERIFY(f.control<QWidget>("appearance")->findChildren<QToolButton*>().at(1)->isChecked());
        QCOMPARE(f.text("lineHeightText"), QStringLiteral("1.8×"));
        // Slider positions are tenths above 1.0, so 1.8 is position 8.
        QCOMPARE(f.control<QSlider>("lineHeight")->value(), 8);
        // One save for each of the three setters. A higher number would mean that updating the
        // controls had written back to the preferences.
        QCOMPARE(f.store->saves, 3);
    }

    void wheelOverAControlScrollsThePage() {
        Fixture f;
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        auto* typeface = f.control<QComboBox>("typeface");
        // A focused combo box is the harder case, since Qt's own would change its entry on a wheel
        // turn.
        typeface->setFocus();
        auto* lineHeight = f.control<QSlider>("lineHeight");
        for (QWidget* control :
             {static_cast<QWidget*>(typeface), static_cast<QWidget*>(lineHeight)}) {
            // An angle delta of -120 is one notch down. The event goes straight to the control,
            // and it reaches the scrolling page only if the control leaves it unaccepted, as Qt
            // then offers it to the parents.
            const QPoint at = control->rect().center();
            QWheelEvent down(at, control->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(control, &down);
        }
        QCOMPARE(f.preferences.values(), PreferencesValues{});
        QVERIFY(f.view.verticalScrollBar()->value() > 0);
    }

    void groupsAboveTheShortcutsShowWithoutScrolling() {
        Fixture f;
        f.view.show();
        QCoreApplication::processEvents();
        const QWidget* last = f.stepper("autosaveInterval");
        // The lower edge in viewport coordinates, so it can be compared directly with the visible
        // height while the page is scrolled to the top.
        const int bottom = last->mapTo(f.view.viewport(), QPoint(0, last->height())).y();
        QVERIFY2(bottom <= f.view.viewport()->height(),
                 qPrintable(QString("Save after ends at %1 of %2")
                                .arg(bottom)
                                .arg(f.view.viewport()->height())));
        // Room for a title bar and a desktop panel on a 720-pixel screen.
        QVERIFY(f.view.height() <= 720 - 80);
    }

    void valueTextsAreLegibleInBothAppearances() {
        for (const QPalette& appearance : {Theme::lightPalette(), Theme::darkPalette()}) {
            // Set before the fixture is built, so that the view picks its colours from this
            // palette from the start.
            QApplication::setPalette(appearance);
            Fixture f;
            const QColor window = appearance.color(QPalette::Window);
            QList<QLabel*> values = {f.control<QLabel>("lineHeightText"),
                                     f.control<QLabel>("measureText")};
            // Two value texts beside the sliders plus one label in each of the two steppers make
            // the four expected below. The count guards against a search that finds nothing and so
            // passes without checking anything.
            for (const auto* stepper : f.view.findChildren<ValueStepper*>()) {
                values << stepper->findChildren<QLabel*>();
            }
            QCOMPARE(values.size(), 4);
            for (const QLabel* value : values) {
                if (!value->isEnabled()) {
                    continue; // Save after, dimmed while autosave is off
                }
                const QColor ink = value->palette().color(QPalette::WindowText);
                // 4.5 is the WCAG AA minimum for text of normal size.
                QVERIFY2(contrastOnWindow(ink, window) >= 4.5,
                         qPrintable(value->text() + " " + ink.name(QColor::HexArgb) + " on " +
                                    window.name()));
            }
        }
        // The palette belongs to the whole application, so it is put back for the tests that run
        // after this one.
        QApplication::setPalette(QPalette());
    }

    void dividersFollowTheContrast() {
        Fixture f;
        const auto dividers = f.view.findChildren<SeparatorLine*>();
        // 3 + 2 + 4 + 1 between settings rows, 32 between shortcut rows.
        QCOMPARE(dividers.size(), 42);
        // Divider rows lie between neighbours within a group, so a group of n rows has n - 1. The
        // 39 shortcut rows in 7 groups give 39 - 7 = 32.
        QCOMPARE(dividers.first()->opacity(), 0.1);
        f.view.setIncreasedContrast(true);
        for (const auto* divider : dividers) {
            QCOMPARE(divider->opacity(), 0.3);
        }
        // The setting is in force only while the second view is built, which must take up the
        // higher contrast by itself, without a call to its setter. It is withdrawn before the
        // comparison because a failing QCOMPARE returns at once and would leave it set for later
        // tests.
        UiEnvironment::setIncreasedContrast(true);
        Fixture increased;
        UiEnvironment::setIncreasedContrast(std::nullopt);
        QCOMPARE(increased.view.findChild<SeparatorLine*>()->opacity(), 0.3);
    }
};

// Supplies a main that runs the private slots in the order they are declared. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(PreferencesViewTest)
#include "preferences_view_test.moc"
