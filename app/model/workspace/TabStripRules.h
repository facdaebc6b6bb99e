// What the tab strip and its tabs show and do, without a widget: the four
// buttons' symbol, help, tint and enabled state for the workspace's state;
// their actions; the live reorder of a tab drag; the tab's context menu.
// Tab actions name their tab by id and find its position when they run, so a
// reorder between drawing the strip and the click cannot hit another tab.
#pragma once

#include "workspace/VisiblePanes.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

class QMimeData;

namespace quillet::app {

class FilePanels;
class Workspace;

enum class TabStripButton { sidebar, editor, scrollSync, newTab };
inline constexpr std::array<TabStripButton, 4> tabStripButtons{
    TabStripButton::sidebar, TabStripButton::editor, TabStripButton::scrollSync,
    TabStripButton::newTab};

// accent while what the button shows is on, secondary while off, foreground
// for New Tab.
enum class ButtonTint { accent, secondary, foreground };

struct TabStripButtonState {
    QString symbol;
    QString help;
    // Empty for New Tab, which has no label of its own.
    QString accessibleName;
    ButtonTint tint = ButtonTint::secondary;
    bool enabled = false;

    bool operator==(const TabStripButtonState&) const = default;
};

// What the buttons read of the workspace and its settings.
struct TabStripState {
    bool isEmpty = true;
    bool hasTabs = false;
    VisiblePanes panes;
    bool scrollSyncEnabled = false;

    static TabStripState of(const Workspace& workspace);
};

TabStripButtonState tabStripButton(TabStripButton button, const TabStripState& state);

// The button's action; a disabled button never calls it.
void performTabStripButton(TabStripButton button, Workspace& workspace, FilePanels& panels);
// Flips the setting; turning it off also drops every tab's pending request.
void toggleScrollSync(Workspace& workspace);
// Runs the file panel (experimental kinds by the setting) and opens the
// choice; a cancel does nothing. Never creates an empty document.
void openFileFromPanel(Workspace& workspace, FilePanels& panels);
// Runs the folder panel and opens the choice; a cancel does nothing.
void openFolderFromPanel(Workspace& workspace, FilePanels& panels);

// The tab's position in the strip now, or -1.
int tabIndex(const Workspace& workspace, const QUuid& id);

// Where the sideways-scrolling tab row (now at `scroll`, `width` wide in
// sight) scrolls so the tab spanning [left, right) of the row shows whole:
// unchanged when it does; otherwise the least move, a `margin` beyond the
// tab (its start first when the tab is wider than the view).
int scrollRevealingTab(int scroll, int width, int left, int right, int margin);

// The strip's drag of one tab. The dragged tab jumps into the place of each
// tab the pointer enters; a drop on a tab only ends the drag. A drag that
// ends elsewhere leaves the id until the next drag replaces it.
class TabDrag {
public:
    // The id as the drag carries it: the 36-character form with hyphens.
    static QString payload(const QUuid& id);
    // Starts a drag of the tab; the caller owns the data.
    QMimeData* start(const QUuid& id);
    const std::optional<QUuid>& draggingID() const { return m_draggingID; }
    // The pointer entered the tab `target`.
    void enter(Workspace& workspace, const QUuid& target) const;
    // A drop on a tab: handled, whatever it carries.
    bool drop();

private:
    std::optional<QUuid> m_draggingID;
};

enum class TabMenuAction { closeTab, closeOthers, closeTabsToRight, reveal, copyPath };

struct TabMenuItem {
    TabMenuAction action;
    QString title;
    bool enabled = true;
    // A divider goes before the item.
    bool startsGroup = false;
};

// The context menu of the tab at `index` of `count` tabs.
QList<TabMenuItem> tabMenuItems(int index, int count);
// The three closing items for the tab `id` (each through the workspace's
// close question); nothing for reveal and copy, or a tab that is gone.
void closeFromMenu(TabMenuAction action, Workspace& workspace, const QUuid& id);

} // namespace quillet::app
