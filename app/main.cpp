// The program. The window is not built yet, so it only sets up the
// application's identity (which also names its settings file) and says so.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    std::fputs("Quillet's editor window does not exist yet, so there is nothing to show.\n",
               stderr);
    return 0;
}
