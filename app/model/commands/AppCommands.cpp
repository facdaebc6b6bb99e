/*
 * Carries out the application's commands, whether they come from the overlay or elsewhere. run()
 * takes the overlay off where needed, handles opening files and folders, closing the window and
 * exporting diagnostics itself, and hands the rest to runOnWorkspace. There a command becomes an
 * editor, find bar or view mode action, or a direct call on the workspace's parts. The workspace
 * is asked for at each use and not kept, so one that appears later is found, and commands that
 * need one do nothing while there is none.
 */
#include "commands/AppCommands.h"

#include "settings/Preferences.h"
#include "support/FilePanels.h"
#include "workspace/WindowActions.h"
#include "workspace/Workspace.h"

#include <optional>

namespace quillet::app {

namespace {

// The commands that hand the editor one of its own actions.
std::optional<EditorAction> editorActionOf(AppCommandID command) {
    // An empty result means the command is not the editor's, and runOnWorkspace goes on to the
    // next look-up.
    switch (command) {
    case AppCommandID::bold:
        return EditorAction::toggleStrong;
    case AppCommandID::italic:
        return EditorAction::toggleEmphasis;
    case AppCommandID::link:
        return EditorAction::insertLink;
    case AppCommandID::toggleTask:
        return EditorAction::toggleCheckbox;
    case AppCommandID::alignTable:
        return EditorAction::alignTable;
    case AppCommandID::pastePlain:
        return EditorAction::pastePlain;
    default:
        return std::nullopt;
    }
}

// The commands of the find bar.
std::optional<TextFinderAction> finderActionOf(AppCommandID command) {
    switch (command) {
    case AppCommandID::find:
        return TextFinderAction::showFindInterface;
    case AppCommandID::findNext:
        return TextFinderAction::nextMatch;
    case AppCommandID::findPrevious:
        return TextFinderAction::previousMatch;
    case AppCommandID::useSelectionForFind:
        return TextFinderAction::setSearchString;
    default:
        return std::nullopt;
    }
}

// The commands that choose a view mode.
std::optional<ViewMode> viewModeOf(AppCommandID command) {
    // Shared by runOnWorkspace, which sets the mode, and checkedState, which compares it with the
    // current one, so a mode added here works in both.
    switch (command) {
    case AppCommandID::editorOnly:
        return ViewMode::editor;
    case AppCommandID::splitView:
        return ViewMode::split;
    case AppCommandID::previewOnly:
        return ViewMode::preview;
    default:
        return std::nullopt;
    }
}

} // namespace

AppCommands::AppCommands(WorkspaceSource workspace, std::function<void()> start, FilePanels& panels,
                         Preferences& preferences, WindowActions& actions)
    : m_workspace(std::move(workspace)), m_start(std::move(start)), m_panels(panels),
      m_preferences(preferences), m_actions(actions) {}

void AppCommands::run(AppCommandID command, Origin origin) {
    // The overlay goes first: taking it off hands the keyboard back to the
    // editor, which the editor's own commands act on and which a command
    // that focuses something else (the find bar, the search field) must not
    // lose to afterwards.
    if (origin == Origin::overlay && command != AppCommandID::quickOpen &&
        command != AppCommandID::commandPalette) {
        // Quick open and the command palette are left out above because runOnWorkspace sets their
        // own overlay in place of the one showing.
        if (Workspace* workspace = m_workspace()) {
            workspace->prompts().setOverlay(OverlayPresentation::none);
        }
    }
    switch (command) {
    // A new tab starts with choosing a file too, so both commands share one path.
    case AppCommandID::open:
    case AppCommandID::newTab:
        openFile();
        break;
    case AppCommandID::openFolder:
        openFolder();
        break;
    // Neither needs a workspace: the window closes, the report says there
    // is none.
    case AppCommandID::closeWindow:
        m_actions.closeWindow();
        break;
    case AppCommandID::exportDiagnostics:
        m_actions.exportDiagnostics();
        break;
    // A command not named above needs a workspace and is dropped when there is none.
    default:
        if (Workspace* workspace = m_workspace()) {
            runOnWorkspace(*workspace, command);
        }
        break;
    }
}

// Fixed items have no exceptions: from the overlay, each one takes it off first. The item itself
// goes to m_fixedItemRunner, and nothing more happens while that is unset.
void AppCommands::run(FixedMenuItem item, Origin origin) {
    if (origin == Origin::overlay) {
        if (Workspace* workspace = m_workspace()) {
            workspace->prompts().setOverlay(OverlayPresentation::none);
        }
    }
    if (m_fixedItemRunner) {
        m_fixedItemRunner(item);
    }
}

void AppCommands::runOnWorkspace(Workspace& workspace, AppCommandID command) {
    DocumentSession& documents = workspace.documents();
    // The three look-ups share no command with each other or with the switch below, so their order
    // does not matter; each one that matches ends the method.
    if (const std::optional<EditorAction> action = editorActionOf(command)) {
        m_actions.editorAction(*action);
        return;
    }
    if (const std::optional<TextFinderAction> action = finderActionOf(command)) {
        m_actions.textFinderAction(*action);
        return;
    }
    if (const std::optional<ViewMode> mode = viewModeOf(command)) {
        documents.setViewMode(*mode);
        return;
    }
    // Null when no tab is active, so the cases that use the tab, or close others relative to it,
    // check it first.
    const Workspace::TabPointer active = documents.activeTab();
    switch (command) {
    case AppCommandID::save:
        if (active) {
            documents.save(active);
        }
        return;
    case AppCommandID::saveAll:
        documents.saveAll();
        return;
    case AppCommandID::closeTab:
        documents.closeTab(documents.activeIndex());
        return;
    case AppCommandID::toggleSidebar:
        workspace.layout().toggleSidebar();
        return;
    case AppCommandID::cycleViewMode:
        documents.cycleViewMode();
        return;
    case AppCommandID::nextTab:
        documents.nextTab();
        return;
    case AppCommandID::previousTab:
        documents.previousTab();
        return;
    case AppCommandID::closeOthers:
        if (active) {
            documents.closeOtherTabs(documents.activeIndex());
        }
        return;
    case AppCommandID::closeTabsToRight:
        if (active) {
            documents.closeTabsToRight(documents.activeIndex());
        }
        return;
    case AppCommandID::quickOpen:
        workspace.prompts().setOverlay(OverlayPresentation::quickOpen);
        return;
    case AppCommandID::workspaceSearch:
        workspace.focusWorkspaceSearch();
        return;
    case AppCommandID::commandPalette:
        workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
        return;
    case AppCommandID::foldSection:
        documents.foldSection();
        return;
    case AppCommandID::unfoldSection:
        documents.unfoldSection();
        return;
    case AppCommandID::foldAll:
        documents.foldAll();
        return;
    case AppCommandID::unfoldAll:
        documents.unfoldAll();
        return;
    case AppCommandID::toggleSmartEditingForFile:
        if (active) {
            // Flips the flag of the active tab alone, unlike scroll sync below, which is one
            // preference for the whole application.
            active->setSmartEditingEnabled(!active->smartEditingEnabled());
        }
        return;
    case AppCommandID::toggleScrollSync: {
        // The new value is worked out once, before it is stored. From on, enabled is false: the
        // preference is switched off and the requests still held by the documents are cleared, so
        // none outlives the setting. From off, only the preference changes.
        const bool enabled = !m_preferences.scrollSyncEnabled();
        m_preferences.setScrollSyncEnabled(enabled);
        if (!enabled) {
            documents.clearScrollSyncRequests();
        }
        return;
    }
    case AppCommandID::exportHTML:
        if (active) {
            m_actions.exportHTML(active);
        }
        return;
    case AppCommandID::exportPDF:
        if (active) {
            m_actions.printDocument(active);
        }
        return;
    case AppCommandID::compareWithDisk:
        documents.compareWithDisk();
        return;
    default:
        // The commands that need no workspace run in run().
        return;
    }
}

// Tells three cases apart: no value for a command that has no on/off state, otherwise true or
// false. Scroll sync is answered from the preferences and so needs no workspace.
std::optional<bool> AppCommands::checkedState(AppCommandID command) const {
    if (command == AppCommandID::toggleScrollSync) {
        return m_preferences.scrollSyncEnabled();
    }
    if (const std::optional<ViewMode> mode = viewModeOf(command)) {
        const Workspace* workspace = m_workspace();
        // Without a workspace or an active tab every view mode is unchecked. With a tab in split
        // mode, splitView gives true and editorOnly false.
        return workspace && workspace->documents().activeTab() &&
               workspace->currentViewMode() == *mode;
    }
    return std::nullopt;
}

void AppCommands::openFile() {
    // Comes first, so that a workspace made by the start is already there when it is asked for
    // below.
    m_start();
    const std::optional<QUrl> file =
        m_panels.chooseFileToOpen(m_preferences.experimentalFormatsEnabled());
    // Asked for only after the panel has returned, so the pointer is not held while the user
    // chooses. A cancelled panel or a missing workspace opens nothing.
    if (Workspace* workspace = m_workspace(); file && workspace) {
        workspace->documents().open(*file);
    }
}

// Follows the same order as openFile: start, choose, then look up the workspace. The folder goes
// to the workspace itself, not to its documents.
void AppCommands::openFolder() {
    m_start();
    const std::optional<QUrl> folder = m_panels.chooseFolderToOpen();
    if (Workspace* workspace = m_workspace(); folder && workspace) {
        workspace->openFolder(*folder);
    }
}

// Ends in the same window action as the exportPDF command, and does nothing without an active tab.
void AppCommands::print() {
    if (Workspace* workspace = m_workspace()) {
        if (const Workspace::TabPointer tab = workspace->documents().activeTab()) {
            m_actions.printDocument(tab);
        }
    }
}

// The index is passed on unchecked; only the workspace's presence is tested here.
void AppCommands::selectTab(int index) {
    if (Workspace* workspace = m_workspace()) {
        workspace->documents().selectTab(index);
    }
}

// Focus mode belongs to the tab, so switching it leaves the other tabs' own flags as they were.
void AppCommands::toggleFocusMode() {
    if (Workspace* workspace = m_workspace()) {
        if (const Workspace::TabPointer tab = workspace->documents().activeTab()) {
            tab->setFocusModeEnabled(!tab->focusModeEnabled());
        }
    }
}

} // namespace quillet::app
