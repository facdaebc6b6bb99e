#include "app/RootWindow.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/SplitLayoutView.h"
#include "app/StartupFailureView.h"
#include "app/WorkspaceView.h"
#include "commands/AppCommands.h"
#include "commands/MenuBar.h"
#include "commands/WindowCommandActions.h"
#include "preview/DocumentPrinter.h"
#include "settings/Appearance.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"
#include "settings/WindowStateStore.h"
#include "workspace/QtFilePanels.h"
#include "workspace/WindowContentRules.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>

namespace quillet::app {

RootWindow::RootWindow(AppModel& model, AppDelegate& delegate, Scheduler& scheduler,
                       QWidget* parent)
    : QMainWindow(parent), m_model(model), m_delegate(delegate), m_scheduler(scheduler) {
    setWindowTitle(QStringLiteral("Quillet"));
    // The frame the window had when it last closed; a frame that no longer
    // fits the screens is moved onto one by Qt.
    if (!restoreGeometry(m_model.stateStore().loadFrame(autosaveName()))) {
        resize(firstSize());
    }
    connect(&model, &AppModel::workspaceChanged, this, &RootWindow::showContent);
    connect(&model, &AppModel::startupErrorChanged, this, &RootWindow::showContent);
    connect(&model, &AppModel::quitApproved, this, &RootWindow::endProgram);
    connect(&model.preferences(), &Preferences::valuesChanged, this, &RootWindow::followAppearance);
    followAppearance();

    const auto workspace = [this] { return m_model.workspace(); };
    m_filePanels = std::make_shared<QtFilePanels>(this);
    m_printPanel = std::make_unique<QtPrintPanel>(this);
    m_actions =
        std::make_unique<WindowCommandActions>(*this, workspace, *m_filePanels, *m_printPanel);
    m_commands = std::make_unique<AppCommands>(
        workspace, [this] { m_model.start(); }, *m_filePanels, model.preferences(), *m_actions);
    m_menus = new MenuBar(
        *menuBar(), *m_commands, model.preferences(),
        {.showSettings =
             [this] { SettingsWindow::present(m_model.preferences(), m_model.shortcutRecorder()); },
         .quit = [this] { close(); }});
    connect(&model.shortcutRecorder(), &ShortcutRecorder::recordingChanged, m_menus,
            [this] { m_menus->setShortcutsSuspended(m_model.shortcutRecorder().isRecording()); });
    showContent();
    qApp->installEventFilter(this);
}

RootWindow::~RootWindow() = default;

QSize RootWindow::firstSize() const {
    return firstWindowSize(defaultSize, screen()->availableGeometry().size());
}

void RootWindow::showContent() {
    const Content content = m_model.workspace()      ? Content::workspace
                            : m_model.startupError() ? Content::failure
                                                     : Content::starting;
    if (content == m_shown) {
        return;
    }
    m_shown = content;
    if (content == Content::workspace) {
        auto* workspace = new WorkspaceView(*m_model.workspace(), *m_model.recents(), m_scheduler,
                                            coreFuzzyRank, *m_commands, m_filePanels, this);
        connect(workspace->splitLayout(), &SplitLayoutView::documentFocused, this,
                &RootWindow::typeKeysHeldWhileStarting,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        setCentralWidget(workspace);
    } else if (content == Content::failure) {
        auto* failure = new StartupFailureView(*m_model.startupError(), this);
        connect(failure, &StartupFailureView::quitRequested, qApp, &QApplication::quit,
                Qt::QueuedConnection);
        setCentralWidget(failure);
        failure->setFocus();
    } else {
        setCentralWidget(new StartingView(this));
    }
}

void RootWindow::followAppearance() {
    applyAppearance(m_model.preferences().appearance());
}

void RootWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    m_startAfterPaint = true;
}

void RootWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (!std::exchange(m_startAfterPaint, false)) {
        return;
    }
    // Once the window has shown something: the launch's documents first
    // (which starts the model), then the start itself, which does nothing
    // when it already ran. A large document then loads behind a painted
    // window rather than before the window appears.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_delegate.attach(&m_model);
            m_model.start();
            // Without a note to take them, the keys typed meanwhile go.
            m_scheduler.schedule(this, settleDelay, [this] { dropKeysHeldWhileStarting(); });
        },
        Qt::QueuedConnection);
}

bool RootWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses: shortcuts have already acted on them, and a release
    // without its press does nothing.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        m_keysWhileStarting.emplace_back(static_cast<QKeyEvent*>(event)->clone());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void RootWindow::typeKeysHeldWhileStarting() {
    std::vector<std::unique_ptr<QKeyEvent>> keys = dropKeysHeldWhileStarting();
    for (const std::unique_ptr<QKeyEvent>& key : keys) {
        // The document's focus, even while another window is active.
        if (QWidget* target = focusWidget()) {
            QCoreApplication::sendEvent(target, key.get());
        }
    }
}

std::vector<std::unique_ptr<QKeyEvent>> RootWindow::dropKeysHeldWhileStarting() {
    qApp->removeEventFilter(this);
    return std::move(m_keysWhileStarting);
}

QString RootWindow::autosaveName() const {
    const QString name = property(WorkspaceView::autosaveNameProperty).toString();
    return name.isEmpty() ? defaultAutosaveName : name;
}

void RootWindow::endProgram() {
    // The settings window would otherwise keep the program running without
    // a way back to the editor.
    if (QWidget* settings = SettingsWindow::current()) {
        settings->close();
    }
    if (!m_closing) {
        close();
    }
}

void RootWindow::keepForNextStart() {
    m_model.keepForNextStart();
    m_model.stateStore().saveFrame(saveGeometry(), autosaveName());
}

void RootWindow::closeEvent(QCloseEvent* event) {
    const QScopedValueRollback closing(m_closing, true);
    if (m_model.requestQuit()) {
        m_model.stateStore().saveFrame(saveGeometry(), autosaveName());
        event->accept();
    } else {
        // The workspace asks; quitApproved closes the window again.
        event->ignore();
    }
}

} // namespace quillet::app
