/*
 * Derives the tab strip's buttons and menu from plain state and sends the user's actions on to the
 * workspace, its documents, its layout and its preferences. TabStripState::of takes the snapshot
 * that tabStripButton reads, while performTabStripButton acts on the live workspace. Drag and menu
 * code look up a tab's index from its id just before using it. The only state held here is the id
 * of the dragged tab, set by start, read by enter and cleared by drop.
 */
#include "workspace/TabStripRules.h"

#include "document/DocumentTab.h"
#include "settings/Preferences.h"
#include "support/FilePanels.h"
#include "workspace/Workspace.h"

#include <QMimeData>
#include <algorithm>

namespace quillet::app {

// The values go in by position and the first two are both bool: isEmpty comes before hasTabs. The
// panes are worked out from the sidebar flag, view mode and sidebar setting together, so a hidden
// sidebar mode shows as off here even when the flag is set.
TabStripState TabStripState::of(const Workspace& workspace) {
    const Preferences& preferences = workspace.preferences();
    return {workspace.isEmpty(), !workspace.documents().tabs().isEmpty(),
            visiblePanes(workspace.layout().sidebarVisible(), workspace.currentViewMode(),
                         preferences.sidebarMode()),
            preferences.scrollSyncEnabled()};
}

namespace {

ButtonTint tintFor(bool on) {
    return on ? ButtonTint::accent : ButtonTint::secondary;
}

// A disabled toggle shows no state: its accent would read as "on" for a
// button that does nothing.
TabStripButtonState toggle(const QString& symbol, bool on, const QString& whenOn,
                           const QString& whenOff, bool enabled) {
    // The text names what a click will do, not the present state: a toggle that is on offers
    // "Hide" or "Turn Off". It doubles as the accessible name.
    const QString help = on ? whenOn : whenOff;
    return {symbol, help, help, tintFor(on && enabled), enabled};
}

} // namespace

TabStripButtonState tabStripButton(TabStripButton button, const TabStripState& state) {
    switch (button) {
    case TabStripButton::sidebar:
        return toggle(QStringLiteral("sidebar.left"), state.panes.sidebar,
                      QStringLiteral("Hide Sidebar"), QStringLiteral("Show Sidebar"),
                      !state.isEmpty);
    case TabStripButton::editor:
        return toggle(QStringLiteral("rectangle.split.2x1"), state.panes.editor,
                      QStringLiteral("Hide Editor"), QStringLiteral("Show Editor"), state.hasTabs);
    // Syncing needs two panes to scroll, so with only the editor or only the preview showing the
    // button is disabled and its tint is secondary, even when the setting is on.
    case TabStripButton::scrollSync:
        return toggle(QStringLiteral("arrow.up.arrow.down"), state.scrollSyncEnabled,
                      QStringLiteral("Turn Off Scroll Sync"), QStringLiteral("Turn On Scroll Sync"),
                      state.hasTabs && state.panes.editor && state.panes.preview);
    case TabStripButton::newTab:
        break;
    }
    return {QStringLiteral("plus"),
            QStringLiteral("New Tab"),
            {},
            ButtonTint::foreground,
            !state.isEmpty};
}

void performTabStripButton(TabStripButton button, Workspace& workspace, FilePanels& panels) {
    switch (button) {
    case TabStripButton::sidebar:
        workspace.layout().toggleSidebar();
        return;
    case TabStripButton::editor:
        workspace.documents().toggleEditorHidden();
        return;
    case TabStripButton::scrollSync:
        toggleScrollSync(workspace);
        return;
    case TabStripButton::newTab:
        openFileFromPanel(workspace, panels);
        return;
    }
}

void toggleScrollSync(Workspace& workspace) {
    Preferences& preferences = workspace.preferences();
    // The setting changes before the check below, which therefore sees the new value and clears
    // the pending requests only on the way to off.
    preferences.setScrollSyncEnabled(!preferences.scrollSyncEnabled());
    if (!preferences.scrollSyncEnabled()) {
        workspace.documents().clearScrollSyncRequests();
    }
}

void openFileFromPanel(Workspace& workspace, FilePanels& panels) {
    if (const auto url =
            panels.chooseFileToOpen(workspace.preferences().experimentalFormatsEnabled())) {
        workspace.documents().open(*url);
    }
}

void openFolderFromPanel(Workspace& workspace, FilePanels& panels) {
    if (const auto url = panels.chooseFolderToOpen()) {
        workspace.openFolder(*url);
    }
}

// The index holds only until the tabs are next moved, opened or closed, so look it up again for
// each action rather than keep it.
int tabIndex(const Workspace& workspace, const QUuid& id) {
    const QList<Workspace::TabPointer>& tabs = workspace.documents().tabs();
    for (int index = 0; index < tabs.size(); ++index) {
        if (tabs[index]->id() == id) {
            return index;
        }
    }
    return -1;
}

QString TabDrag::payload(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

// The id is remembered here because enter works from the member and never reads the mime data.
QMimeData* TabDrag::start(const QUuid& id) {
    m_draggingID = id;
    auto* data = new QMimeData;
    data->setText(payload(id));
    return data;
}

void TabDrag::enter(Workspace& workspace, const QUuid& target) const {
    if (!m_draggingID) {
        return;
    }
    // Both positions are looked up on every enter, as an earlier move in the same drag has already
    // shifted the tabs. If either tab has closed meanwhile its index is -1 and nothing moves;
    // entering the dragged tab itself is ignored too.
    const int from = tabIndex(workspace, *m_draggingID);
    const int destination = tabIndex(workspace, target);
    if (from >= 0 && destination >= 0 && from != destination) {
        workspace.documents().moveTab(from, destination);
    }
}

bool TabDrag::drop() {
    m_draggingID.reset();
    return true;
}

QList<TabMenuItem> tabMenuItems(int index, int count) {
    return {
        {TabMenuAction::closeTab, QStringLiteral("Close Tab")},
        {TabMenuAction::closeOthers, QStringLiteral("Close Others")},
        {TabMenuAction::closeTabsToRight, QStringLiteral("Close Tabs to the Right"),
         index < count - 1},
        {TabMenuAction::reveal, QStringLiteral("Show in Folder"), true, true},
        {TabMenuAction::copyPath, QStringLiteral("Copy Path")},
    };
}

void closeFromMenu(TabMenuAction action, Workspace& workspace, const QUuid& id) {
    const int index = tabIndex(workspace, id);
    if (index < 0) {
        return;
    }
    switch (action) {
    case TabMenuAction::closeTab:
        workspace.documents().closeTab(index);
        return;
    case TabMenuAction::closeOthers:
        workspace.documents().closeOtherTabs(index);
        return;
    case TabMenuAction::closeTabsToRight:
        workspace.documents().closeTabsToRight(index);
        return;
    // These two are listed so that the switch covers every action; they close nothing and have to
    // be handled by the caller.
    case TabMenuAction::reveal:
    case TabMenuAction::copyPath:
        return;
    }
}

// The margin counts as part of the tab on both sides, except that the start never goes below 0.
// With scroll 0, width 300, margin 10 and a tab from 280 to 400, the range is 270 to 410, so the
// row scrolls to 410 - 300 = 110. With scroll 200 and a tab from 150 to 250 it goes back to 140.
int scrollRevealingTab(int scroll, int width, int left, int right, int margin) {
    const int start = std::max(0, left - margin);
    const int end = right + margin;
    if (start < scroll || end - start > width) {
        return start;
    }
    if (end > scroll + width) {
        return end - width;
    }
    return scroll;
}

} // namespace quillet::app
