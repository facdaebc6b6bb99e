/*
 * Joins the workspace to the window: a notice bar, an editor beside a preview, a hint when no tab
 * is open, and message boxes. The workspace owns the state; its signals run the show methods here,
 * which read that state again, and button answers go back through its methods. showActiveTab moves
 * the per-tab connections to the new tab, after which edits run through loadPreview to the preview
 * model, and its blocksChanged to showPreview. At most one alert and one close question are up at
 * a time; newer ones wait.
 */
#include "WorkspaceView.h"

#include "AppCommandID.h"
#include "DocumentTab.h"
#include "EditorPane.h"
#include "EditorView.h"
#include "Preferences.h"
#include "PreviewModel.h"
#include "QtFilePanels.h"
#include "Workspace.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quillet::app {

WorkspaceView::WorkspaceView(Workspace& workspace, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_workspace(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_noticeBar = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(m_noticeBar);
    noticeLayout->setContentsMargins(12, 6, 8, 6);
    m_noticeText = new QLabel(m_noticeBar);
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeAction = new QPushButton(m_noticeBar);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_noticeBar);
    noticeLayout->addWidget(m_noticeText, 1);
    noticeLayout->addWidget(m_noticeAction);
    noticeLayout->addWidget(dismiss);
    m_noticeBar->setAutoFillBackground(true);
    m_noticeBar->setBackgroundRole(QPalette::AlternateBase);
    layout->addWidget(m_noticeBar);
    connect(m_noticeAction, &QPushButton::clicked, this, [this] {
        if (const auto& notice = m_workspace.lastNotice(); notice && notice->action) {
            // A copy: the action may replace the notice that holds it.
            const std::function<void()> action = notice->action;
            action();
        }
    });
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (const auto& notice = m_workspace.lastNotice()) {
            m_workspace.dismissNotice(notice->id);
        }
    });

    m_panes = new QSplitter(Qt::Horizontal, this);
    m_editor = new EditorPane(scheduler, m_panes);
    m_preview = new QTextBrowser(m_panes);
    // A clicked link would otherwise replace the preview with the page it points to.
    m_preview->setOpenLinks(false);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->document()->setDocumentMargin(16);
    m_panes->addWidget(m_editor);
    m_panes->addWidget(m_preview);
    // Only the proportion matters to the splitter: 0.6 and 0.4 become 600 and 400 and are scaled
    // to its real width. Entries 1 and 2 are the editor and preview; value() gives 0 for an entry
    // that is absent.
    const QList<double>& ratios = workspace.splitRatio();
    m_panes->setSizes({qRound(ratios.value(1) * 1000), qRound(ratios.value(2) * 1000)});
    layout->addWidget(m_panes, 1);

    const auto openBinding =
        keyBinding(AppCommandID::open, workspace.preferences().values().keyBindings);
    m_emptyHint = new QLabel(
        openBinding ? QStringLiteral("No document is open. %1 opens a Markdown file.")
                          .arg(openBinding->nativeText())
                    : QStringLiteral("No document is open."),
        this);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_emptyHint, 1);

    // The few commands the stand-in offers, on their shortcuts.
    const auto command = [this](AppCommandID id, std::function<void()> run) {
        auto* action = new QAction(title(id), this);
        const auto binding = keyBinding(id, m_workspace.preferences().values().keyBindings);
        // A command without a binding still gets an action, just no shortcut.
        if (binding) {
            action->setShortcut(binding->keyboardShortcut());
        }
        connect(action, &QAction::triggered, this, std::move(run));
        // A shortcut works only once its action belongs to a widget.
        addAction(action);
    };
    command(AppCommandID::open, [this] {
        QtFilePanels panels(window());
        const bool experimental = m_workspace.preferences().experimentalFormatsEnabled();
        if (const auto url = panels.chooseFileToOpen(experimental)) {
            m_workspace.open(*url);
        }
    });
    command(AppCommandID::save, [this] {
        if (const auto tab = m_workspace.activeTab()) {
            m_workspace.save(tab);
        }
    });
    command(AppCommandID::closeTab, [this] { m_workspace.closeTab(m_workspace.activeIndex()); });
    command(AppCommandID::nextTab, [this] { m_workspace.nextTab(); });
    command(AppCommandID::previousTab, [this] { m_workspace.previousTab(); });
    auto* quit = new QAction(QStringLiteral("Quit Quillet"), this);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] { window()->close(); });
    addAction(quit);

    connect(&workspace, &Workspace::tabsChanged, this, &WorkspaceView::showActiveTab);
    connect(&workspace, &Workspace::activeIndexChanged, this, &WorkspaceView::showActiveTab);
    connect(&workspace, &Workspace::lastNoticeChanged, this, &WorkspaceView::showNotice);
    connect(&workspace, &Workspace::errorAlertChanged, this, &WorkspaceView::showAlert);
    connect(&workspace, &Workspace::pendingCloseChanged, this, &WorkspaceView::askBeforeClosing);
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            [this] { m_editor->setStyle(m_workspace.preferences().editorStyle()); });
    // The signals report changes from here on, so the present style, tab, notice and alert are
    // shown by hand.
    m_editor->setStyle(workspace.preferences().editorStyle());
    showActiveTab();
    showNotice();
    showAlert();
}

WorkspaceView::~WorkspaceView() = default;

