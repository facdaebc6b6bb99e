// Which of a window's three panes show, from the sidebar flag, the view mode
// and the sidebar setting. The icon rail counts as a visible sidebar.
#pragma once

#include "PreferencesValues.h"
#include "ViewMode.h"

namespace quillet::app {

struct VisiblePanes {
    bool sidebar = false;
    bool editor = false;
    bool preview = false;

    bool operator==(const VisiblePanes&) const = default;
};

constexpr VisiblePanes visiblePanes(bool sidebarVisible, ViewMode viewMode, SidebarMode sidebarMode) {
    return {sidebarVisible && sidebarMode != SidebarMode::hidden, viewMode != ViewMode::preview,
            viewMode != ViewMode::editor};
}

} // namespace quillet::app
