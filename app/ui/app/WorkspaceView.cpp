/*
 * Turns the workspace's state into visible parts and dialogs, and the user's answers back into
 * calls on the workspace. The constructor builds the parts once and connects the workspace's
 * signals; later changes switch visibility through compose(), refill the status bar, the notice
 * bar and the title, or let a presenter follow its prompt. A dialog's answer comes back as the
 * clicked button's object name together with the prompt's id. The slots that serve later changes
 * also run at the end of the constructor, to show what is already there. Work that needs the
 * surrounding window is done when the view is shown.
 */
#include "app/WorkspaceView.h"

#include "app/SplitLayoutView.h"
#include "commands/AppCommands.h"
#include "commands/OverlayChrome.h"
#include "commands/OverlayPlace.h"
#include "document/DocumentTab.h"
#include "editor/EditorPane.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "preview/PreviewPane.h"
#include "settings/Preferences.h"
#include "support/DialogPresenter.h"
#include "support/SeparatorLine.h"
#include "support/Theme.h"
#include "workspace/DiffView.h"
#include "workspace/EmptyStateView.h"
#include "workspace/NoticeBar.h"
#include "workspace/QtFilePanels.h"
#include "workspace/StatusBarView.h"
#include "workspace/TabBarView.h"
#include "workspace/WindowContentRules.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceOverlayHost.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillet::app {

