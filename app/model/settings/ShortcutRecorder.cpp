/*
 * Records key presses as command shortcuts and works out which commands share one. A row enters
 * and leaves m_recording through setRecording(), apart from cancelAll(), which empties the list at
 * once; keyPressed() ends the row's recording and writes the new binding to the preferences.
 * Labels and conflicts are computed from the preferences' current bindings on each call, so
 * nothing here has to be refreshed when they change.
 */
#include "settings/ShortcutRecorder.h"

#include "settings/Preferences.h"

#include <QStringList>
#include <algorithm>

namespace quillet::app {
namespace {

// An entry with an empty key means "no shortcut".
std::optional<KeyBinding> shortcutOf(AppCommandID command, const KeyBindingMap& bindings) {
    auto binding = keyBinding(command, bindings);
    if (binding && binding->key.isEmpty()) {
        return std::nullopt;
    }
    return binding;
}

} // namespace

std::vector<AppCommandID> shortcutConflicts(AppCommandID command, const KeyBindingMap& bindings) {
    std::vector<AppCommandID> conflicting;
    const auto own = shortcutOf(command, bindings);
    if (!own) {
        return conflicting;
    }
    for (const AppCommandID other : allAppCommands()) {
        // Since `own` holds a binding, a command without a shortcut compares unequal to it, so two
        // commands set to "no shortcut" are not reported.
        if (other != command && shortcutOf(other, bindings) == own) {
            conflicting.push_back(other);
        }
    }
    return conflicting;
}

ShortcutRecorder::ShortcutRecorder(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {}

bool ShortcutRecorder::isRecording(AppCommandID command) const {
    return std::ranges::find(m_recording, command) != m_recording.end();
}

std::optional<AppCommandID> ShortcutRecorder::keyTarget() const {
    if (m_recording.empty()) {
        return std::nullopt;
    }
    // If one row starts recording and then a second, keys go to the second; once that one ends,
    // the first is last again and gets them.
    return m_recording.back();
}

void ShortcutRecorder::toggleRecording(AppCommandID command) {
    setRecording(command, !isRecording(command));
}

void ShortcutRecorder::cancelRecording(AppCommandID command) {
    setRecording(command, false);
}

void ShortcutRecorder::cancelAll() {
    if (!m_recording.empty()) {
        m_recording.clear();
        emit recordingChanged();
    }
}

void ShortcutRecorder::keyPressed(AppCommandID command, QKeyCombination pressed) {
    if (!isRecording(command) || isModifierKey(pressed.key())) {
        return;
    }
    // Recording ends before the key's text is looked up, so a key without text ends it too.
    // Listeners to recordingChanged() still see the old binding at this point.
    setRecording(command, false);
    const auto key = recordedKeyText(pressed.key());
    if (!key) {
        return;
    }
    // The whole map is copied, changed and set again, which keeps the other commands' entries.
    KeyBindingMap bindings = m_preferences.keyBindings();
    bindings.insert(rawValue(command), KeyBinding{*key, modifierBits(pressed.keyboardModifiers())});
    m_preferences.setKeyBindings(std::move(bindings));
}

void ShortcutRecorder::resetShortcuts() {
    m_preferences.setKeyBindings({});
}

std::optional<KeyBinding> ShortcutRecorder::effectiveBinding(AppCommandID command) const {
    return shortcutOf(command, m_preferences.keyBindings());
}

QString ShortcutRecorder::shortcutText(AppCommandID command) const {
    if (isRecording(command)) {
        return typeAKeyText;
    }
    const auto binding = effectiveBinding(command);
    return binding ? binding->nativeText() : noShortcutText;
}

std::vector<AppCommandID> ShortcutRecorder::conflicts(AppCommandID command) const {
    return shortcutConflicts(command, m_preferences.keyBindings());
}

QString ShortcutRecorder::conflictingTitles(AppCommandID command) const {
    QStringList titles;
    for (const AppCommandID other : conflicts(command)) {
        titles << title(other);
    }
    return titles.join(QStringLiteral(", "));
}

void ShortcutRecorder::setRecording(AppCommandID command, bool recording) {
    // This guard keeps a command from being listed twice and the signal from firing without a
    // change.
    if (recording == isRecording(command)) {
        return;
    }
    if (recording) {
        m_recording.push_back(command);
    } else {
        std::erase(m_recording, command);
    }
    emit recordingChanged();
}

} // namespace quillet::app
