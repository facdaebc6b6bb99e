// Which of a window's three panes show, from the sidebar flag, the view mode
// and the sidebar setting. The icon rail counts as a visible sidebar.
#pragma once

#include "settings/PreferencesValues.h"
#include "settings/ViewMode.h"

#include <QList>

namespace quillet::app {

struct VisiblePanes {
    bool sidebar = false;
    bool editor = false;
    bool preview = false;
    // The setting the flags were computed with.
    SidebarMode sidebarMode = SidebarMode::expanded;

    bool operator==(const VisiblePanes&) const = default;

    // The flags in pane order: sidebar, editor, preview.
    QList<bool> flags() const { return {sidebar, editor, preview}; }
    // The sidebar shows as the narrow icon rail.
    bool rail() const { return sidebar && sidebarMode == SidebarMode::rail; }
};

constexpr VisiblePanes visiblePanes(bool sidebarVisible, ViewMode viewMode,
                                    SidebarMode sidebarMode) {
    return {sidebarVisible && sidebarMode != SidebarMode::hidden, viewMode != ViewMode::preview,
            viewMode != ViewMode::editor, sidebarMode};
}

} // namespace quillet::app