void WorkspaceView::showActiveTab() {
    const QSharedPointer<DocumentTab> tab = m_workspace.activeTab();
    // The tabs can change while the active one stays, and reloading it would be wasted work. The
    // second test lets the first call through when no tab is open: both pointers are null then,
    // but the panes are not yet hidden. isHidden is used because isVisible is false for everything
    // until the window is shown.
    if (tab == m_tab && m_panes->isHidden() == (tab == nullptr)) {
        return;
    }
    if (m_tab) {
        // m_tab still holds the old tab alive here. Without the disconnects its edits would go on
        // driving this view, and coming back to it would connect each signal twice.
        m_tab->disconnect(this);
        m_tab->preview().disconnect(this);
    }
    m_tab = tab;
    m_editor->setTab(tab);
    m_panes->setVisible(tab != nullptr);
    m_emptyHint->setVisible(tab == nullptr);
    if (tab) {
        connect(tab.get(), &DocumentTab::revisionChanged, this, &WorkspaceView::loadPreview);
        connect(tab.get(), &DocumentTab::isDirtyChanged, this, &WorkspaceView::updateTitle);
        connect(&tab->preview(), &PreviewModel::blocksChanged, this, &WorkspaceView::showPreview);
    }
    // Called directly, because a tab that is already loaded may have no change to signal.
    loadPreview();
    showPreview();
    updateTitle();
}

void WorkspaceView::loadPreview() {
    if (m_tab) {
        PreviewModel& preview = m_tab->preview();
        const Utf16Range range = preview.loadRange(std::nullopt);
        // Asks for the range at the tab's present revision; drawing is left to showPreview, which
        // blocksChanged calls.
        preview.ensureLoaded(range.start, range.end, m_tab->revision());
    }
}

void WorkspaceView::updateTitle() {
    QString title = QStringLiteral("Quillet");
    if (m_tab) {
        // An unsaved notes.md gives "notes.md • — Quillet", a saved one "notes.md — Quillet".
        title = QFileInfo(m_tab->filePath()).fileName() + (m_tab->isDirty() ? u" •"_qs : QString()) +
                u" — Quillet"_qs;
    }
    window()->setWindowTitle(title);
}

// The blocks' display text, headings in bold: enough to see the document
// until the preview pane exists.
void WorkspaceView::showPreview() {
    m_preview->clear();
    if (!m_tab) {
        return;
    }
    QTextCursor cursor(m_preview->document());
    QTextBlockFormat paragraph;
    paragraph.setBottomMargin(8);
    // A cleared document still has one empty block. The first paragraph uses it, so it is
    // formatted here and insertBlock starts with the second.
    cursor.setBlockFormat(paragraph);
    bool first = true;
    for (const PreviewBlock& block : m_tab->preview().blocks()) {
        // Skipped before first is touched, so front matter leaves no empty paragraph at the top.
        if (block.isFrontMatter()) {
            continue;
        }
        if (!first) {
            cursor.insertBlock(paragraph);
        }
        first = false;
        // A new format for each block keeps a heading's bold from running into the next; a 10
        // point font makes headings 14 point.
        QTextCharFormat format;
        if (std::holds_alternative<api::FfiBlockKind::heading>(block.kind.value)) {
            format.setFontWeight(QFont::Bold);
            format.setFontPointSize(m_preview->font().pointSizeF() * 1.4);
        }
        cursor.insertText(block.text, format);
    }
}

void WorkspaceView::showNotice() {
    const auto& notice = m_workspace.lastNotice();
    m_noticeBar->setVisible(notice.has_value());
    if (!notice) {
        return;
    }
    m_noticeText->setText(notice->message);
    m_noticeAction->setVisible(notice->actionTitle.has_value());
    m_noticeAction->setText(notice->actionTitle.value_or(QString()));
}

void WorkspaceView::showAlert() {
    const auto& alert = m_workspace.errorAlert();
    if (!alert || m_alert) {
        return;
    }
    m_alert = new QMessageBox(QMessageBox::Warning, alert->title, alert->message, QMessageBox::Ok,
                              this);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Copied, because alert refers to the workspace's own value, which may have changed by the
    // time the box closes.
    const QUuid id = alert->id;
    // The box still exists while its finished signal is handled, so a direct call to showAlert
    // would return at the m_alert test; the queued one runs later.
    connect(m_alert, &QMessageBox::finished, this, [this, id] {
        m_workspace.dismissAlert(id);
        // A newer alert waited for this one to close.
        QMetaObject::invokeMethod(this, &WorkspaceView::showAlert, Qt::QueuedConnection);
    });
    // open returns at once; the answer arrives through finished.
    m_alert->open();
}

void WorkspaceView::askBeforeClosing() {
    const auto& question = m_workspace.pendingClose();
    if (!question || m_closeQuestion) {
        return;
    }
    m_closeQuestion = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Quillet"),
        QStringLiteral("Do you want to save the changes made to %1?").arg(question->name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    m_closeQuestion->setTextFormat(Qt::PlainText);
    m_closeQuestion->setInformativeText(
        QStringLiteral("Your changes will be lost if you don't save them."));
    m_closeQuestion->button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
    m_closeQuestion->setDefaultButton(QMessageBox::Save);
    m_closeQuestion->setWindowModality(Qt::WindowModal);
    m_closeQuestion->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = question->id;
    connect(m_closeQuestion, &QMessageBox::finished, this, [this, id](int answer) {
        // The answer belongs to the question the box was made for. If the pending one has another
        // id, it must not be settled by it, so the answer is dropped and the newer question asked.
        if (!m_workspace.pendingClose() || m_workspace.pendingClose()->id != id) {
            // A newer question replaced this one while it showed.
            QMetaObject::invokeMethod(this, &WorkspaceView::askBeforeClosing,
                                      Qt::QueuedConnection);
            return;
        }
        if (answer == QMessageBox::Save) {
            m_workspace.resolvePendingClose(true);
        } else if (answer == QMessageBox::Discard) {
            m_workspace.resolvePendingClose(false);
        } else {
            // Cancel, and Escape which stands for it, both end here.
            m_workspace.cancelPendingClose(id);
        }
    });
    m_closeQuestion->open();
}

} // namespace quillet::app