namespace {

// The narrowest an alert's message wraps to: a sentence or two reads on one
// or two lines, not stacked word by word.
constexpr int questionTextWidth = 380;

// A window-modal question over the window content: the title as its text,
// no message, the window's name on its frame. The box itself decides where
// the title wraps: a minimum width on its label would keep it from wrapping
// at all, and a long title would be cut off.
QMessageBox* makeQuestion(QWidget* parent, QMessageBox::Icon icon, const QString& title) {
    // Created without standard buttons: the makers below add their own. The title is kept as plain
    // text because it may quote names that look like markup.
    auto* box =
        new QMessageBox(icon, QStringLiteral("Quillet"), title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

// The URLs a drop carries, in order.
QList<QUrl> droppedUrls(const QMimeData* data) {
    // Missing data and data without URLs both give an empty list, so the drag handlers need only
    // one test.
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

// A presenter of one of the prompts (the alert or a question, each with an
// id): its dialog, made by `make`, is shown while the prompt is set. When the
// user closes it, `answer` gets the object name of the button clicked (empty
// for none) and the id, only while the prompt still holds that value.
template <class Value>
DialogPresenter* presentPrompt(QWidget* owner, WorkspacePrompts& prompts,
                               const std::optional<Value>& (WorkspacePrompts::*value)() const,
                               void (WorkspacePrompts::*changed)(), DialogPresenter::Make make,
                               std::function<void(const QString& answer, const QUuid& id)> answer) {
    // The prompt is reduced to its id, so that one prompt replaced by another counts as a change
    // even if both read the same. The prompts are held by reference and must outlive the
    // presenter.
    const auto current = [&prompts, value]() -> std::optional<QUuid> {
        const std::optional<Value>& shown = (prompts.*value)();
        return shown ? std::optional(shown->id) : std::nullopt;
    };
    auto* presenter = new DialogPresenter(
        owner, current, std::move(make),
        [current, answer = std::move(answer)](QDialog& dialog, const QUuid& id) {
            // An empty optional also differs from the id, so a dialog that closes because its
            // prompt was withdrawn or replaced gives no answer. The handlers rely on this, since
            // some of the calls they make carry no id.
            if (current() != id) {
                return;
            }
            const auto* box = qobject_cast<const QMessageBox*>(&dialog);
            // Stays null when the dialog is not a message box or was closed without a button,
            // which the handlers see as an empty answer.
            const QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
            answer(clicked ? clicked->objectName() : QString(), id);
        });
    // This covers later changes only; a prompt set earlier is picked up by the follow() calls that
    // end the view's constructor.
    QObject::connect(&prompts, changed, presenter, &DialogPresenter::follow);
    return presenter;
}

} // namespace

WorkspaceView::WorkspaceView(Workspace& workspace, Recents& recents, Scheduler& scheduler,
                             FuzzyRank fuzzyRank, AppCommands& commands,
                             std::shared_ptr<FilePanels> panels, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_scheduler(scheduler),
      m_panels(panels ? std::move(panels) : std::make_shared<QtFilePanels>(this)),
      m_overlayHost(std::make_unique<WorkspaceOverlayHost>(
          workspace, recents, [this](const MenuCommand& command) { perform(command); })),
      m_commands(commands) {
    // The overlay host's callback goes through perform(), which reads m_commands. That reference
    // is bound after the host is built, so the callback must not run during the host's
    // construction.
    setMinimumSize(Theme::minimumWindowContent);
    setAcceptDrops(true);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_tabStrip = new TabBarView(workspace, *m_panels, {}, {}, this);
    m_tabStripDivider = SeparatorLine::horizontal(this);
    m_startView = new EmptyStateView(workspace, recents, *m_panels, this);
    m_splitLayout = new SplitLayoutView(workspace, scheduler, *m_panels, {}, this);
    m_noticeDivider = SeparatorLine::horizontal(this);
    m_noticeBar = new NoticeBar(this);
    m_statusDivider = SeparatorLine::horizontal(this);
    m_statusBar = new StatusBarView(this);
    // The order of adding is the order on screen. The start view and the split layout both have a
    // stretch of 1, but compose() shows just one of them, and a hidden widget takes no room, so
    // the one shown gets the spare height.
    stack->addWidget(m_tabStrip);
    stack->addWidget(m_tabStripDivider);
    stack->addWidget(m_startView, 1);
    stack->addWidget(m_splitLayout, 1);
    stack->addWidget(m_noticeDivider);
    stack->addWidget(m_noticeBar);
    stack->addWidget(m_statusDivider);
    stack->addWidget(m_statusBar);

    // Not added to the stack, so the layout gives the overlays no strip of their own.
    m_overlayPlace = new OverlayPlace(workspace, *m_overlayHost, std::move(fuzzyRank), this);

    WorkspacePrompts& prompts = workspace.prompts();
    // An alert asks nothing, so the answer is ignored and every way of closing it dismisses it.
    m_alert = presentPrompt(
        this, prompts, &WorkspacePrompts::errorAlert, &WorkspacePrompts::errorAlertChanged,
        [this](QWidget* parent) { return makeAlert(parent); },
        [this](const QString&, const QUuid& id) { m_workspace.prompts().dismissAlert(id); });
    // The strings compared here are the object names set in makeCloseQuestion(). Whatever is not
    // "save" or "discard" cancels, including the empty answer of a dialog closed without a button.
    m_closeQuestion = presentPrompt(
        this, prompts, &WorkspacePrompts::pendingClose, &WorkspacePrompts::pendingCloseChanged,
        [this](QWidget* parent) { return makeCloseQuestion(parent); },
        [this](const QString& answer, const QUuid& id) {
            if (answer == u"save") {
                m_workspace.documents().resolvePendingClose(true);
            } else if (answer == u"discard") {
                m_workspace.documents().resolvePendingClose(false);
            } else {
                m_workspace.prompts().cancelPendingClose(id);
            }
        });
    m_createLinkQuestion = presentPrompt(
        this, prompts, &WorkspacePrompts::pendingCreateLink,
        &WorkspacePrompts::pendingCreateLinkChanged,
        [this](QWidget* parent) { return makeCreateLinkQuestion(parent); },
        [this](const QString& answer, const QUuid& id) {
            if (answer == u"create") {
                m_workspace.confirmCreateLink();
            } else {
                m_workspace.prompts().cancelPendingCreateLink(id);
            }
        });
    // Comparing and overwriting are the two explicit choices; everything else cancels, so closing
    // the dialog does not write over the file.
    m_diskChangeQuestion = presentPrompt(
        this, prompts, &WorkspacePrompts::pendingDiskChange,
        &WorkspacePrompts::pendingDiskChangeChanged,
        [this](QWidget* parent) { return makeDiskChangeQuestion(parent); },
        [this](const QString& answer, const QUuid& id) {
            if (answer == u"compare") {
                m_workspace.documents().compareDiskChange();
            } else if (answer == u"overwrite") {
                m_workspace.documents().saveOverDiskChange();
            } else {
                m_workspace.prompts().cancelPendingDiskChange(id);
            }
        });
    m_compareSheet = new DiffSheetPresenter(workspace, this);

    // One action may change both the tabs and the active index, so showActiveTab() has to bear
    // being run twice in a row.
    connect(&workspace.documents(), &DocumentSession::tabsChanged, this,
            &WorkspaceView::showActiveTab);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &WorkspaceView::showActiveTab);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &WorkspaceView::compose);
    connect(&workspace.prompts(), &WorkspacePrompts::lastNoticeChanged, this,
            &WorkspaceView::showNotice);
    // When an overlay closes, the keyboard goes back to the document. While one is open,
    // showActiveTab() leaves the focus alone, and this makes up for it.
    connect(&workspace.prompts(), &WorkspacePrompts::overlayChanged, this, [this] {
        if (m_workspace.prompts().overlay() == OverlayPresentation::none) {
            m_splitLayout->focusDocument();
        }
    });
    // Only later changes of these settings call for a reaction.
    m_nativeTabbing = workspace.preferences().nativeTabbing();
    m_sidebarMode = static_cast<int>(workspace.preferences().sidebarMode());
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            &WorkspaceView::followSettings);
    followScrollSync();

    // The signals connected above report only changes, so the present tab, notice and prompts are
    // shown by hand. This has to come last, because these slots use the widgets and presenters
    // built above.
    showActiveTab();
    showNotice();
    m_alert->follow();
    m_closeQuestion->follow();
    m_createLinkQuestion->follow();
    m_diskChangeQuestion->follow();
}

// Defined here because the overlay host is only forward-declared in the header, and its unique_ptr
// needs the complete type to delete it.
WorkspaceView::~WorkspaceView() = default;

SplitLayoutView* WorkspaceView::splitLayout() const {
    return m_splitLayout;
}

// The conversion to QWidget needs the full StatusBarView type, which the header does not have.
QWidget* WorkspaceView::statusBar() const {
    return m_statusBar;
}

EditorPane* WorkspaceView::editorPane() const {
    return m_splitLayout->editorPane();
}

PreviewPane* WorkspaceView::previewPane() const {
    return m_splitLayout->previewPane();
}

QDialog* WorkspaceView::alertDialog() const {
    return m_alert->dialog();
}

QDialog* WorkspaceView::closeQuestion() const {
    return m_closeQuestion->dialog();
}

QDialog* WorkspaceView::createLinkQuestion() const {
    return m_createLinkQuestion->dialog();
}

QDialog* WorkspaceView::diskChangeQuestion() const {
    return m_diskChangeQuestion->dialog();
}

QDialog* WorkspaceView::compareSheet() const {
    return m_compareSheet->sheet();
}

// The one place that decides which parts show. It works everything out afresh from the workspace
// and the tabbing setting and remembers nothing, so it can be called after any change. Each
// divider goes with its bar, and the start view and split layout are exact opposites.
void WorkspaceView::compose() {
    const WindowComposition shown =
        windowComposition(m_workspace, m_workspace.preferences().nativeTabbing());
    m_tabStrip->setVisible(shown.tabStrip);
    m_tabStripDivider->setVisible(shown.tabStrip);
    m_startView->setVisible(shown.startView);
    m_splitLayout->setVisible(!shown.startView);
    m_noticeDivider->setVisible(shown.noticeBar);
    m_noticeBar->setVisible(shown.noticeBar);
    m_statusDivider->setVisible(shown.statusBar);
    m_statusBar->setVisible(shown.statusBar);
}

void WorkspaceView::showActiveTab() {
    m_statusBar->setTab(m_workspace.documents().activeTab());
    if (const auto tab = m_workspace.documents().activeTab()) {
        // A tab comes through here each time it becomes active; without the unique connection,
        // every visit would add another call per change. Tabs left behind stay connected, which
        // does no harm to the title, as updateTitle() reads the active tab and not the sender.
        connect(tab.get(), &DocumentTab::isDirtyChanged, this, &WorkspaceView::updateTitle,
                Qt::UniqueConnection);
        connect(tab.get(), &DocumentTab::urlChanged, this, &WorkspaceView::updateTitle,
                Qt::UniqueConnection);
    }
    // Runs before the focus call below, so that a first document finds the split layout already
    // switched to visible.
    compose();
    updateTitle();
    // A new document takes the keyboard, unless an overlay holds it.
    if (m_workspace.prompts().overlay() == OverlayPresentation::none) {
        m_splitLayout->focusDocument();
    }
}

void WorkspaceView::showNotice() {
    if (const auto& notice = m_workspace.prompts().lastNotice()) {
        // The id is copied because the dismiss callback runs later, when the reference to the
        // prompt's notice may hold another one or none.
        const QUuid id = notice->id;
        m_noticeBar->setContent({
            .text = notice->message,
            .actionTitle = notice->actionTitle,
            .action = notice->action,
            .dismiss = [this, id] { m_workspace.prompts().dismissNotice(id); },
            .dismissTitle = notice->dismissTitle,
        });
    }
    // Without a notice the bar keeps its old content and is just hidden here.
    compose();
}

void WorkspaceView::updateTitle() {
    QString title = QStringLiteral("Quillet");
    if (const auto tab = m_workspace.documents().activeTab()) {
        // An edited /notes/Plan.md gives "Plan.md • — Quillet", a saved one "Plan.md — Quillet";
        // without a tab the title is plain "Quillet".
        title = QFileInfo(tab->filePath()).fileName() + (tab->isDirty() ? u" •"_qs : QString()) +
                u" — Quillet"_qs;
    }
    // Until the view is placed in a window, window() is the view itself. That is why showEvent()
    // sets the title again.
    window()->setWindowTitle(title);
}

QDialog* WorkspaceView::makeAlert(QWidget* parent) const {
    const auto& alert = m_workspace.prompts().errorAlert();
    auto* box =
        makeQuestion(parent, QMessageBox::Warning, alert ? alert->title : QStringLiteral("Error"));
    // The message box creates the label looked up below only when it gets a text that is not
    // empty, so this must come first, and the lookup may still find nothing.
    box->setInformativeText(alert ? alert->message : QString());
    // The message box renders its informative text as rich text when it
    // looks like markup; a message may quote a file name or the document.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setTextFormat(Qt::PlainText);
        message->setMinimumWidth(questionTextWidth);
    }
    box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    return box;
}

