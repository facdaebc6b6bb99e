// The window content over the workspace, a plain stand-in until the window's
// own chrome exists: the active tab's editor and preview side by side, the
// notice bar, and the workspace's alerts and close question as dialogs. It
// also carries the shortcuts of open, save, tab switching and closing, and quit.
#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;
class QSplitter;
class QTextBrowser;

namespace quillet::app {

class DocumentTab;
class EditorPane;
class Scheduler;
class Workspace;

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(Workspace& workspace, Scheduler& scheduler, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    EditorPane* editorPane() const { return m_editor; }

private:
    void showActiveTab();
    void showNotice();
    void showAlert();
    void askBeforeClosing();
    void loadPreview();
    void showPreview();
    void updateTitle();

    Workspace& m_workspace;
    QSharedPointer<DocumentTab> m_tab;
    QWidget* m_noticeBar;
    QLabel* m_noticeText;
    QPushButton* m_noticeAction;
    QSplitter* m_panes;
    // In place of the panes while no tab is open.
    QLabel* m_emptyHint;
    EditorPane* m_editor;
    QTextBrowser* m_preview;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_closeQuestion;
};

} // namespace quillet::app
