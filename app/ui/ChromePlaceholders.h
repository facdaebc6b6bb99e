// The plain form of the split layout until its own view exists: the editor
// and preview panes side by side, by the active tab's view mode and the
// split ratios, behind the slot WorkspaceView gives it.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class QSplitter;

namespace quillet::app {

class DocumentTab;
class EditorPane;
class PreviewPane;
class Scheduler;
class SidebarView;
class Workspace;

class SplitLayoutPlaceholder : public QWidget {
    Q_OBJECT
public:
    SplitLayoutPlaceholder(Workspace& workspace, Scheduler& scheduler, QWidget* parent = nullptr);

    EditorPane* editorPane() const { return m_editor; }
    PreviewPane* previewPane() const { return m_preview; }
    SidebarView* sidebar() const { return m_sidebar; }

private:
    void showActiveTab();
    void showPanes();

    Workspace& m_workspace;
    QSplitter* m_panes;
    SidebarView* m_sidebar;
    EditorPane* m_editor;
    PreviewPane* m_preview;
    QSharedPointer<DocumentTab> m_tab;
};

} // namespace quillet::app
