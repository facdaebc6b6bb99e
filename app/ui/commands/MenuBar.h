// The application's menu bar, laid out as keys/MenuItems declares it: every
// command of the catalogue in its menu and order with the shortcut in force
// (re-applied whenever the user's key bindings change; a key two items share
// runs the first in menu order), the fixed items (Print…, Tab 1 to Tab 9,
// Open Releases Page, Check Spelling While Typing, Focus Mode) and what
// Linux expects of a menu bar besides: an Edit menu with the focused field's
// editing actions, Settings… and Quit. Items are never disabled; an item
// that finds nothing to work on does nothing. The items about the program
// rather than the document (Quit, Close Window, Settings…, the Help menu)
// answer their keys in the settings window too. The items that switch a
// state (synchronised scrolling, spell checking, the view modes as one
// exclusive group) show it with a check, read afresh whenever a menu holding
// one opens. Catalogue items run through AppCommands, as the palette's
// choices do; the palette's fixed items run here.
#pragma once

#include "keys/AppCommandID.h"
#include "keys/MenuItems.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace quillet::app {

class AppCommands;
class Preferences;

class MenuBar : public QObject {
    Q_OBJECT
public:
    // What the application itself does for its own items; either may be
    // empty, which leaves its item out.
    struct AppItems {
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    // Fills the bar, which must outlive this object (make it the bar's child).
    MenuBar(QMenuBar& bar, AppCommands& commands, Preferences& preferences, AppItems appItems);

    // The item of a catalogue command.
    QAction* action(AppCommandID command) const { return m_commandActions.value(command); }
    // The item of a fixed item; null for an item left out.
    QAction* action(FixedMenuItem item) const { return m_fixedActions.value(item); }

    // While the settings record a shortcut, no item answers a key.
    void setShortcutsSuspended(bool suspended);
    // Puts the checks on the items that switch a state as the state is now.
    void showCheckedStates();

    static inline const QString releasesPageAddress =
        QStringLiteral("https://github.com/quillet-app/quillet/releases");

private:
    // Quit and Settings… only with their effect.
    bool isOffered(const MenuCommand& item) const;
    void addItem(QMenu& menu, const MenuCommand& item);
    void runFixed(FixedMenuItem item);
    // Each item's key in force (none while suspended); an item that gave up
    // its key still shows it.
    void applyShortcuts();

    // The item's own title, without a shown key.
    static constexpr const char* titleProperty = "menuTitle";

    QMenuBar& m_bar;
    AppCommands& m_commands;
    Preferences& m_preferences;
    AppItems m_appItems;
    QHash<AppCommandID, QAction*> m_commandActions;
    QHash<FixedMenuItem, QAction*> m_fixedActions;
    // Every item with what it runs.
    QHash<QAction*, MenuCommand> m_items;
    QAction* m_spellChecking = nullptr;
    bool m_suspended = false;
};

} // namespace quillet::app
