/*
 * Translates a shortcut between its stored form, a key text with modifier bits, and Qt's key codes
 * and modifiers, in both directions. Reading goes through firstCodePoint and qtKey for the key and
 * keyboardModifiers for the bits; recording runs the other way through recordedKeyText and
 * modifierBits. The two directions share the table of special keys and the function-key range, so
 * a change there alters both what old settings mean and what new recordings store. Building a
 * shortcut and matching a key press use the same conversion, so a menu and a key test agree about
 * one binding.
 */
#include "keys/KeyBinding.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <array>
#include <utility>

namespace quillet::app {
namespace {

// Qt also reports keypad and group-switch flags with a press; matches() strips them with this mask
// before comparing.
constexpr Qt::KeyboardModifiers shortcutModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Stored keys that are not printable characters: the control characters of
// Return, Tab, Escape and Delete, and the private-use codes the original
// platform gives arrows and other function keys.
// Where two codes give the same key, the later one is what a recording stores.
constexpr std::array<std::pair<char32_t, Qt::Key>, 16> specialKeys = {{
    {0x03, Qt::Key_Enter},
    {0x08, Qt::Key_Backspace},
    {0x09, Qt::Key_Tab},
    {0x0D, Qt::Key_Return},
    {0x19, Qt::Key_Backtab},
    {0x1B, Qt::Key_Escape},
    {0x7F, Qt::Key_Backspace},
    {0xF700, Qt::Key_Up},
    {0xF701, Qt::Key_Down},
    {0xF702, Qt::Key_Left},
    {0xF703, Qt::Key_Right},
    {0xF727, Qt::Key_Insert},
    {0xF728, Qt::Key_Delete},
    {0xF729, Qt::Key_Home},
    {0xF72B, Qt::Key_End},
    {0xF72C, Qt::Key_PageUp},
}};
// Kept outside specialKeys, so qtKey and recordedKeyText each handle it by a test of their own.
constexpr char32_t pageDownKey = 0xF72D;
// The range is contiguous: 0xF726 - 0xF704 is 34, so the last code is F35, and Insert follows at
// 0xF727.
constexpr char32_t firstFunctionKey = 0xF704; // F1; F2 ... F35 follow
constexpr char32_t lastFunctionKey = 0xF726;

// The text must not be empty, since at(0) is read unconditionally; both callers test for an empty
// key first. A character outside the basic plane takes two UTF-16 units and is joined here.
char32_t firstCodePoint(const QString& text) {
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    }
    return text.at(0).unicode();
}

// Qt names a printable key by its upper-case character.
Qt::Key qtKey(char32_t character) {
    // The table comes first because these codes are no characters that could be upper-cased into a
    // Qt key.
    for (const auto& [stored, key] : specialKeys) {
        if (stored == character) {
            return key;
        }
    }
    if (character == pageDownKey) {
        return Qt::Key_PageDown;
    }
    if (character >= firstFunctionKey && character <= lastFunctionKey) {
        // Code 0xF708 is 4 past the first, which gives Qt::Key_F5.
        return static_cast<Qt::Key>(Qt::Key_F1 + (character - firstFunctionKey));
    }
    // "k" (0x6B) becomes 0x4B, Qt::Key_K; "}" has no upper case and keeps its code.
    return static_cast<Qt::Key>(QChar::toUpper(character));
}

// Qt's codes for keys without a character start here; below it a key's code
// is the Unicode of its (upper-case) character.
constexpr int firstNonCharacterKey = 0x01000000;

} // namespace

// Bits other than the four named ones are dropped: 0x120001 gives Ctrl and Shift, and modifierBits
// turns that back into 0x120000.
Qt::KeyboardModifiers keyboardModifiers(std::uint64_t bits) {
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ControlModifier, (bits & KeyBinding::commandBit) != 0);
    modifiers.setFlag(Qt::ShiftModifier, (bits & KeyBinding::shiftBit) != 0);
    modifiers.setFlag(Qt::AltModifier, (bits & KeyBinding::optionBit) != 0);
    modifiers.setFlag(Qt::MetaModifier, (bits & KeyBinding::controlBit) != 0);
    return modifiers;
}

