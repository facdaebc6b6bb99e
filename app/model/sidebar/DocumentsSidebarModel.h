// The documents section of the sidebar: the window's open tabs ("Currently
// Open") and the recent files ("Recently Opened"), derived afresh from the
// workspace on every change; a click selects the tab or opens the recent
// file. It keeps no state of its own.
#pragma once

#include "workspace/Workspace.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <array>
#include <vector>

namespace quillet::app {

enum class DocumentRowKind { openDocument, recentFile };

struct DocumentRow {
    DocumentRowKind kind = DocumentRowKind::openDocument;
    // The tab's id for an open document.
    QUuid tabID;
    QUrl url;
    // The last component of the URL's path.
    QString name;
    // Open documents only.
    bool isDirty = false;
    bool isActive = false;

    // The tab's id text, or the recent file's path: unique within a group.
    QString key() const;
    QString symbol() const;
    // "Edited" or "Saved" for an open document; empty for a recent file.
    QString accessibleValue() const;
    // "Open recent file" for a recent file; empty for an open document.
    QString accessibleHint() const;

    bool operator==(const DocumentRow&) const = default;
};

struct DocumentGroup {
    QString header;
    // Shown in place of the rows when there are none.
    QString emptyText;
    std::vector<DocumentRow> rows;
};

class DocumentsSidebarModel : public QObject {
    Q_OBJECT
public:
    explicit DocumentsSidebarModel(Workspace& workspace, QObject* parent = nullptr);

    // The open documents in tab order, then the recent files newest first.
    std::array<DocumentGroup, 2> groups() const;
    // Selects the tab (also when it is active already) or opens the recent file.
    void activate(const DocumentRow& row);

signals:
    // The tabs, the active tab, a tab's URL or dirty flag, or the recent
    // files changed.
    void changed();

private:
    void followTabs();

    Workspace& m_workspace;
    QList<QMetaObject::Connection> m_tabConnections;
};

} // namespace quillet::app
