#include "app/QuilletApp.h"

#include "app/CoreStarter.h"
#include "support/FreedMemory.h"

#include <QApplication>
#include <QIcon>

namespace quillet::app {

void QuilletApp::prepareProcess() {
    useFixedMemoryThresholds();
    QCoreApplication::setOrganizationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillet"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillet")));
}

QuilletApp::QuilletApp(const CommandLine& command)
    : m_defaults((prepareProcess(), QSettings())), m_delegate(m_defaults),
      m_model(std::make_unique<AppModel>(m_defaults, std::make_shared<ClientCoreStarter>(),
                                         m_scheduler)) {
    m_delegate.finishLaunching(command);
    m_model->checkCore();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_delegate,
                     &AppDelegate::willTerminate);
    m_window = std::make_unique<RootWindow>(*m_model, m_delegate, m_scheduler);
    QObject::connect(&m_signals, &TerminationSignals::received, m_model.get(), [this] {
        m_window->keepForNextStart();
        QCoreApplication::exit(0);
    });
    // Once the core runs (the workspace is there), an end without a signal
    // keeps the unsaved text too.
    QObject::connect(m_model.get(), &AppModel::workspaceChanged, m_model.get(), [this] {
        if (!m_keepOnExit) {
            m_keepOnExit.emplace([this] { m_model->keepForNextStart(); });
        }
    });
}

QuilletApp::~QuilletApp() {
    m_keepOnExit.reset();
    // The window and the workspace hold core objects: they go first.
    m_window.reset();
    m_model.reset();
}

int QuilletApp::exec() {
    m_window->show();
    const int status = QApplication::exec();
    m_keepOnExit.reset();
    // The core was shut down as the application ended; its last objects go
    // now, before anything static is torn down.
    m_window.reset();
    m_model.reset();
    return status;
}

} // namespace quillet::app
