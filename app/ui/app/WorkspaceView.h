// The content of a document window over its workspace. From top to bottom:
// the tab strip and a divider (unless native tabbing is on), the main area
// (the start view while the workspace is empty, else the split layout), the
// notice bar under a divider while there is a notice, and the status bar
// under a divider while there is an active tab. The keyboard overlays lie
// over all of it. It presents what the workspace asks of the user (the error
// alert, the save-before-close question, the create-link question, the disk-change question and the
// compare sheet) as window-modal dialogs, opens the files dropped on it, hooks its window up
// to the workspace (autosave name, window key and layout, tabbing mode),
// and follows later changes of the tabbing and sidebar settings. The
// window's menu bar carries the command shortcuts. It keeps no state the
// workspace does not hold.
#pragma once

#include "commands/PaletteRanker.h"
#include "keys/MenuItems.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace quillet::app {

class AppCommands;
class DialogPresenter;
class DiffSheetPresenter;
class EditorPane;
class FilePanels;
class NoticeBar;
class OverlayPlace;
class PreviewPane;
class Recents;
class Scheduler;
class SeparatorLine;
class SplitLayoutView;
class StatusBarView;
class Workspace;
class WorkspaceOverlayHost;

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    // Window property names the hook-up writes.
    static constexpr const char* autosaveNameProperty = "frameAutosaveName";
    static constexpr const char* tabbingModeProperty = "tabbingMode";
    // Application property: automatic window tabbing follows native tabbing.
    static constexpr const char* automaticTabbingProperty = "allowsAutomaticWindowTabbing";

    // The overlays' commands run through the window's dispatcher; the file
    // panels are the program's dialogs unless given.
    WorkspaceView(Workspace& workspace, Recents& recents, Scheduler& scheduler, FuzzyRank fuzzyRank,
                  AppCommands& commands, std::shared_ptr<FilePanels> panels = {},
                  QWidget* parent = nullptr);
    ~WorkspaceView() override;

    Workspace& workspace() const { return m_workspace; }

    // The places, for tests: each is null or hidden when not shown.
    QWidget* tabStrip() const { return m_tabStrip; }
    QWidget* startView() const { return m_startView; }
    SplitLayoutView* splitLayout() const;
    NoticeBar* noticeBar() const { return m_noticeBar; }
    QWidget* statusBar() const;
    // The divider under the tab strip, above the notice and above the status.
    SeparatorLine* tabStripDivider() const { return m_tabStripDivider; }
    SeparatorLine* noticeDivider() const { return m_noticeDivider; }
    SeparatorLine* statusDivider() const { return m_statusDivider; }
    EditorPane* editorPane() const;
    PreviewPane* previewPane() const;
    OverlayPlace& overlayPlace() const { return *m_overlayPlace; }
    // The dialogs on show, or null.
    QDialog* alertDialog() const;
    QDialog* closeQuestion() const;
    QDialog* createLinkQuestion() const;
    QDialog* diskChangeQuestion() const;
    QDialog* compareSheet() const;

    // Runs a menu command as the overlays ask for it.
    void perform(const MenuCommand& command);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void compose();
    void showNotice();
    void showActiveTab();
    void updateTitle();
    void hookUpWindow();
    void followSettings();
    // Both panes follow the scroll-sync setting.
    void followScrollSync();
    QDialog* makeAlert(QWidget* parent) const;
    QDialog* makeCloseQuestion(QWidget* parent) const;
    QDialog* makeCreateLinkQuestion(QWidget* parent) const;
    QDialog* makeDiskChangeQuestion(QWidget* parent) const;

    Workspace& m_workspace;
    Scheduler& m_scheduler;
    std::shared_ptr<FilePanels> m_panels;
    std::unique_ptr<WorkspaceOverlayHost> m_overlayHost;
    AppCommands& m_commands;

    QWidget* m_tabStrip = nullptr;
    SeparatorLine* m_tabStripDivider = nullptr;
    QWidget* m_startView = nullptr;
    SplitLayoutView* m_splitLayout = nullptr;
    SeparatorLine* m_noticeDivider = nullptr;
    NoticeBar* m_noticeBar = nullptr;
    SeparatorLine* m_statusDivider = nullptr;
    StatusBarView* m_statusBar = nullptr;
    OverlayPlace* m_overlayPlace = nullptr;
    DialogPresenter* m_alert = nullptr;
    DialogPresenter* m_closeQuestion = nullptr;
    DialogPresenter* m_createLinkQuestion = nullptr;
    DialogPresenter* m_diskChangeQuestion = nullptr;
    DiffSheetPresenter* m_compareSheet = nullptr;

    // The window the hook-up last ran for.
    QPointer<QWidget> m_hookedWindow;
    // The settings the later-change reactions compare against.
    bool m_nativeTabbing = false;
    int m_sidebarMode = 0;
};

} // namespace quillet::app
