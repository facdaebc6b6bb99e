// The compare sheet: a window-modal dialog over one DiffSession that lists
// its hunks with their lines, restores one hunk or the whole buffer, and
// closes with "Done" or Escape. DiffSheetPresenter shows one for a window's
// WorkspacePrompts::diffSession and clears that value when the sheet is dismissed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QSharedPointer>
#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillet::app {

class DiffSession;
class Workspace;

class DiffView : public QDialog {
    Q_OBJECT
public:
    // onDismiss runs on "Done", Escape and after the whole buffer was
    // replaced; the view then closes.
    DiffView(QSharedPointer<DiffSession> session, std::function<void()> onDismiss,
             QWidget* parent = nullptr);

    const QSharedPointer<DiffSession>& session() const { return m_session; }

    // Escape.
    void reject() override;

private:
    void dismiss();
    void showDifferences();
    void replaceBuffer();
    void askBeforeReplacing();
    QWidget* hunkView(std::size_t position);

    const QSharedPointer<DiffSession> m_session;
    const std::function<void()> m_onDismiss;
    QStackedWidget* m_body;
    QLabel* m_error;
    QWidget* m_hunkList;
    QVBoxLayout* m_hunkLayout;
    QPushButton* m_replaceButton;
    QPointer<QMessageBox> m_replaceQuestion;
};

// Shows the workspace's compare session as a sheet over the window while it
// is set; a newer session replaces the sheet, and dismissing the sheet
// clears the session when it is still the one shown.
class DiffSheetPresenter : public QObject {
    Q_OBJECT
public:
    DiffSheetPresenter(Workspace& workspace, QWidget* window);

    DiffView* sheet() const { return m_sheet; }

private:
    void present();

    Workspace& m_workspace;
    QWidget* const m_window;
    QPointer<DiffView> m_sheet;
};

} // namespace quillet::app
