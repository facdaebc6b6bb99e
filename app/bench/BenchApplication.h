// The QApplication of a widget benchmark, made on first use with the offscreen
// platform unless another is asked for.
#pragma once

#include <QApplication>
#include <QByteArray>

namespace quillet::app::bench {

inline QApplication& benchApplication() {
    static int argc = 1;
    static char name[] = "quillet-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never destroyed: Qt's own globals are gone by the time statics are.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

} // namespace quillet::app::bench
