// The command dispatcher: one catalogue command on the window's workspace,
// its editor and its panels.
#include "settings/Preferences.h"
#include "workspace/WindowActions.h"
#include "workspace/Workspace.h"

namespace quillet::app {

// Runs the command, then takes down the overlay it may have been picked from. The two commands
// that put up an overlay are left out, or theirs would vanish at once. The switch lives in its own
// function because its cases return early, and the overlay step has to follow each of them.
void Workspace::perform(AppCommandID command, WindowActions& actions) {
    runCommand(command, actions);
    if (command != AppCommandID::quickOpen && command != AppCommandID::commandPalette) {
        m_prompts.setOverlay(OverlayPresentation::none);
    }
}

// Hands the command to the session, the layout, the prompts or the window's actions. The active
// tab is read once up front and is null when none is open, so the cases that use it check it
// first. The switch has no default, which lets a compiler with switch warnings point out a command
// without a case.
void Workspace::runCommand(AppCommandID command, WindowActions& actions) {
    DocumentSession& documents = m_documents;
    const TabPointer active = documents.activeTab();
    switch (command) {
    case AppCommandID::open:
    // No untitled document is made here: a new tab starts from a chosen file, just as opening
    // does.
    case AppCommandID::newTab:
        actions.chooseFileToOpen();
        return;
    case AppCommandID::openFolder:
        actions.chooseFolderToOpen();
        return;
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
    case AppCommandID::closeWindow:
        actions.closeWindow();
        return;
    case AppCommandID::find:
        // The find and formatting commands are passed on without a check for a tab, so the
        // window's actions receive them even when none is open.
        actions.textFinderAction(TextFinderAction::showFindInterface);
        return;
    case AppCommandID::findNext:
        actions.textFinderAction(TextFinderAction::nextMatch);
        return;
    case AppCommandID::findPrevious:
        actions.textFinderAction(TextFinderAction::previousMatch);
        return;
    case AppCommandID::useSelectionForFind:
        actions.textFinderAction(TextFinderAction::setSearchString);
        return;
    case AppCommandID::toggleSidebar:
        m_layout.toggleSidebar();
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
        actions.editorAction(EditorAction::toggleStrong);
        return;
    case AppCommandID::italic:
        actions.editorAction(EditorAction::toggleEmphasis);
        return;
    case AppCommandID::link:
        actions.editorAction(EditorAction::insertLink);
        return;
    case AppCommandID::toggleTask:
        actions.editorAction(EditorAction::toggleCheckbox);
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
        // The prompts hold one overlay value, so quick open run from the command palette replaces
        // the palette.
        m_prompts.setOverlay(OverlayPresentation::quickOpen);
        return;
    case AppCommandID::workspaceSearch:
        // Does nothing without a folder and its index, though perform still takes the overlay
        // down.
        focusWorkspaceSearch();
        return;
    case AppCommandID::commandPalette:
        m_prompts.setOverlay(OverlayPresentation::commandPalette);
        return;
    case AppCommandID::alignTable:
        actions.editorAction(EditorAction::alignTable);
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
            // Changes this tab alone; the scroll sync command below changes a preference instead.
            active->setSmartEditingEnabled(!active->smartEditingEnabled());
        }
        return;
    case AppCommandID::toggleScrollSync: {
        const bool enabled = !m_preferences.scrollSyncEnabled();
        m_preferences.setScrollSyncEnabled(enabled);
        // Requests made while sync was on are cleared when it goes off, so that none is left over
        // from before. With sync going from off to on there is nothing to clear.
        if (!enabled) {
            documents.clearScrollSyncRequests();
        }
        return;
    }
    case AppCommandID::exportHTML:
        if (active) {
            actions.exportHTML(active);
        }
        return;
    case AppCommandID::exportPDF:
        if (active) {
            actions.printDocument(active);
        }
        return;
    case AppCommandID::compareWithDisk:
        documents.compareWithDisk();
        return;
    case AppCommandID::exportDiagnostics:
        actions.exportDiagnostics();
        return;
    case AppCommandID::pastePlain:
        actions.editorAction(EditorAction::pastePlain);
        return;
    }
}

} // namespace quillet::app
