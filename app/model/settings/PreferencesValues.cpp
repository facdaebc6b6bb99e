/*
 * Turns the settings into compact JSON and back. Both directions walk one list, visitFields:
 * toJson passes a visitor that encodes each field through a toJsonValue overload, while fromJson
 * starts from a default-constructed value and passes one that decodes into it, stopping at the
 * first member that fails. The field's type picks the overload, so a setting of a new type needs
 * both a decode and a toJsonValue. Clamping is a separate step, normalized, which neither
 * direction calls.
 */
#include "settings/PreferencesValues.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <type_traits>

namespace quillet::app {
namespace {

// Each decode takes a present, non-null member; false means the wrong type.
bool decode(const QJsonValue& value, double& field) {
    // No conversion is attempted: the string "14" is refused rather than read as 14.
    if (!value.isDouble()) {
        return false;
    }
    field = value.toDouble();
    return true;
}

bool decode(const QJsonValue& value, bool& field) {
    if (!value.isBool()) {
        return false;
    }
    field = value.toBool();
    return true;
}

// Enums are stored by case name, so a number is refused like an unknown name; the field is written
// only once the name is found.
template <class Enum>
requires std::is_enum_v<Enum>
bool decode(const QJsonValue& value, Enum& field) {
    const std::optional<Enum> named =
        value.isString() ? caseNamed<Enum>(value.toString()) : std::nullopt;
    if (!named) {
        return false;
    }
    field = *named;
    return true;
}

bool decode(const QJsonValue& value, KeyBindingMap& field) {
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject members = value.toObject();
    // Filled apart from the field, which keeps its old bindings when a later member fails to
    // decode.
    KeyBindingMap bindings;
    for (auto it = members.begin(); it != members.end(); ++it) {
        const std::optional<KeyBinding> binding = KeyBinding::fromJson(it.value());
        // One unreadable binding refuses the whole map and, through read and visitFields, the
        // whole settings value.
        if (!binding) {
            return false;
        }
        bindings.insert(it.key(), *binding);
    }
    field = std::move(bindings);
    return true;
}

// An absent or null member keeps the default already in `field`.
template <class Field> bool read(const QJsonObject& object, QLatin1StringView name, Field& field) {
    // Undefined is how value() reports an absent name.
    const QJsonValue value = object.value(name);
    return value.isUndefined() || value.isNull() || decode(value, field);
}

// Calls `visit(member name, field)` for every field in field order, until a
// call returns false; the one list of the stored members.
template <class Values, class Visitor> bool visitFields(Values& values, Visitor&& visit) {
    return visit(QLatin1StringView("typeface"), values.typeface) &&
           visit(QLatin1StringView("fontSize"), values.fontSize) &&
           visit(QLatin1StringView("lineHeight"), values.lineHeight) &&
           visit(QLatin1StringView("measure"), values.measure) &&
           visit(QLatin1StringView("appearance"), values.appearance) &&
           visit(QLatin1StringView("smartEditingEnabled"), values.smartEditingEnabled) &&
           visit(QLatin1StringView("spellCheckingEnabled"), values.spellCheckingEnabled) &&
           visit(QLatin1StringView("scrollSyncEnabled"), values.scrollSyncEnabled) &&
           visit(QLatin1StringView("autosaveEnabled"), values.autosaveEnabled) &&
           visit(QLatin1StringView("autosaveInterval"), values.autosaveInterval) &&
           visit(QLatin1StringView("keyBindings"), values.keyBindings) &&
           visit(QLatin1StringView("smartEditingForPlainText"), values.smartEditingForPlainText) &&
           visit(QLatin1StringView("experimentalFormatsEnabled"),
                 values.experimentalFormatsEnabled) &&
           visit(QLatin1StringView("sidebarMode"), values.sidebarMode) &&
           visit(QLatin1StringView("nativeTabbing"), values.nativeTabbing) &&
           visit(QLatin1StringView("richPasteEnabled"), values.richPasteEnabled);
}

QJsonValue toJsonValue(double value) {
    return value;
}
QJsonValue toJsonValue(bool value) {
    return value;
}

template <class Enum>
requires std::is_enum_v<Enum> QJsonValue toJsonValue(Enum value) {
    return caseName(value);
}

QJsonValue toJsonValue(const KeyBindingMap& bindings) {
    QJsonObject object;
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
        object.insert(it.key(), it.value().toJson());
    }
    return object;
}

} // namespace

// Raises to the lower bound first, then cuts to the upper: with 10 to 24, 4 gives 10, 30 gives 24
// and 13 stays.
double SettingRange::clamp(double value) const {
    return std::min(std::max(value, lower), upper);
}

PreferencesValues PreferencesValues::normalized() const {
    PreferencesValues copy = *this;
    copy.fontSize = fontSizeRange.clamp(fontSize);
    copy.lineHeight = lineHeightRange.clamp(lineHeight);
    copy.measure = measureRange.clamp(measure);
    copy.autosaveInterval = autosaveIntervalRange.clamp(autosaveInterval);
    return copy;
}

QByteArray PreferencesValues::toJson() const {
    QJsonObject object;
    visitFields(*this, [&object](QLatin1StringView name, const auto& field) {
        object.insert(name, toJsonValue(field));
        // visitFields stops on false, so returning true is what gets every member written.
        return true;
    });
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PreferencesValues> PreferencesValues::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty text ends here too, as does a top-level array.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Starts from the defaults, which a missing member then keeps: {"fontSize":30} gives 30, still
    // outside its range, and 1.5 for lineHeight.
    PreferencesValues values;
    const bool readable = visitFields(values, [&object](QLatin1StringView name, auto& field) {
        return read(object, name, field);
    });
    // Members decoded before the failure are dropped with the value, so no half-read settings come
    // out.
    if (!readable) {
        return std::nullopt;
    }
    return values;
}

} // namespace quillet::app
