// The overlay place of a window: follows WorkspacePrompts::overlay and shows a fresh
// QuickOpenView or CommandPaletteView over the window's content each time it
// becomes quickOpen or commandPalette. The view on show is removed with
// deleteLater() when the value changes, since the change is usually asked
// from inside that view's own key or click handler.
#pragma once

#include "commands/PaletteRanker.h"
#include "workspace/OverlayHost.h"
#include "workspace/WorkspaceValues.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillet::app {

class OverlayChrome;
class Workspace;

class OverlayPlace : public QObject {
    Q_OBJECT
public:
    // Shows what the workspace's overlay already asks for.
    OverlayPlace(Workspace& workspace, OverlayHost& host, FuzzyRank fuzzyRank,
                 QWidget* windowContent);

    // The overlay on show, or null.
    OverlayChrome* current() const { return m_current; }

private:
    void follow();

    Workspace& m_workspace;
    OverlayHost& m_host;
    const FuzzyRank m_fuzzyRank;
    QWidget* const m_windowContent;
    QPointer<OverlayChrome> m_current;
    OverlayPresentation m_shown = OverlayPresentation::none;
};

} // namespace quillet::app
