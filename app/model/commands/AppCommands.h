// What the menu bar's items do. Catalogue items run the command's effect on
// the window's workspace (the overlay stays as it is); the open items start
// the application first and show their panel even when there is no
// workspace; the fixed items print, select a tab by position or switch the
// active tab's focus mode. Before start-up has made a workspace, the items
// that need one do nothing.
#pragma once

#include "keys/AppCommandID.h"

#include <functional>
#include <optional>

namespace quillet::app {

class FilePanels;
class Preferences;
class WindowActions;
class Workspace;

class AppCommands {
public:
    using WorkspaceSource = std::function<Workspace*()>;

    // `start` runs the application's start-up; it does nothing once it ran.
    AppCommands(WorkspaceSource workspace, std::function<void()> start, FilePanels& panels,
                Preferences& preferences, WindowActions& actions);

    void run(AppCommandID command);
    // Whether the command's menu item shows a check, for the commands that
    // switch a state: synchronised scrolling (the setting), and each view
    // mode, checked while it is the active tab's (none without a tab). None
    // for every other command.
    std::optional<bool> checkedState(AppCommandID command) const;
    // The open panel, then the chosen file in the workspace.
    void openFile();
    void openFolder();
    // The fixed "Print…": the same as exporting PDF.
    void print();
    // The fixed "Tab 1" to "Tab 9" (index 0 to 8).
    void selectTab(int index);
    void toggleFocusMode();

    Workspace* workspace() const { return m_workspace(); }

private:
    const WorkspaceSource m_workspace;
    const std::function<void()> m_start;
    FilePanels& m_panels;
    Preferences& m_preferences;
    WindowActions& m_actions;
};

} // namespace quillet::app
