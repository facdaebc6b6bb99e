// Preferences: the one settings object of the process. It keeps every value
// in range, signals when the settings change and saves them after every
// change made through a per-setting property.
#pragma once

#include "settings/PreferencesStore.h"
#include "settings/PreferencesValues.h"

#include <QFont>
#include <QObject>
#include <memory>

namespace quillet::app {

// The part of the settings the editor's text needs.
struct EditorStyle {
    EditorTypeface typeface = EditorTypeface::monospaced;
    double fontSize = 13;
    double lineHeight = 1.5;
    double measure = 720;
    bool spellChecking = false;

    bool operator==(const EditorStyle&) const = default;

    // The editor's font at fontSize logical pixels, regular weight: the
    // system's fixed-pitch font, its general font, or the family font
    // matching picks for a serif (its default family when no serif face is
    // installed).
    QFont font() const;
};

class Preferences : public QObject {
    Q_OBJECT
public:
    using Values = PreferencesValues;

    // Starts from the store's settings (or the defaults), clamped; saves
    // nothing, so out-of-range stored numbers stay stored until a change.
    explicit Preferences(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    const Values& values() const { return m_values; }
    // Replaces the whole value as given: signals when it differs, and neither
    // clamps nor saves.
    void setValues(const Values& values);
    PreferencesStore& store() const { return *m_store; }

    // Each setter clamps, and on a real change signals once and saves.
    EditorTypeface typeface() const { return m_values.typeface; }
    void setTypeface(EditorTypeface value) { update(&Values::typeface, value); }
    double fontSize() const { return m_values.fontSize; }
    void setFontSize(double value) { update(&Values::fontSize, value); }
    double lineHeight() const { return m_values.lineHeight; }
    void setLineHeight(double value) { update(&Values::lineHeight, value); }
    double measure() const { return m_values.measure; }
    void setMeasure(double value) { update(&Values::measure, value); }
    AppearancePreference appearance() const { return m_values.appearance; }
    void setAppearance(AppearancePreference value) { update(&Values::appearance, value); }
    bool smartEditingEnabled() const { return m_values.smartEditingEnabled; }
    void setSmartEditingEnabled(bool value) { update(&Values::smartEditingEnabled, value); }
    bool spellCheckingEnabled() const { return m_values.spellCheckingEnabled; }
    void setSpellCheckingEnabled(bool value) { update(&Values::spellCheckingEnabled, value); }
    bool scrollSyncEnabled() const { return m_values.scrollSyncEnabled; }
    void setScrollSyncEnabled(bool value) { update(&Values::scrollSyncEnabled, value); }
    bool autosaveEnabled() const { return m_values.autosaveEnabled; }
    void setAutosaveEnabled(bool value) { update(&Values::autosaveEnabled, value); }
    double autosaveInterval() const { return m_values.autosaveInterval; }
    void setAutosaveInterval(double value) { update(&Values::autosaveInterval, value); }
    const KeyBindingMap& keyBindings() const { return m_values.keyBindings; }
    void setKeyBindings(KeyBindingMap value) { update(&Values::keyBindings, std::move(value)); }
    bool smartEditingForPlainText() const { return m_values.smartEditingForPlainText; }
    void setSmartEditingForPlainText(bool value) {
        update(&Values::smartEditingForPlainText, value);
    }
    bool experimentalFormatsEnabled() const { return m_values.experimentalFormatsEnabled; }
    void setExperimentalFormatsEnabled(bool value) {
        update(&Values::experimentalFormatsEnabled, value);
    }
    SidebarMode sidebarMode() const { return m_values.sidebarMode; }
    void setSidebarMode(SidebarMode value) { update(&Values::sidebarMode, value); }
    bool nativeTabbing() const { return m_values.nativeTabbing; }
    void setNativeTabbing(bool value) { update(&Values::nativeTabbing, value); }
    bool richPasteEnabled() const { return m_values.richPasteEnabled; }
    void setRichPasteEnabled(bool value) { update(&Values::richPasteEnabled, value); }

    // The settings window's "Reset to Defaults": like a setter, for all at once.
    void resetToDefaults();

    EditorStyle editorStyle() const;

signals:
    void valuesChanged();

private:
    template <class Field> void update(Field Values::*field, Field value) {
        Values next = m_values;
        next.*field = std::move(value);
        commit(next.normalized());
    }
    void commit(const Values& next);

    std::shared_ptr<PreferencesStore> m_store;
    Values m_values;
};

} // namespace quillet::app
