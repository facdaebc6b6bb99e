#include "commands/AppCommands.h"

#include "settings/Preferences.h"
#include "support/FilePanels.h"
#include "workspace/WindowActions.h"
#include "workspace/Workspace.h"

namespace quillet::app {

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
        if (Workspace* workspace = m_workspace()) {
            workspace->prompts().setOverlay(OverlayPresentation::none);
        }
    }
    switch (command) {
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
    default:
        if (Workspace* workspace = m_workspace()) {
            runOnWorkspace(*workspace, command);
        }
        break;
    }
}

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
    case AppCommandID::find:
        m_actions.textFinderAction(TextFinderAction::showFindInterface);
        return;
    case AppCommandID::findNext:
        m_actions.textFinderAction(TextFinderAction::nextMatch);
        return;
    case AppCommandID::findPrevious:
        m_actions.textFinderAction(TextFinderAction::previousMatch);
        return;
    case AppCommandID::useSelectionForFind:
        m_actions.textFinderAction(TextFinderAction::setSearchString);
        return;
    case AppCommandID::toggleSidebar:
        workspace.layout().toggleSidebar();
        return;
    case AppCommandID::editorOnly:
        documents.setViewMode(ViewMode::editor);
        return;
    case AppCommandID::splitView:
        documents.setViewMode(ViewMode::split);
        return;
    case AppCommandID::previewOnly:
        documents.setViewMode(ViewMode::preview);
        return;
    case AppCommandID::cycleViewMode:
        documents.cycleViewMode();
        return;
    case AppCommandID::bold:
        m_actions.editorAction(EditorAction::toggleStrong);
        return;
    case AppCommandID::italic:
        m_actions.editorAction(EditorAction::toggleEmphasis);
        return;
    case AppCommandID::link:
        m_actions.editorAction(EditorAction::insertLink);
        return;
    case AppCommandID::toggleTask:
        m_actions.editorAction(EditorAction::toggleCheckbox);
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
    case AppCommandID::alignTable:
        m_actions.editorAction(EditorAction::alignTable);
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
            active->setSmartEditingEnabled(!active->smartEditingEnabled());
        }
        return;
    case AppCommandID::toggleScrollSync: {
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
    case AppCommandID::pastePlain:
        m_actions.editorAction(EditorAction::pastePlain);
        return;
    default:
        // The commands that need no workspace run in run().
        return;
    }
}

std::optional<bool> AppCommands::checkedState(AppCommandID command) const {
    const auto isMode = [this](ViewMode mode) {
        const Workspace* workspace = m_workspace();
        return workspace && workspace->documents().activeTab() &&
               workspace->currentViewMode() == mode;
    };
    switch (command) {
    case AppCommandID::toggleScrollSync:
        return m_preferences.scrollSyncEnabled();
    case AppCommandID::editorOnly:
        return isMode(ViewMode::editor);
    case AppCommandID::splitView:
        return isMode(ViewMode::split);
    case AppCommandID::previewOnly:
        return isMode(ViewMode::preview);
    default:
        return std::nullopt;
    }
}

void AppCommands::openFile() {
    m_start();
    const std::optional<QUrl> file =
        m_panels.chooseFileToOpen(m_preferences.experimentalFormatsEnabled());
    if (Workspace* workspace = m_workspace(); file && workspace) {
        workspace->documents().open(*file);
    }
}

void AppCommands::openFolder() {
    m_start();
    const std::optional<QUrl> folder = m_panels.chooseFolderToOpen();
    if (Workspace* workspace = m_workspace(); folder && workspace) {
        workspace->openFolder(*folder);
    }
}

void AppCommands::print() {
    if (Workspace* workspace = m_workspace()) {
        if (const Workspace::TabPointer tab = workspace->documents().activeTab()) {
            m_actions.printDocument(tab);
        }
    }
}

void AppCommands::selectTab(int index) {
    if (Workspace* workspace = m_workspace()) {
        workspace->documents().selectTab(index);
    }
}

void AppCommands::toggleFocusMode() {
    if (Workspace* workspace = m_workspace()) {
        if (const Workspace::TabPointer tab = workspace->documents().activeTab()) {
            tab->setFocusModeEnabled(!tab->focusModeEnabled());
        }
    }
}

} // namespace quillet::app
