// The program: the application, its settings and model, and the one window.
// Documents named on the command line open once the window shows.
#include "AppDelegate.h"
#include "AppModel.h"
#include "CoreStarter.h"
#include "RootWindow.h"
#include "Scheduler.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <memory>

int main(int argc, char* argv[]) {
    using namespace quillet::app;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillet"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillet")));

    QSettings defaults;
    QtScheduler scheduler;
    AppDelegate delegate(defaults);
    auto model = std::make_unique<AppModel>(defaults, std::make_shared<ClientCoreStarter>(),
                                            scheduler);
    delegate.finishLaunching(QCoreApplication::arguments(), QDir::currentPath());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::willTerminate);

    auto window = std::make_unique<RootWindow>(*model, delegate, scheduler);
    window->show();
    const int status = QApplication::exec();

    // The core was shut down as the application ended; its last objects go
    // here, before anything static is torn down.
    window.reset();
    model.reset();
    return status;
}
