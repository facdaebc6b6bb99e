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

void AppCommands::run(AppCommandID command) {
    switch (command) {
    case AppCommandID::open:
    case AppCommandID::newTab:
        openFile();
        return;
    case AppCommandID::openFolder:
        openFolder();
        return;
    // Neither needs a workspace: the window closes, the report says there
    // is none.
    case AppCommandID::closeWindow:
        m_actions.closeWindow();
        return;
    case AppCommandID::exportDiagnostics:
        m_actions.exportDiagnostics();
        return;
    default:
        if (Workspace* workspace = m_workspace()) {
            workspace->runCommand(command, m_actions);
        }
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
