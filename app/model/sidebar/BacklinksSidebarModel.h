// The backlinks section of the sidebar: the links in the open folder's files
// that point at the active document, asked of the folder's index when the
// section is shown (reload()) and again whenever the active tab, its path or
// the folder's files change. A failing query counts as no links. A click
// opens the linking file at the link.
#pragma once

#include "api/types.h"
#include "workspace/Workspace.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

// What the section shows, in the order it is decided.
enum class BacklinksDisplay { noWorkspace, noDocument, list, noBacklinks };

// A link to the active document as the list shows it.
struct Backlink {
    // The index path of the linking file.
    QString fromPath;
    // The link's line in that file.
    int line = 0;
    // The text around the link.
    QString context;
    // Where the link starts in that file, in UTF-16 code units.
    std::uint64_t utf16Offset = 0;

    bool operator==(const Backlink&) const = default;

    static Backlink of(const api::FfiBacklink& link);
};

// "L12": the row's line mark.
QString backlinkLineText(const Backlink& link);
// "notes/a.md, line 12".
QString backlinkAccessibleLabel(const Backlink& link);

class BacklinksSidebarModel : public QObject {
    Q_OBJECT
public:
    explicit BacklinksSidebarModel(Workspace& workspace, QObject* parent = nullptr);

    // The index path of the active tab's file; its bare file name when it
    // lies outside the folder (or no folder is open); none without a tab.
    std::optional<QString> targetPath() const;
    const std::vector<Backlink>& links() const { return m_links; }
    BacklinksDisplay display() const;

    // Asks the index again for the links to the target.
    void reload();
    // Opens the linking file and scrolls its panes to the link.
    void openLink(const Backlink& link);

signals:
    // The links or anything the display depends on changed.
    void changed();

private:
    // The values whose change asks the index again.
    struct Triggers {
        int activeIndex = 0;
        std::optional<int> fileEventGeneration;
        std::optional<QString> activePath;
        bool operator==(const Triggers&) const = default;
    };
    Triggers currentTriggers() const;
    void rewire();
    void reloadIfTriggered();

    Workspace& m_workspace;
    std::vector<Backlink> m_links;
    Triggers m_triggers;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quillet::app
