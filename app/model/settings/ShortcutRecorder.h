// ShortcutRecorder: the shortcut rows of the settings window. It knows which
// rows are recording, turns a key press into the row's new binding, and tells
// which commands share a shortcut.
//
// One recorder lives as long as the settings it edits; the settings window
// drives it while it is open and ends every recording when it closes. While
// isRecording() is true the menu bar keeps its shortcuts from firing, so the
// press that is being recorded reaches the recorder.
#pragma once

#include "keys/AppCommandID.h"
#include "keys/KeyBinding.h"

#include <QKeyCombination>
#include <QObject>
#include <optional>
#include <vector>

namespace quillet::app {

class Preferences;

// The commands other than `command` whose shortcut is exactly the shortcut
// `command` has under `bindings` (same key text, same modifier bits), in
// catalogue order. A command without a shortcut conflicts with nothing.
std::vector<AppCommandID> shortcutConflicts(AppCommandID command, const KeyBindingMap& bindings);

class ShortcutRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
public:
    static inline const QString typeAKeyText = QStringLiteral("Type a key…");
    static inline const QString noShortcutText = QStringLiteral("None");

    explicit ShortcutRecorder(Preferences& preferences, QObject* parent = nullptr);

    Preferences& preferences() const { return m_preferences; }

    // Whether any row is recording.
    bool isRecording() const { return !m_recording.empty(); }
    bool isRecording(AppCommandID command) const;
    // The recording row started last, which is where key presses go.
    std::optional<AppCommandID> keyTarget() const;

    // A click on the row's shortcut: starts recording, or ends it storing
    // nothing.
    void toggleRecording(AppCommandID command);
    // Ends the row's recording storing nothing (Escape).
    void cancelRecording(AppCommandID command);
    // Ends every recording storing nothing (the window closed).
    void cancelAll();
    // A key press while the row records. A press of a modifier alone is
    // ignored and recording goes on; any other press ends the recording and
    // stores the key's text with its Shift, Ctrl, Alt and Meta as the
    // command's entry (even when it equals the default). A key without text
    // stores nothing. Does nothing when the row is not recording.
    void keyPressed(AppCommandID command, QKeyCombination pressed);

    // "Reset shortcuts": every command back on its default.
    void resetShortcuts();

    // The shortcut in force for the command: its entry, else its default;
    // none when neither gives a key.
    std::optional<KeyBinding> effectiveBinding(AppCommandID command) const;
    // The row's label: "Type a key…" while recording, else the shortcut as
    // Linux shows it ("Ctrl+Shift+K"), or "None".
    QString shortcutText(AppCommandID command) const;
    std::vector<AppCommandID> conflicts(AppCommandID command) const;
    // The conflicting commands' titles joined by ", "; empty without any.
    QString conflictingTitles(AppCommandID command) const;

signals:
    void recordingChanged();

private:
    void setRecording(AppCommandID command, bool recording);

    Preferences& m_preferences;
    std::vector<AppCommandID> m_recording; // in the order recording started
};

} // namespace quillet::app
