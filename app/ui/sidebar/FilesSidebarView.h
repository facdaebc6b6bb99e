// The files section of the sidebar over a FilesSidebarModel of its own: the
// "No folder open" or "Index unavailable" empty state, or the browser (a
// header with the folder's name and the new-file and new-folder buttons, a
// divider, and the scrolling tree with the create row on top). While it is
// on screen it also presents the rename preview sheet for the window's
// pending rename.
#pragma once

#include "sidebar/FilesSidebarModel.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace quillet::app {

class DialogPresenter;
class ElidedLabel;
class FileRevealer;
class FileTreeRows;
class PlainButton;
class RenamePreviewDialog;
class SidebarEmptyState;
class Workspace;

class FilesSidebarView : public QWidget {
    Q_OBJECT
public:
    // The revealer is the desktop's unless given.
    explicit FilesSidebarView(Workspace& workspace, std::shared_ptr<FileRevealer> revealer = {},
                              QWidget* parent = nullptr);
    ~FilesSidebarView() override;

    FilesSidebarModel& model() { return *m_model; }

    // What tests and the accessibility tree read.
    SidebarEmptyState* emptyState() const { return m_emptyState; }
    QWidget* browser() const { return m_browser; }
    // The page on show: the empty state or the browser.
    QWidget* shownPage() const;
    ElidedLabel* folderName() const { return m_folderName; }
    PlainButton* newFileButton() const { return m_newFile; }
    PlainButton* newFolderButton() const { return m_newFolder; }
    // Shown while an entry is being created.
    QWidget* createRow() const { return m_createRow; }
    QLabel* createIcon() const { return m_createIcon; }
    QLineEdit* createField() const { return m_createField; }
    PlainButton* createCancelButton() const { return m_createCancel; }
    FileTreeRows* rows() const { return m_rows; }
    // The rename preview on show, or null.
    RenamePreviewDialog* renameSheet() const;

private:
    QWidget* buildBrowser();
    QWidget* buildCreateRow(QWidget* parent);
    void showFace();
    void showTree();
    void showCreateRow();

    Workspace& m_workspace;
    std::shared_ptr<FileRevealer> m_revealer;
    std::unique_ptr<FilesSidebarModel> m_model;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_emptyPage = nullptr;
    SidebarEmptyState* m_emptyState = nullptr;
    QWidget* m_browser = nullptr;
    QLabel* m_folderIcon = nullptr;
    ElidedLabel* m_folderName = nullptr;
    PlainButton* m_newFile = nullptr;
    PlainButton* m_newFolder = nullptr;
    QScrollArea* m_treeList = nullptr;
    QWidget* m_createRow = nullptr;
    QLabel* m_createIcon = nullptr;
    QLineEdit* m_createField = nullptr;
    PlainButton* m_createCancel = nullptr;
    FileTreeRows* m_rows = nullptr;
    DialogPresenter* m_renamePreview = nullptr;
};

} // namespace quillet::app
