// The Shortcuts section of the settings window: every command grouped by
// menu with its shortcut, the conflicts it has, and a button that records a
// new shortcut; then "Reset shortcuts". The rows show and forward; the
// ShortcutRecorder decides.
#pragma once

#include "keys/AppCommandID.h"

#include <QAbstractButton>
#include <QWidget>
#include <map>

class QLabel;

namespace quillet::app {

class ShortcutRecorder;

// Takes the key presses of one row while it records. It is given the focus
// when recording starts and keeps it afterwards; it is active only while its
// row records, and passes every key on when it is not.
class KeyCatcher : public QWidget {
    Q_OBJECT
public:
    KeyCatcher(ShortcutRecorder& recorder, AppCommandID command, QWidget* parent = nullptr);

    bool isActive() const;

protected:
    bool event(QEvent* event) override;

private:
    ShortcutRecorder& m_recorder;
    AppCommandID m_command;
};

// The face of a row's shortcut: the label on a rounded, lightly tinted
// background; clicking it starts or ends recording.
class ShortcutButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShortcutButton(QWidget* parent = nullptr);

    void setRecording(bool recording);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_recording = false;
};

class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(ShortcutRecorder& recorder, AppCommandID command, QWidget* parent = nullptr);

    AppCommandID command() const { return m_command; }
    KeyCatcher* catcher() const { return m_catcher; }
    ShortcutButton* button() const { return m_button; }
    // The conflicts text ("Conflicts with Save"), empty when hidden.
    QString conflictsText() const;
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ShortcutRecorder& m_recorder;
    AppCommandID m_command;
    KeyCatcher* m_catcher;
    QWidget* m_conflicts;
    QLabel* m_conflictsText;
    ShortcutButton* m_button;
};

class ShortcutsSection : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSection(ShortcutRecorder& recorder, QWidget* parent = nullptr);

    ShortcutRow* row(AppCommandID command) const { return m_rows.at(command); }

private:
    void refresh();

    ShortcutRecorder& m_recorder;
    std::map<AppCommandID, ShortcutRow*> m_rows;
};

} // namespace quillet::app
