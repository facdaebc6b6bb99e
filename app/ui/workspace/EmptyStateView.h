// What a window shows with no tab and no folder: the application's name, an
// invitation, "Open File…" (the default button: Return runs it) and
// "Open Folder…", and every recent file as a row that reopens it.
#pragma once

#include "support/KeyedRowList.h"
#include "support/PlainButton.h"

#include <QWidget>
#include <memory>

class QPushButton;

namespace quillet::app {

class FilePanels;
class Recents;
class Workspace;

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(Workspace& workspace, Recents& recents, FilePanels& panels,
                   QWidget* parent = nullptr);

    QPushButton* openFileButton() const { return m_openFile; }
    QPushButton* openFolderButton() const { return m_openFolder; }
    // Null or hidden without recent files.
    QWidget* recentList() const { return m_recentList; }
    // The rows in order, keyed by path.
    QList<PlainButton*> recentRows() const;

private:
    void showRecents();

    Workspace& m_workspace;
    Recents& m_recents;
    FilePanels& m_panels;
    QPushButton* m_openFile;
    QPushButton* m_openFolder;
    QWidget* m_recentList;
    std::unique_ptr<KeyedRowList<QString, PlainButton>> m_rows;
};

} // namespace quillet::app
