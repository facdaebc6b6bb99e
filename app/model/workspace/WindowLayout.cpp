/*
 * Keeps one window's sidebar state and pane shares and writes them to the state store as they
 * change. Both the sidebarMode preference and the window's own flag bear on the sidebar, and
 * toggling, following the preference and revealing bring the two into line. Loading and saving go
 * by the window key, so it has to be set before either.
 */
#include "workspace/WindowLayout.h"

#include "settings/Preferences.h"
#include "settings/WindowStateStore.h"

namespace quillet::app {

WindowLayout::WindowLayout(WindowStateStore& stateStore, Preferences& preferences, QObject* parent)
    : QObject(parent), m_stateStore(stateStore), m_preferences(preferences) {}

void WindowLayout::setSplitRatio(const QList<double>& ratios) {
    QList<double> normalized = WindowLayoutState{ratios, m_sidebarVisible}.normalized().splitRatio;
    // Compared after normalising, so input that comes down to the shares already held causes no
    // write.
    if (normalized != m_splitRatio) {
        setSplitRatioValue(std::move(normalized));
        saveLayout();
    }
}

void WindowLayout::toggleSidebar() {
    if (m_preferences.sidebarMode() == SidebarMode::hidden) {
        m_preferences.setSidebarMode(m_lastSidebarModeBeforeHidden);
        setSidebarVisible(true);
    } else {
        // Read before the preference turns hidden; afterwards hidden itself would be remembered
        // and the next toggle would bring nothing back.
        setLastSidebarModeBeforeHidden(m_preferences.sidebarMode());
        m_preferences.setSidebarMode(SidebarMode::hidden);
        setSidebarVisible(false);
    }
    saveLayout();
}

void WindowLayout::syncSidebarWithPreferences() {
    if (m_preferences.sidebarMode() == SidebarMode::hidden) {
        setSidebarVisible(false);
    } else {
        setLastSidebarModeBeforeHidden(m_preferences.sidebarMode());
        setSidebarVisible(true);
    }
    saveLayout();
}

void WindowLayout::showSidebar(SidebarTab tab) {
    setSidebarTab(tab);
    revealSidebar();
}

void WindowLayout::focusSearch() {
    revealSidebar();
    setSidebarTab(SidebarTab::search);
    // A counter, not a flag: asking again while the search section already shows still gives a new
    // value to react to.
    raiseCounter(m_searchFocusGeneration, this, &WindowLayout::searchFocusGenerationChanged);
}

void WindowLayout::revealSidebar() {
    // Hidden by its setting (Toggle Sidebar), the sidebar comes back in the
    // mode it had: the flag alone would leave it off screen.
    const bool hiddenMode = m_preferences.sidebarMode() == SidebarMode::hidden;
    if (!m_sidebarVisible || hiddenMode) {
        if (hiddenMode) {
            m_preferences.setSidebarMode(m_lastSidebarModeBeforeHidden);
        }
        setSidebarVisible(true);
        saveLayout();
    }
}

void WindowLayout::restoreLayout() {
    const WindowLayoutState state = m_stateStore.load(m_windowKey);
    setSplitRatioValue(state.splitRatio);
    setSidebarVisible(state.sidebarVisible);
}

void WindowLayout::saveLayout() {
    m_stateStore.save(WindowLayoutState{m_splitRatio, m_sidebarVisible}, m_windowKey);
}

} // namespace quillet::app
