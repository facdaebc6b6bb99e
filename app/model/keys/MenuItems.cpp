/*
 * Builds everything the menus need from one static layout: titles, stable names, the list of all
 * items and the key each item answers. An item is a variant, and the functions here test for a
 * catalogue command first, passing it on to the catalogue, before they treat it as a fixed item.
 * For keys, requestedShortcut finds what each item asks for, and menuShortcutsInForce settles
 * clashes by position in the layout. Moving an item in the layout can therefore change which item
 * a shared key runs.
 */
#include "keys/MenuItems.h"

#include "keys/ShortcutOwners.h"

#include <array>

namespace quillet::app {

// Built on the first call and kept for the whole run, so the returned reference stays valid. An
// empty optional marks a separator.
const std::vector<MenuLayout>& menuBarLayout() {
    using enum AppCommandID;
    using F = FixedMenuItem;
    constexpr std::nullopt_t separator = std::nullopt;
    // Each item appears once here. allMenuCommands copies fixed items straight from this list, so
    // a repeated one would be listed twice, and one left out would be missing there.
    static const std::vector<MenuLayout> layout{
        {QStringLiteral("&File"),
         {open,      openFolder,      separator, newTab,   separator,   save,      saveAll,
          separator, compareWithDisk, separator, closeTab, closeWindow, separator, commandPalette,
          separator, exportHTML,      exportPDF, F::print, separator,   F::quit}},
        {QStringLiteral("&Edit"),
         {F::undo, F::redo, separator, F::cut, F::copy, F::paste, F::selectAll, separator,
          F::settings}},
        {QStringLiteral("F&ind"),
         {find, findNext, findPrevious, useSelectionForFind, separator, workspaceSearch,
          quickOpen}},
        {QStringLiteral("&View"),
         {toggleSidebar, separator, editorOnly, splitView, previewOnly, cycleViewMode, separator,
          toggleScrollSync, F::checkSpelling}},
        {QStringLiteral("F&ormat"),
         {bold, italic, link, separator, toggleTask, alignTable, separator, pastePlain, separator,
          toggleSmartEditingForFile}},
        {QStringLiteral("&Tabs"),
         {nextTab, previousTab, separator, closeOthers, closeTabsToRight, separator, F::tab1,
          F::tab2, F::tab3, F::tab4, F::tab5, F::tab6, F::tab7, F::tab8, F::tab9}},
        {QStringLiteral("Fol&ding"),
         {foldSection, unfoldSection, foldAll, unfoldAll, separator, F::focusMode}},
        {QStringLiteral("&Help"), {exportDiagnostics, F::openReleasesPage}},
    };
    return layout;
}

// Relies on tab1 to tab9 standing side by side in the enum. tab3 gives 2, undo gives a negative
// number and focusMode gives 9, so the last two yield none.
std::optional<int> selectedTabIndex(FixedMenuItem item) {
    const int index = static_cast<int>(item) - static_cast<int>(FixedMenuItem::tab1);
    return index >= 0 && index < 9 ? std::optional(index) : std::nullopt;
}

QString menuTitle(const MenuCommand& command) {
    if (const auto* catalogued = std::get_if<AppCommandID>(&command)) {
        return title(*catalogued);
    }
    // Past the catalogue test the variant can only hold a fixed item, so this get does not throw.
    const auto item = std::get<FixedMenuItem>(command);
    if (const std::optional<int> tab = selectedTabIndex(item)) {
        // The index counts from 0 and the title from 1: index 2 reads "Tab 3".
        return QStringLiteral("Tab %1").arg(*tab + 1);
    }
    switch (item) {
    case FixedMenuItem::print:
        return QStringLiteral("Print…");
    case FixedMenuItem::quit:
        return QStringLiteral("Quit");
    case FixedMenuItem::undo:
        return QStringLiteral("Undo");
    case FixedMenuItem::redo:
        return QStringLiteral("Redo");
    case FixedMenuItem::cut:
        return QStringLiteral("Cut");
    case FixedMenuItem::copy:
        return QStringLiteral("Copy");
    case FixedMenuItem::paste:
        return QStringLiteral("Paste");
    case FixedMenuItem::selectAll:
        return QStringLiteral("Select All");
    case FixedMenuItem::settings:
        return QStringLiteral("Settings…");
    case FixedMenuItem::checkSpelling:
        return QStringLiteral("Check Spelling While Typing");
    case FixedMenuItem::focusMode:
        return QStringLiteral("Focus Mode");
    case FixedMenuItem::openReleasesPage:
        return QStringLiteral("Open Releases Page");
    // The tab items have returned above and the other fixed items have a case, so only a newly
    // added item without one would get an empty title.
    default:
        return {};
    }
}

QString menuCommandID(const MenuCommand& command) {
    if (const auto* catalogued = std::get_if<AppCommandID>(&command)) {
        return rawValue(*catalogued);
    }
    // Indexed by the enum's numeric value, so the order must follow the declaration of
    // FixedMenuItem exactly: focusMode is 19, after ten items and nine tabs. An item inserted in
    // the enum alone would shift the names behind it.
    static constexpr std::array<const char*, 21> names{
        "print",     "quit",     "undo",          "redo", "cut",  "copy",      "paste",
        "selectAll", "settings", "checkSpelling", "tab1", "tab2", "tab3",      "tab4",
        "tab5",      "tab6",     "tab7",          "tab8", "tab9", "focusMode", "openReleasesPage"};
    return QStringLiteral("menu.") +
           QLatin1StringView(names.at(static_cast<std::size_t>(std::get<FixedMenuItem>(command))));
}

const std::vector<MenuCommand>& allMenuCommands() {
    static const std::vector<MenuCommand> commands = [] {
        // The catalogue is copied whole, so the loop below adds only fixed items; taking both
        // kinds from the layout would repeat the commands.
        std::vector<MenuCommand> all(allAppCommands().begin(), allAppCommands().end());
        for (const MenuLayout& menu : menuBarLayout()) {
            for (const std::optional<MenuCommand>& item : menu.items) {
                if (item && std::holds_alternative<FixedMenuItem>(*item)) {
                    all.push_back(*item);
                }
            }
        }
        return all;
    }();
    return commands;
}

// The two catalogue commands are named one by one, so a new command answers only in its own window
// until it is added here.
bool answersInEveryWindow(const MenuCommand& command) {
    if (const auto* catalogued = std::get_if<AppCommandID>(&command)) {
        return *catalogued == AppCommandID::closeWindow ||
               *catalogued == AppCommandID::exportDiagnostics;
    }
    const auto item = std::get<FixedMenuItem>(command);
    return item == FixedMenuItem::quit || item == FixedMenuItem::settings ||
           item == FixedMenuItem::openReleasesPage;
}

// A binding with an empty key gives an empty sequence, just as a command without a binding does,
// so callers see one form of "no shortcut".
QKeySequence requestedShortcut(const MenuCommand& command, const KeyBindingMap& bindings) {
    if (const auto* catalogued = std::get_if<AppCommandID>(&command)) {
        const std::optional<KeyBinding> binding = keyBinding(*catalogued, bindings);
        return binding ? binding->keyboardShortcut() : QKeySequence();
    }
    const auto item = std::get<FixedMenuItem>(command);
    if (const std::optional<int> tab = selectedTabIndex(item)) {
        // Qt's digit keys are consecutive: index 2 gives Qt::Key_3 and so Ctrl+3.
        return QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + *tab));
    }
    switch (item) {
    case FixedMenuItem::print:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_P);
    case FixedMenuItem::quit:
        return QKeySequence(Qt::CTRL | Qt::Key_Q);
    // The standard editing keys come from Qt's table for the running platform, which may list
    // several; this constructor takes the first.
    case FixedMenuItem::undo:
        return QKeySequence(QKeySequence::Undo);
    case FixedMenuItem::redo:
        return QKeySequence(QKeySequence::Redo);
    case FixedMenuItem::cut:
        return QKeySequence(QKeySequence::Cut);
    case FixedMenuItem::copy:
        return QKeySequence(QKeySequence::Copy);
    case FixedMenuItem::paste:
        return QKeySequence(QKeySequence::Paste);
    case FixedMenuItem::selectAll:
        return QKeySequence(QKeySequence::SelectAll);
    case FixedMenuItem::settings:
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    // Check Spelling, Focus Mode and Open Releases Page end here and have no key.
    default:
        return {};
    }
}

// Two parallel lists are filled in menu order, with separators skipped, so that entry i of each
// belongs to the same item.
std::map<MenuCommand, QKeySequence> menuShortcutsInForce(const KeyBindingMap& bindings) {
    QList<MenuCommand> items;
    QList<QKeySequence> requested;
    for (const MenuLayout& menu : menuBarLayout()) {
        for (const std::optional<MenuCommand>& item : menu.items) {
            if (item) {
                items.append(*item);
                requested.append(requestedShortcut(*item, bindings));
            }
        }
    }
    // Earlier items win whether fixed or not. With bold bound to Ctrl+Q, Quit keeps the key
    // because File comes before Format; with newTab bound to it, newTab wins, as it stands above
    // Quit.
    const QList<QKeySequence> inForce = shortcutsInForce(requested);
    std::map<MenuCommand, QKeySequence> keys;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The map sorts by the variant, catalogue commands before fixed items, so menu order is
        // gone once the keys are in it.
        keys.emplace(items[i], inForce[i]);
    }
    return keys;
}

} // namespace quillet::app
