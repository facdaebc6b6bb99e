// The layout of one window: the sidebar (its section, whether it shows and
// the mode it had before it was hidden) and the shares of the sidebar, the
// editor and the preview. The ratios and the sidebar flag are stored per
// window key in the window state store.
#pragma once

#include "settings/PreferencesValues.h"
#include "support/Observable.h"
#include "workspace/WorkspaceValues.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quillet::app {

class Preferences;
class WindowStateStore;

class WindowLayout : public QObject {
    Q_OBJECT
public:
    WindowLayout(WindowStateStore& stateStore, Preferences& preferences, QObject* parent = nullptr);

    SidebarTab sidebarTab() const { return m_sidebarTab; }
    void setSidebarTab(SidebarTab tab) {
        assignIfChanged(m_sidebarTab, tab, this, &WindowLayout::sidebarTabChanged);
    }
    bool sidebarVisible() const { return m_sidebarVisible; }
    SidebarMode lastSidebarModeBeforeHidden() const { return m_lastSidebarModeBeforeHidden; }
    // The shares of the sidebar, the editor and the preview.
    const QList<double>& splitRatio() const { return m_splitRatio; }
    // The key of this window's layout in the window state store.
    const QString& windowKey() const { return m_windowKey; }
    void setWindowKey(QString key) {
        assignIfChanged(m_windowKey, std::move(key), this, &WindowLayout::windowKeyChanged);
    }
    // Raised to ask the search sidebar to focus its field.
    int searchFocusGeneration() const { return m_searchFocusGeneration; }

    // Normalised (three ratios with a positive sum, else the defaults); the
    // layout is saved only when the ratios change.
    void setSplitRatio(const QList<double>& ratios);
    // Hides the sidebar through the sidebarMode setting, remembering the mode,
    // or brings the remembered mode back; saves the layout.
    void toggleSidebar();
    // Follows a change of the sidebarMode setting; saves the layout.
    void syncSidebarWithPreferences();
    // Shows the sidebar with the section, in the remembered mode when its
    // setting hid it; saves the layout when it was hidden.
    void showSidebar(SidebarTab tab);
    // Shows the sidebar's search section as showSidebar does, then raises
    // searchFocusGeneration: the field takes the focus only on screen.
    void focusSearch();
    // The ratios and sidebar flag stored for windowKey (the defaults when none).
    void restoreLayout();
    void saveLayout();

signals:
    void sidebarTabChanged();
    void sidebarVisibleChanged();
    void lastSidebarModeBeforeHiddenChanged();
    void splitRatioChanged();
    void windowKeyChanged();
    void searchFocusGenerationChanged();

private:
    // Shows the sidebar, bringing back the remembered mode when its setting
    // is hidden; saves the layout when anything changed.
    void revealSidebar();
    void setSidebarVisible(bool visible) {
        assignIfChanged(m_sidebarVisible, visible, this, &WindowLayout::sidebarVisibleChanged);
    }
    void setLastSidebarModeBeforeHidden(SidebarMode mode) {
        assignIfChanged(m_lastSidebarModeBeforeHidden, mode, this,
                        &WindowLayout::lastSidebarModeBeforeHiddenChanged);
    }
    void setSplitRatioValue(QList<double> ratios) {
        assignIfChanged(m_splitRatio, std::move(ratios), this, &WindowLayout::splitRatioChanged);
    }

    WindowStateStore& m_stateStore;
    Preferences& m_preferences;
    SidebarTab m_sidebarTab = SidebarTab::toc;
    bool m_sidebarVisible = true;
    SidebarMode m_lastSidebarModeBeforeHidden = SidebarMode::expanded;
    QList<double> m_splitRatio{0.2, 0.4, 0.4};
    QString m_windowKey = QStringLiteral("main");
    int m_searchFocusGeneration = 0;
};

} // namespace quillet::app
