// KeyBinding: one keyboard shortcut as the settings store it. The modifier
// bits keep the stored values of the original platform's event flags, so
// stored shortcuts stay readable; on Linux Command is Ctrl, Option is Alt,
// Control is Meta (the Super key) and Shift is Shift.
#pragma once

#include <QJsonObject>
#include <QKeyCombination>
#include <QKeySequence>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

class QJsonValue;

namespace quillet::app {

struct KeyBinding {
    static constexpr std::uint64_t shiftBit = 0x20000;
    static constexpr std::uint64_t controlBit = 0x40000;
    static constexpr std::uint64_t optionBit = 0x80000;
    static constexpr std::uint64_t commandBit = 0x100000;

    // The key as typed, normally one character; only its first character
    // makes the shortcut. Empty means "no shortcut".
    QString key;
    // Every bit is kept and compared; only the four above take effect.
    std::uint64_t modifiers = 0;

    bool operator==(const KeyBinding&) const = default;

    // The shortcut in force: the first character of the key with the mapped
    // modifiers; empty (no shortcut) when the key is empty.
    QKeySequence keyboardShortcut() const;
    // The shortcut the way Linux users read it ("Ctrl+Shift+K"); empty when
    // there is no shortcut.
    QString nativeText() const;
    // Whether a key press, as Qt reports it, is this shortcut: the same key
    // code and the same Shift, Ctrl, Alt and Meta (keypad and group-switch
    // flags are ignored). A shifted symbol compares as the layout reports it
    // ("}" is not "]").
    bool matches(QKeyCombination pressed) const;

    // {"key": text, "modifiers": unsigned integer}.
    QJsonObject toJson() const;
    // Both members are required with exactly those types; anything else gives
    // none.
    static std::optional<KeyBinding> fromJson(const QJsonValue& json);
};

size_t qHash(const KeyBinding& binding, size_t seed = 0);

// The user's shortcuts: command id to binding. An entry replaces the
// command's default; an entry with an empty key removes its shortcut.
using KeyBindingMap = QMap<QString, KeyBinding>;

// The one conversion between stored modifier bits and Qt's modifiers, used by
// menus, the palette and the shortcut recorder alike.
Qt::KeyboardModifiers keyboardModifiers(std::uint64_t modifierBits);
std::uint64_t modifierBits(Qt::KeyboardModifiers modifiers);

// Keys that only modify others (Shift, Ctrl, Alt, Meta, AltGr, Super, Hyper,
// the lock keys): a press of one alone is not a shortcut.
bool isModifierKey(Qt::Key key);
// The key text a recorded press of `key` stores: the key's character
// lower-cased ("k" for K, "}" for the brace Shift makes of "]"), or the stored
// code of a non-printing key (Return, Tab, arrows, F1...); none for a key
// without either (media keys, dead keys, modifiers).
std::optional<QString> recordedKeyText(Qt::Key key);

} // namespace quillet::app
