/*
 * Keeps at most one overlay view current for the window and swaps it whenever the workspace's
 * prompts report another value. The constructor and the signal both go through follow, which
 * compares the wanted value with the one last shown.
 */
#include "commands/OverlayPlace.h"

#include "commands/CommandPaletteView.h"
#include "commands/QuickOpenView.h"
#include "workspace/Workspace.h"

namespace quillet::app {

OverlayPlace::OverlayPlace(Workspace& workspace, OverlayHost& host, FuzzyRank fuzzyRank,
                           QWidget* windowContent)
    : QObject(windowContent), m_workspace(workspace), m_host(host),
      m_fuzzyRank(std::move(fuzzyRank)), m_windowContent(windowContent) {
    connect(&m_workspace.prompts(), &WorkspacePrompts::overlayChanged, this, &OverlayPlace::follow);
    follow();
}

void OverlayPlace::follow() {
    const OverlayPresentation wanted = m_workspace.prompts().overlay();
    if (wanted == m_shown) {
        return;
    }
    // Recorded before the views are swapped, so a repeated signal with the same value returns
    // above and leaves the current view alone.
    m_shown = wanted;
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
        m_current = nullptr;
    }
    switch (wanted) {
    case OverlayPresentation::quickOpen:
        m_current = new QuickOpenView(m_host, m_windowContent);
        break;
    case OverlayPresentation::commandPalette:
        m_current =
            new CommandPaletteView(m_host, m_fuzzyRank, m_workspace.preferences(), m_windowContent);
        break;
    case OverlayPresentation::none:
        break;
    }
}

} // namespace quillet::app
