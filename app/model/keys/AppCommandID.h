// AppCommandID: the fixed catalogue of the application's user commands, each
// with its stable id, title, default shortcut and settings-window group. The
// menu bar, the command palette, the shortcut settings and the dispatcher all
// read this one table.
#pragma once

#include "keys/KeyBinding.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace quillet::app {

// Declaration order is the catalogue's order. The id of a command is its
// case name (rawValue).
enum class AppCommandID {
    open,
    openFolder,
    newTab,
    save,
    saveAll,
    closeTab,
    closeWindow,
    find,
    findNext,
    findPrevious,
    useSelectionForFind,
    toggleSidebar,
    editorOnly,
    splitView,
    previewOnly,
    cycleViewMode,
    bold,
    italic,
    link,
    toggleTask,
    nextTab,
    previousTab,
    closeOthers,
    closeTabsToRight,
    quickOpen,
    workspaceSearch,
    commandPalette,
    alignTable,
    foldSection,
    unfoldSection,
    foldAll,
    unfoldAll,
    toggleSmartEditingForFile,
    toggleScrollSync,
    exportHTML,
    exportPDF,
    compareWithDisk,
    exportDiagnostics,
    pastePlain,
};

inline constexpr std::size_t appCommandCount = 39;

// Every command, in catalogue order.
const std::array<AppCommandID, appCommandCount>& allAppCommands();

// The command's id: its stable identity, the key of the user's shortcut map
// and its JSON form.
QString rawValue(AppCommandID command);
// The command whose id is exactly `rawValue` (case-sensitive, untrimmed).
std::optional<AppCommandID> appCommandID(QStringView rawValue);

QString title(AppCommandID command);
std::optional<KeyBinding> defaultKeyBinding(AppCommandID command);
// The user's entry for the command as stored (an empty key included, which
// means "no shortcut"), else the default.
std::optional<KeyBinding> keyBinding(AppCommandID command, const KeyBindingMap& userBindings);

struct SettingsHeading {
    QString title;
    std::vector<AppCommandID> commands; // in catalogue order

    bool operator==(const SettingsHeading&) const = default;
};

// The headings the shortcut settings list the commands under (the names of
// the menus they belong to), each in order of its first command, with its
// commands.
const std::vector<SettingsHeading>& settingsHeadings();

} // namespace quillet::app
