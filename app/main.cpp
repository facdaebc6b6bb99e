// The program: the application and its one window. Help and the version are
// answered without a window; the folder and documents named on the command
// line open once the window shows.
#include "app/LaunchDocuments.h"
#include "app/QuilletApp.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace {

using quillet::app::CommandLine;

int answer(const CommandLine& command) {
    const quillet::app::CommandLineReply reply =
        quillet::app::reply(command, QStringLiteral(QUILLET_VERSION));
    std::fputs(reply.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(reply.standardError.toLocal8Bit().constData(), stderr);
    return reply.status;
}

} // namespace

int main(int argc, char* argv[]) {
    // Help and the version answer before Qt starts, so they need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine early = quillet::app::parseCommandLine(arguments, QDir::currentPath());
    if (early.answer == CommandLine::Answer::help || early.answer == CommandLine::Answer::version) {
        return answer(early);
    }

    QApplication application(argc, argv);
    // Qt has taken out its own options (-platform, -style…) by now.
    const CommandLine command =
        quillet::app::parseCommandLine(QCoreApplication::arguments(), QDir::currentPath());
    if (command.answer != CommandLine::Answer::none) {
        return answer(command);
    }
    quillet::app::QuilletApp quillet(command);
    return quillet.exec();
}
