// The window's one command dispatcher: the menu bar, the key shortcuts and
// the command palette all run a catalogue command through run(), and each
// command's effect is written here once. The open items start the
// application first and show their panel even when there is no workspace;
// closing the window and exporting diagnostics need none either. Before
// start-up has made a workspace, every other command does nothing. A
// command chosen in an overlay first takes the overlay off, except the two
// that show one; from the menu bar the overlay stays as it is.
//
// The fixed menu items (Print…, Tab 1 to Tab 9, Focus Mode, ...) are not in
// the catalogue; the effects on the workspace are the operations below, and
// the menu bar, which holds the rest, runs them all for the palette.
#pragma once

#include "keys/AppCommandID.h"
#include "keys/MenuItems.h"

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
    // Where a command was chosen.
    enum class Origin { menu, overlay };

    // `start` runs the application's start-up; it does nothing once it ran.
    AppCommands(WorkspaceSource workspace, std::function<void()> start, FilePanels& panels,
                Preferences& preferences, WindowActions& actions);

    void run(AppCommandID command, Origin origin = Origin::menu);
    // A fixed menu item, through the runner the menu bar gives (nothing
    // without one); chosen in an overlay, the overlay goes first.
    void run(FixedMenuItem item, Origin origin = Origin::menu);
    void setFixedItemRunner(std::function<void(FixedMenuItem)> runner) {
        m_fixedItemRunner = std::move(runner);
    }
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
    // The commands that work on the window's workspace.
    void runOnWorkspace(Workspace& workspace, AppCommandID command);

    const WorkspaceSource m_workspace;
    const std::function<void()> m_start;
    FilePanels& m_panels;
    Preferences& m_preferences;
    WindowActions& m_actions;
    std::function<void(FixedMenuItem)> m_fixedItemRunner;
};

} // namespace quillet::app
