#include "keys/AppCommandID.h"

#include <QHash>

namespace quillet::app {
namespace {

enum class Menu { File, Find, View, Format, Tabs, Folding, Help };

QString menuName(Menu menu) {
    switch (menu) {
    case Menu::File:
        return QStringLiteral("File");
    case Menu::Find:
        return QStringLiteral("Find");
    case Menu::View:
        return QStringLiteral("View");
    case Menu::Format:
        return QStringLiteral("Format");
    case Menu::Tabs:
        return QStringLiteral("Tabs");
    case Menu::Folding:
        return QStringLiteral("Folding");
    case Menu::Help:
        return QStringLiteral("Help");
    }
    return {};
}

constexpr std::uint64_t cmd = KeyBinding::commandBit;
constexpr std::uint64_t shiftCmd = KeyBinding::shiftBit | KeyBinding::commandBit;
constexpr std::uint64_t optCmd = KeyBinding::optionBit | KeyBinding::commandBit;

struct Entry {
    AppCommandID command;
    const char16_t* rawValue;
    const char16_t* title;
    const char16_t* key; // nullptr: no default shortcut
    std::uint64_t modifiers;
    Menu menu;
};

using C = AppCommandID;
constexpr std::array<Entry, appCommandCount> catalogue = {{
    {C::open, u"open", u"Open…", u"o", cmd, Menu::File},
    {C::openFolder, u"openFolder", u"Open Folder…", nullptr, 0, Menu::File},
    {C::newTab, u"newTab", u"New Tab", u"t", cmd, Menu::File},
    {C::save, u"save", u"Save", u"s", cmd, Menu::File},
    {C::saveAll, u"saveAll", u"Save All", u"s", optCmd, Menu::File},
    {C::closeTab, u"closeTab", u"Close Tab", u"w", cmd, Menu::File},
    {C::closeWindow, u"closeWindow", u"Close Window", u"w", shiftCmd, Menu::File},
    {C::find, u"find", u"Find…", u"f", cmd, Menu::Find},
    {C::findNext, u"findNext", u"Find Next", u"g", cmd, Menu::Find},
    {C::findPrevious, u"findPrevious", u"Find Previous", u"g", shiftCmd, Menu::Find},
    {C::useSelectionForFind, u"useSelectionForFind", u"Use Selection for Find", u"e", cmd,
     Menu::Find},
    {C::toggleSidebar, u"toggleSidebar", u"Toggle Sidebar", u"0", cmd, Menu::View},
    {C::editorOnly, u"editorOnly", u"Editor Only", nullptr, 0, Menu::View},
    {C::splitView, u"splitView", u"Split", nullptr, 0, Menu::View},
    {C::previewOnly, u"previewOnly", u"Preview Only", nullptr, 0, Menu::View},
    {C::cycleViewMode, u"cycleViewMode", u"Cycle View Mode", u"p", shiftCmd, Menu::View},
    {C::bold, u"bold", u"Bold", u"b", cmd, Menu::Format},
    {C::italic, u"italic", u"Italic", u"i", cmd, Menu::Format},
    {C::link, u"link", u"Link", u"k", cmd, Menu::Format},
    {C::toggleTask, u"toggleTask", u"Toggle Task", u"l", shiftCmd, Menu::Format},
    {C::nextTab, u"nextTab", u"Next Tab", u"]", shiftCmd, Menu::Tabs},
    {C::previousTab, u"previousTab", u"Previous Tab", u"[", shiftCmd, Menu::Tabs},
    {C::closeOthers, u"closeOthers", u"Close Others", nullptr, 0, Menu::Tabs},
    {C::closeTabsToRight, u"closeTabsToRight", u"Close Tabs to the Right", nullptr, 0, Menu::Tabs},
    {C::quickOpen, u"quickOpen", u"Quick Open…", u"o", shiftCmd, Menu::Find},
    {C::workspaceSearch, u"workspaceSearch", u"Search Workspace…", u"f", shiftCmd, Menu::Find},
    {C::commandPalette, u"commandPalette", u"Command Palette…", u"p", cmd, Menu::Find},
    {C::alignTable, u"alignTable", u"Align Table Columns", nullptr, 0, Menu::Format},
    {C::foldSection, u"foldSection", u"Fold Section", u"[", optCmd, Menu::Folding},
    {C::unfoldSection, u"unfoldSection", u"Unfold Section", u"]", optCmd, Menu::Folding},
    {C::foldAll, u"foldAll", u"Fold All", nullptr, 0, Menu::Folding},
    {C::unfoldAll, u"unfoldAll", u"Unfold All", nullptr, 0, Menu::Folding},
    {C::toggleSmartEditingForFile, u"toggleSmartEditingForFile", u"Smart Editing for This File",
     nullptr, 0, Menu::Format},
    {C::toggleScrollSync, u"toggleScrollSync", u"Synchronised Scrolling", nullptr, 0, Menu::View},
    {C::exportHTML, u"exportHTML", u"Export as HTML…", nullptr, 0, Menu::File},
    {C::exportPDF, u"exportPDF", u"Export as PDF…", nullptr, 0, Menu::File},
    {C::compareWithDisk, u"compareWithDisk", u"Compare with Disk…", nullptr, 0, Menu::File},
    {C::exportDiagnostics, u"exportDiagnostics", u"Export Diagnostics…", nullptr, 0, Menu::Help},
    {C::pastePlain, u"pastePlain", u"Paste Plain Text", u"v", optCmd, Menu::Format},
}};

// Lookups index the table by case, so its rows must follow the declaration.
constexpr bool followsDeclarationOrder() {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (static_cast<std::size_t>(catalogue[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(followsDeclarationOrder());
static_assert(static_cast<std::size_t>(AppCommandID::pastePlain) + 1 == appCommandCount);

const Entry& entry(AppCommandID command) {
    return catalogue.at(static_cast<std::size_t>(command));
}

} // namespace

const std::array<AppCommandID, appCommandCount>& allAppCommands() {
    static const auto commands = [] {
        std::array<AppCommandID, appCommandCount> all{};
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = catalogue[i].command;
        }
        return all;
    }();
    return commands;
}

QString rawValue(AppCommandID command) {
    return QString::fromUtf16(entry(command).rawValue);
}

std::optional<AppCommandID> appCommandID(QStringView rawValue) {
    static const auto byId = [] {
        QHash<QString, AppCommandID> ids;
        for (const Entry& e : catalogue) {
            ids.insert(QString::fromUtf16(e.rawValue), e.command);
        }
        return ids;
    }();
    const auto found = byId.constFind(rawValue.toString());
    if (found == byId.cend()) {
        return std::nullopt;
    }
    return *found;
}

QString title(AppCommandID command) {
    return QString::fromUtf16(entry(command).title);
}

std::optional<KeyBinding> defaultKeyBinding(AppCommandID command) {
    const Entry& e = entry(command);
    if (e.key == nullptr) {
        return std::nullopt;
    }
    return KeyBinding{QString::fromUtf16(e.key), e.modifiers};
}

std::optional<KeyBinding> keyBinding(AppCommandID command, const KeyBindingMap& userBindings) {
    const auto found = userBindings.constFind(rawValue(command));
    if (found != userBindings.cend()) {
        return *found;
    }
    return defaultKeyBinding(command);
}

const std::vector<MenuGroup>& groupedByMenu() {
    static const auto groups = [] {
        std::vector<MenuGroup> result;
        std::vector<Menu> order;
        for (const Entry& e : catalogue) {
            std::size_t index = 0;
            while (index < order.size() && order[index] != e.menu) {
                ++index;
            }
            if (index == order.size()) {
                order.push_back(e.menu);
                result.push_back({menuName(e.menu), {}});
            }
            result[index].commands.push_back(e.command);
        }
        return result;
    }();
    return groups;
}

} // namespace quillet::app
