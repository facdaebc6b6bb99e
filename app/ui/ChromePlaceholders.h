// Plain forms of the window's places whose own views come later: the tab
// strip (a row of tab titles that select their tab), the start view (title,
// invitation, Open File… and Open Folder…), the split layout (the editor and
// preview panes side by side, by the active tab's view mode and the split
// ratios) and the status bar (the file and whether it is saved). Each stands
// alone behind the slot WorkspaceView gives it.
#pragma once

#include "KeyedRowList.h"
#include "PlainButton.h"

#include <QSharedPointer>
#include <QUuid>
#include <QWidget>

class QSplitter;

namespace quillet::app {

class DocumentTab;
class EditorPane;
class ElidedLabel;
class FilePanels;
class PreviewPane;
class Scheduler;
class Workspace;

class TabStripPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TabStripPlaceholder(Workspace& workspace, QWidget* parent = nullptr);

    PlainButton* button(const QUuid& tabID) const { return m_tabs.row(tabID); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Workspace& m_workspace;
    KeyedRowList<QUuid, PlainButton> m_tabs;
};

class StartViewPlaceholder : public QWidget {
    Q_OBJECT
public:
    StartViewPlaceholder(Workspace& workspace, FilePanels& panels, QWidget* parent = nullptr);
};

class SplitLayoutPlaceholder : public QWidget {
    Q_OBJECT
public:
    SplitLayoutPlaceholder(Workspace& workspace, Scheduler& scheduler, QWidget* parent = nullptr);

    EditorPane* editorPane() const { return m_editor; }
    PreviewPane* previewPane() const { return m_preview; }

private:
    void showActiveTab();
    void showPanes();

    Workspace& m_workspace;
    QSplitter* m_panes;
    EditorPane* m_editor;
    PreviewPane* m_preview;
    QSharedPointer<DocumentTab> m_tab;
};

class StatusBarPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarPlaceholder(QWidget* parent = nullptr);

    void setTab(QSharedPointer<DocumentTab> tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QSharedPointer<DocumentTab> m_tab;
    ElidedLabel* m_path;
    ElidedLabel* m_state;
};

} // namespace quillet::app