std::uint64_t modifierBits(Qt::KeyboardModifiers modifiers) {
    std::uint64_t bits = 0;
    if (modifiers & Qt::ControlModifier) {
        bits |= KeyBinding::commandBit;
    }
    if (modifiers & Qt::ShiftModifier) {
        bits |= KeyBinding::shiftBit;
    }
    if (modifiers & Qt::AltModifier) {
        bits |= KeyBinding::optionBit;
    }
    if (modifiers & Qt::MetaModifier) {
        bits |= KeyBinding::controlBit;
    }
    return bits;
}

bool isModifierKey(Qt::Key key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// The inverse of qtKey: special and function keys are looked up first, since their Qt codes lie
// outside the character range accepted further down or are control characters.
std::optional<QString> recordedKeyText(Qt::Key key) {
    std::optional<char32_t> stored;
    // The loop runs to the end on purpose: Backspace matches 0x08 and then 0x7F, and the later
    // code is the one stored.
    for (const auto& [code, special] : specialKeys) {
        if (special == key) {
            stored = code;
        }
    }
    if (key == Qt::Key_PageDown) {
        stored = pageDownKey;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        stored = firstFunctionKey + static_cast<char32_t>(key - Qt::Key_F1);
    }
    if (stored) {
        return QString::fromUcs4(&*stored, 1);
    }
    const int code = static_cast<int>(key);
    // Modifier and media keys have codes from 0x01000000 up, so they end here without a text.
    if (code < 0x20 || code >= firstNonCharacterKey ||
        QChar::isSurrogate(static_cast<char32_t>(code))) {
        return std::nullopt;
    }
    const char32_t character = static_cast<char32_t>(code);
    const QString lowered = QString::fromUcs4(&character, 1).toLower();
    // Lower-casing can give more than one character; the first one is kept.
    const bool pair = lowered.size() > 1 && lowered.at(0).isHighSurrogate();
    // A surrogate pair needs both of its units; taking one would store half a character.
    return lowered.left(pair ? 2 : 1);
}

QKeySequence KeyBinding::keyboardShortcut() const {
    if (key.isEmpty()) {
        return {};
    }
    return QKeySequence(QKeyCombination(keyboardModifiers(modifiers), qtKey(firstCodePoint(key))));
}

QString KeyBinding::nativeText() const {
    return keyboardShortcut().toString(QKeySequence::NativeText);
}

bool KeyBinding::matches(QKeyCombination pressed) const {
    if (key.isEmpty()) {
        return false;
    }
    // Both sides hold at most the four modifiers here, so an unknown stored bit cannot prevent a
    // match, although it still makes two bindings unequal.
    return pressed.key() == qtKey(firstCodePoint(key)) &&
           (pressed.keyboardModifiers() & shortcutModifierMask) == keyboardModifiers(modifiers);
}

QJsonObject KeyBinding::toJson() const {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("modifiers"), static_cast<qint64>(modifiers)}};
}

std::optional<KeyBinding> KeyBinding::fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue modifiers = object.value(QStringLiteral("modifiers"));
    if (!key.isString() || !modifiers.isDouble()) {
        return std::nullopt;
    }
    // toInteger gives the fallback for fractions and numbers out of range.
    const qint64 bits = modifiers.toInteger(-1);
    // The fallback of -1 and a stored negative number are refused together; 1.5, for example,
    // arrives here as -1. An empty key text passes, because it stands for a removed shortcut.
    if (bits < 0) {
        return std::nullopt;
    }
    return KeyBinding{key.toString(), static_cast<std::uint64_t>(bits)};
}

// Covers the same two fields as the defaulted equality, so equal bindings hash alike.
size_t qHash(const KeyBinding& binding, size_t seed) {
    return qHashMulti(seed, binding.key, binding.modifiers);
}

} // namespace quillet::app
