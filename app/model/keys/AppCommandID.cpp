/*
 * Keeps the facts about every command in one compile-time table, and answers each question by
 * reading it. A command finds its row by using its enum value as the index, which the static
 * assertions below make valid; a raw value finds its command through a hash built from the same
 * table. The user's bindings are laid over the table's default shortcuts, and the settings groups
 * follow from the order of the rows.
 */
#include "keys/AppCommandID.h"

#include <QHash>

namespace quillet::app {
namespace {

// The order here does not decide the order in settings; that comes from the first row of the table
// that uses each heading.
enum class Heading { File, Find, View, Format, Tabs, Folding, Help };

QString headingTitle(Heading heading) {
    switch (heading) {
    case Heading::File:
        return QStringLiteral("File");
    case Heading::Find:
        return QStringLiteral("Find");
    case Heading::View:
        return QStringLiteral("View");
    case Heading::Format:
        return QStringLiteral("Format");
    case Heading::Tabs:
        return QStringLiteral("Tabs");
    case Heading::Folding:
        return QStringLiteral("Folding");
    case Heading::Help:
        return QStringLiteral("Help");
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new heading has no title.
    return {};
}

// Masks for the table's modifiers column. Rows may share a key when their masks differ: "s" is
// save with cmd and saveAll with optCmd.
constexpr std::uint64_t cmd = KeyBinding::commandBit;
constexpr std::uint64_t shiftCmd = KeyBinding::shiftBit | KeyBinding::commandBit;
constexpr std::uint64_t optCmd = KeyBinding::optionBit | KeyBinding::commandBit;

// The texts are pointers to literals so that the table can be constexpr; they become a QString
// when asked for. rawValue is also the key into the user's bindings, so after changing one, a
// binding stored under the old text is no longer found.
struct Entry {
    AppCommandID command;
    const char16_t* rawValue;
    const char16_t* title;
    const char16_t* key; // nullptr: no default shortcut
    std::uint64_t modifiers;
    Heading heading;
};

using C = AppCommandID;
// A new command needs its row at the place its enum value gives it, not beside the rows of its
// heading: quickOpen stands after the tab commands yet belongs to Find. A missing row would leave
// a zeroed entry at the end, whose command is 0, and the order check would fail.
constexpr std::array<Entry, appCommandCount> catalogue = {{
    {C::open, u"open", u"Open…", u"o", cmd, Heading::File},
    {C::openFolder, u"openFolder", u"Open Folder…", nullptr, 0, Heading::File},
    {C::newTab, u"newTab", u"New Tab", u"t", cmd, Heading::File},
    {C::save, u"save", u"Save", u"s", cmd, Heading::File},
    {C::saveAll, u"saveAll", u"Save All", u"s", optCmd, Heading::File},
    {C::closeTab, u"closeTab", u"Close Tab", u"w", cmd, Heading::File},
    {C::closeWindow, u"closeWindow", u"Close Window", u"w", shiftCmd, Heading::File},
    {C::find, u"find", u"Find…", u"f", cmd, Heading::Find},
    {C::findNext, u"findNext", u"Find Next", u"g", cmd, Heading::Find},
    {C::findPrevious, u"findPrevious", u"Find Previous", u"g", shiftCmd, Heading::Find},
    {C::useSelectionForFind, u"useSelectionForFind", u"Use Selection for Find", u"e", cmd,
     Heading::Find},
    {C::toggleSidebar, u"toggleSidebar", u"Toggle Sidebar", u"0", cmd, Heading::View},
    {C::editorOnly, u"editorOnly", u"Editor Only", nullptr, 0, Heading::View},
    {C::splitView, u"splitView", u"Split", nullptr, 0, Heading::View},
    {C::previewOnly, u"previewOnly", u"Preview Only", nullptr, 0, Heading::View},
    {C::cycleViewMode, u"cycleViewMode", u"Cycle View Mode", u"p", shiftCmd, Heading::View},
    {C::bold, u"bold", u"Bold", u"b", cmd, Heading::Format},
    {C::italic, u"italic", u"Italic", u"i", cmd, Heading::Format},
    {C::link, u"link", u"Link", u"k", cmd, Heading::Format},
    {C::toggleTask, u"toggleTask", u"Toggle Task", u"l", shiftCmd, Heading::Format},
    {C::nextTab, u"nextTab", u"Next Tab", u"]", shiftCmd, Heading::Tabs},
    {C::previousTab, u"previousTab", u"Previous Tab", u"[", shiftCmd, Heading::Tabs},
    {C::closeOthers, u"closeOthers", u"Close Others", nullptr, 0, Heading::Tabs},
    {C::closeTabsToRight, u"closeTabsToRight", u"Close Tabs to the Right", nullptr, 0,
     Heading::Tabs},
    {C::quickOpen, u"quickOpen", u"Quick Open…", u"o", shiftCmd, Heading::Find},
    {C::workspaceSearch, u"workspaceSearch", u"Search Workspace…", u"f", shiftCmd, Heading::Find},
    {C::commandPalette, u"commandPalette", u"Command Palette…", u"p", cmd, Heading::Find},
    {C::alignTable, u"alignTable", u"Align Table Columns", nullptr, 0, Heading::Format},
    {C::foldSection, u"foldSection", u"Fold Section", u"[", optCmd, Heading::Folding},
    {C::unfoldSection, u"unfoldSection", u"Unfold Section", u"]", optCmd, Heading::Folding},
    {C::foldAll, u"foldAll", u"Fold All", nullptr, 0, Heading::Folding},
    {C::unfoldAll, u"unfoldAll", u"Unfold All", nullptr, 0, Heading::Folding},
    {C::toggleSmartEditingForFile, u"toggleSmartEditingForFile", u"Smart Editing for This File",
     nullptr, 0, Heading::Format},
    {C::toggleScrollSync, u"toggleScrollSync", u"Synchronised Scrolling", nullptr, 0,
     Heading::View},
    {C::exportHTML, u"exportHTML", u"Export as HTML…", nullptr, 0, Heading::File},
    {C::exportPDF, u"exportPDF", u"Export as PDF…", nullptr, 0, Heading::File},
    {C::compareWithDisk, u"compareWithDisk", u"Compare with Disk…", nullptr, 0, Heading::File},
    {C::exportDiagnostics, u"exportDiagnostics", u"Export Diagnostics…", nullptr, 0, Heading::Help},
    {C::pastePlain, u"pastePlain", u"Paste Plain Text", u"v", optCmd, Heading::Format},
}};

// Lookups index the table by case, so its rows must follow the declaration.
constexpr bool followsDeclarationOrder() {
    // Were the rows of find (7) and findNext (8) swapped, index 7 would hold the value 8 and the
    // build would stop.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (static_cast<std::size_t>(catalogue[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(followsDeclarationOrder());
// Together with the order check, this makes pastePlain the last row. Declaring a command before it
// raises its value, so appCommandCount must rise too; a command declared after it must take its
// place in this line.
static_assert(static_cast<std::size_t>(AppCommandID::pastePlain) + 1 == appCommandCount);

const Entry& entry(AppCommandID command) {
    // A value outside the table makes at() throw std::out_of_range instead of reading past the
    // end.
    return catalogue.at(static_cast<std::size_t>(command));
}

} // namespace

// Filled on the first call and kept for the life of the program, so the returned reference stays
// valid.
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

// The match is exact, case included; an unknown text gives none. Raw values must be unique,
// because inserting a second row with the same text would replace the first and leave that command
// unreachable from here.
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

// None means the row has no key, as for openFolder; its modifiers of 0 are then not read.
std::optional<KeyBinding> defaultKeyBinding(AppCommandID command) {
    const Entry& e = entry(command);
    if (e.key == nullptr) {
        return std::nullopt;
    }
    return KeyBinding{QString::fromUtf16(e.key), e.modifiers};
}

// A user entry wins whatever it holds; the default is used only when the map has no entry under
// the command's raw value.
std::optional<KeyBinding> keyBinding(AppCommandID command, const KeyBindingMap& userBindings) {
    const auto found = userBindings.constFind(rawValue(command));
    if (found != userBindings.cend()) {
        return *found;
    }
    return defaultKeyBinding(command);
}

// Groups the commands in one pass over the table. Headings appear in the order they are first met,
// and commands within one keep their row order, so moving a row can change what settings shows.
const std::vector<SettingsHeading>& settingsHeadings() {
    static const auto groups = [] {
        std::vector<SettingsHeading> result;
        std::vector<Heading> order;
        for (const Entry& e : catalogue) {
            // order and result grow together, so one index serves both. For quickOpen the search
            // stops at 1, the place Find took earlier, and the command joins that group as its
            // fifth; exportDiagnostics finds no Help, so index reaches the size and a new group is
            // added.
            std::size_t index = 0;
            while (index < order.size() && order[index] != e.heading) {
                ++index;
            }
            if (index == order.size()) {
                order.push_back(e.heading);
                result.push_back({headingTitle(e.heading), {}});
            }
            result[index].commands.push_back(e.command);
        }
        return result;
    }();
    return groups;
}

} // namespace quillet::app