QDialog* WorkspaceView::makeCloseQuestion(QWidget* parent) const {
    auto* box = makeQuestion(parent, QMessageBox::Warning,
                             closeQuestionTitle(m_workspace.prompts().pendingClose()));
    // The object names are what the answer handler in the constructor compares; the button texts
    // can change freely, the names only together with the handler.
    QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    box->addButton(QStringLiteral("Don’t Save"), QMessageBox::DestructiveRole)
        ->setObjectName(QStringLiteral("discard"));
    // As the only button with the reject role, this is the one the message box picks for Escape.
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(save);
    return box;
}

QDialog* WorkspaceView::makeCreateLinkQuestion(QWidget* parent) const {
    const auto& question = m_workspace.prompts().pendingCreateLink();
    auto* box = makeQuestion(parent, QMessageBox::Question,
                             question ? createLinkQuestionTitle(*question) : QString());
    QPushButton* create = box->addButton(QStringLiteral("Create"), QMessageBox::AcceptRole);
    create->setObjectName(QStringLiteral("create"));
    // Needs no object name: the handler treats every answer but "create" as a cancel.
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(create);
    return box;
}

QDialog* WorkspaceView::makeDiskChangeQuestion(QWidget* parent) const {
    const auto& question = m_workspace.prompts().pendingDiskChange();
    auto* box =
        makeQuestion(parent, QMessageBox::Warning, question ? question->message : QString());
    // A deleted file leaves nothing to compare with: saving makes it anew.
    QPushButton* compare = nullptr;
    // With the file still on disk there are three buttons and Compare is the default. With the
    // file gone there are two, Save and Cancel, and Cancel is the default. Writing the file is
    // thus never what a plain Return does when the box opens.
    if (!question || !question->fileGone) {
        compare = box->addButton(QStringLiteral("Compare with Disk"), QMessageBox::AcceptRole);
        compare->setObjectName(QStringLiteral("compare"));
    }
    QPushButton* overwrite = box->addButton(
        question && question->fileGone ? QStringLiteral("Save") : QStringLiteral("Save Anyway"),
        QMessageBox::DestructiveRole);
    // Keeps the same name when the button reads "Save", so both cases end in saveOverDiskChange().
    overwrite->setObjectName(QStringLiteral("overwrite"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(compare ? compare : cancel);
    return box;
}

void WorkspaceView::perform(const MenuCommand& command) {
    // The visitor is generic: each alternative of the command picks its own overload of run(), so
    // a new alternative without one fails to compile.
    std::visit([this](auto item) { m_commands.run(item, AppCommands::Origin::overlay); }, command);
}

bool WorkspaceView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Moved into another window: the hook-up runs again when it shows.
        m_hookedWindow = nullptr;
        if (isVisible()) {
            hookUpWindow();
        }
    }
    return QWidget::event(event);
}

void WorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times; hookUpWindow() returns early if the window is still the
    // same.
    hookUpWindow();
    updateTitle();
}

void WorkspaceView::hookUpWindow() {
    QWidget* frame = window();
    if (!frame || frame == m_hookedWindow) {
        return;
    }
    // The pointer clears itself when the window is destroyed, so a new window at the same address
    // is not taken for the old one. It is set before the hook-up, so a nested call returns at
    // once.
    m_hookedWindow = frame;
    const WindowHookUp hookUp =
        app::hookUpWindow(m_workspace, frame->property(autosaveNameProperty).toString(),
                          m_workspace.preferences().nativeTabbing());
    frame->setProperty(autosaveNameProperty, hookUp.autosaveName);
    frame->setProperty(tabbingModeProperty, hookUp.tabbingMode);
}

void WorkspaceView::followSettings() {
    const Preferences& preferences = m_workspace.preferences();
    // One signal covers all the settings, so the remembered values tell which of them changed.
    // They are updated before anything reacts.
    if (preferences.nativeTabbing() != m_nativeTabbing) {
        m_nativeTabbing = preferences.nativeTabbing();
        qApp->setProperty(automaticTabbingProperty, m_nativeTabbing);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Only windows that went through hookUpWindow() carry this property, so dialogs and
            // other top-level widgets are passed over.
            if (window->property(autosaveNameProperty).isValid()) {
                window->setProperty(tabbingModeProperty, tabbingMode(m_nativeTabbing));
            }
        }
        compose();
    }
    // Compared so that a change of some unrelated setting does not sync the sidebar again.
    if (const int mode = static_cast<int>(preferences.sidebarMode()); mode != m_sidebarMode) {
        m_sidebarMode = mode;
        m_workspace.layout().syncSidebarWithPreferences();
    }
    followScrollSync();
}

void WorkspaceView::followScrollSync() {
    const bool enabled = m_workspace.preferences().scrollSyncEnabled();
    // Set without comparing, as both panes simply take the current value.
    editorPane()->setScrollSyncEnabled(enabled);
    previewPane()->setScrollSyncEnabled(enabled);
}

void WorkspaceView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting the enter event is what makes Qt send the moves and the drop that follow; the move
    // handler repeats the test so that both give the same answer.
    if (!droppedUrls(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedUrls(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void WorkspaceView::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = droppedUrls(event->mimeData());
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened on the next turn, once the drag has finished with its source.
    QTimer::singleShot(0, this, [this, urls] {
        for (const QUrl& url : urls) {
            m_workspace.documents().open(url);
        }
    });
}

} // namespace quillet::app
