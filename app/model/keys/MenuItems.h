// The menu bar's layout: its menus in order, each with its items and
// separators. An item is a catalogue command (its key from the user's
// bindings) or a fixed item outside the catalogue, whose key nobody can
// change: Print…, Quit, the Edit menu's items and Settings…, Check Spelling
// While Typing, Tab 1 to Tab 9, Focus Mode and Open Releases Page. From it
// come the key each item really answers (a key two items ask for runs the
// first in menu order; the later one gives it up), which the menu bar shows
// and applies and the command palette shows, and which items answer in
// every window of the program.
#pragma once

#include "keys/AppCommandID.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace quillet::app {

enum class FixedMenuItem {
    print,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    settings,
    checkSpelling,
    tab1,
    tab2,
    tab3,
    tab4,
    tab5,
    tab6,
    tab7,
    tab8,
    tab9,
    focusMode,
    openReleasesPage,
};

// One item of a menu.
using MenuCommand = std::variant<AppCommandID, FixedMenuItem>;

struct MenuLayout {
    QString title; // with its mnemonic ("&File")
    // In order; none is a separator.
    std::vector<std::optional<MenuCommand>> items;
};

const std::vector<MenuLayout>& menuBarLayout();

// The item's title as the menu shows it, without a key.
QString menuTitle(const MenuCommand& command);
// A stable name: a catalogue command's id, "menu." and the case name of a
// fixed item ("menu.focusMode").
QString menuCommandID(const MenuCommand& command);
// Every item of the menu bar once: the catalogue in its order, then the
// fixed items in menu order.
const std::vector<MenuCommand>& allMenuCommands();
// The tab a "Tab n" item selects (0 to 8); none for every other item.
std::optional<int> selectedTabIndex(FixedMenuItem item);
// Whether the item also answers its key while another window of the
// program (the settings) has the focus: those that concern the program
// rather than the document (Quit, Close Window, Settings…, the Help menu).
bool answersInEveryWindow(const MenuCommand& command);

// The key an item asks for: the user's binding of a catalogue command (or
// its default), the fixed key of a fixed item; empty for none.
QKeySequence requestedShortcut(const MenuCommand& command, const KeyBindingMap& bindings);
// The key each item really answers, in menu order: what it asks for, unless
// an earlier item asks for the same key (empty then).
std::map<MenuCommand, QKeySequence> menuShortcutsInForce(const KeyBindingMap& bindings);

} // namespace quillet::app
