// The sidebar's sections as the picker and the rail list them: in the order
// of SidebarTab, each with its title and its symbol name.
#pragma once

#include "settings/PreferencesValues.h"
#include "workspace/WorkspaceValues.h"

#include <QString>
#include <array>

namespace quillet::app {

struct SidebarSection {
    SidebarTab tab;
    // Also what the section's button says under the pointer.
    QString title;
    QString symbol;
};

inline const std::array<SidebarSection, 5>& sidebarSections() {
    static const std::array<SidebarSection, 5> sections = {{
        {SidebarTab::toc, QStringLiteral("ToC"), QStringLiteral("list.bullet.indent")},
        {SidebarTab::documents, QStringLiteral("Documents"), QStringLiteral("doc.on.doc")},
        {SidebarTab::files, QStringLiteral("Files"), QStringLiteral("folder")},
        // The workspace search; finding in the document has a symbol of its own.
        {SidebarTab::search, QStringLiteral("Search"), QStringLiteral("magnifyingglass")},
        {SidebarTab::backlinks, QStringLiteral("Backlinks"), QStringLiteral("link")},
    }};
    return sections;
}

// The rail form only for the rail mode; every other mode (hidden too, should
// the pane be shown anyway) gets the expanded form.
inline bool showsRail(SidebarMode mode) {
    return mode == SidebarMode::rail;
}

// The text finder's action that shows its find interface.
inline constexpr int showFindInterfaceAction = 1;

} // namespace quillet::app
