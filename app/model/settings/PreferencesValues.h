// The application's sixteen settings as one plain value, with their
// defaults, ranges and stored JSON form.
#pragma once

#include "keys/KeyBinding.h"
#include "support/Cases.h"

#include <QByteArray>
#include <optional>

namespace quillet::app {

enum class EditorTypeface { monospaced, system, serif };
enum class AppearancePreference { system, light, dark };
enum class SidebarMode { expanded, rail, hidden };

template <> struct CaseNames<EditorTypeface> {
    static constexpr std::array<const char16_t*, 3> names = {u"monospaced", u"system", u"serif"};
};
template <> struct CaseNames<AppearancePreference> {
    static constexpr std::array<const char16_t*, 3> names = {u"system", u"light", u"dark"};
};
template <> struct CaseNames<SidebarMode> {
    static constexpr std::array<const char16_t*, 3> names = {u"expanded", u"rail", u"hidden"};
};

struct SettingRange {
    double lower;
    double upper;

    // The lower bound when below it, the upper bound when above it.
    double clamp(double value) const;
};

struct PreferencesValues {
    static constexpr SettingRange fontSizeRange{10, 24};
    static constexpr SettingRange lineHeightRange{1.0, 2.2};
    static constexpr SettingRange measureRange{480, 1280};
    static constexpr SettingRange autosaveIntervalRange{1, 60};

    EditorTypeface typeface = EditorTypeface::monospaced;
    double fontSize = 13;    // points
    double lineHeight = 1.5; // multiple of the font's line height
    double measure = 720;    // greatest width of the text column, points
    AppearancePreference appearance = AppearancePreference::system;
    bool smartEditingEnabled = true;
    bool spellCheckingEnabled = false;
    bool scrollSyncEnabled = true;
    bool autosaveEnabled = false;
    double autosaveInterval = 5; // seconds
    KeyBindingMap keyBindings;
    bool smartEditingForPlainText = false;
    bool experimentalFormatsEnabled = false;
    SidebarMode sidebarMode = SidebarMode::expanded;
    bool nativeTabbing = false;
    bool richPasteEnabled = true;

    bool operator==(const PreferencesValues&) const = default;

    // A copy with the four ranged settings clamped into their ranges.
    PreferencesValues normalized() const;

    // The stored form: one compact JSON object with all sixteen members, each
    // named after its field.
    QByteArray toJson() const;
    // Reads the stored form. A missing or null member takes its default; a
    // member of the wrong type or an unknown case name makes the whole value
    // unreadable (none), as does anything that is not a JSON object. Unknown
    // members are ignored. Nothing is clamped here.
    static std::optional<PreferencesValues> fromJson(const QByteArray& json);
};

} // namespace quillet::app
