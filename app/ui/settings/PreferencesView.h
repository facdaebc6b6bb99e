// PreferencesView: the whole content of the settings window. Every control
// writes its setting through Preferences at once (no apply step) and shows
// the stored, clamped value back; changes made elsewhere show at once. The
// Shortcuts section records key bindings through a ShortcutRecorder.
#pragma once

#include <QScrollArea>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace quillet::app {

class Preferences;
class ShortcutRecorder;
class ShortcutsSection;
class ValueStepper;

class PreferencesView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columnWidth = 460;
    // Tall enough for every group above the shortcuts to show without
    // scrolling, short enough for the window to fit a 1280 by 720 screen
    // with its title bar and the desktop's panel.
    static constexpr int viewHeight = 640;

    PreferencesView(Preferences& preferences, ShortcutRecorder& recorder,
                    QWidget* parent = nullptr);

    // With the desktop's increased contrast the row dividers are stronger;
    // nothing else changes. Starts from UiEnvironment::increasedContrast().
    bool increasedContrast() const { return m_increasedContrast; }
    void setIncreasedContrast(bool increased);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildColumn();
    void refresh();

    Preferences& m_preferences;
    ShortcutRecorder& m_recorder;
    bool m_increasedContrast = false;

    QComboBox* m_typeface = nullptr;
    ValueStepper* m_fontSize = nullptr;
    QSlider* m_lineHeight = nullptr;
    QLabel* m_lineHeightText = nullptr;
    QSlider* m_measure = nullptr;
    QLabel* m_measureText = nullptr;
    QButtonGroup* m_appearance = nullptr;
    QComboBox* m_sidebarMode = nullptr;
    QCheckBox* m_nativeTabbing = nullptr;
    QCheckBox* m_smartEditing = nullptr;
    QCheckBox* m_smartEditingForPlainText = nullptr;
    QCheckBox* m_spellChecking = nullptr;
    QCheckBox* m_experimentalFormats = nullptr;
    QCheckBox* m_richPaste = nullptr;
    QCheckBox* m_autosave = nullptr;
    ValueStepper* m_autosaveInterval = nullptr;
};

} // namespace quillet::app
