// The program: the application and its one window. Documents named on the
// command line open once the window shows.
#include "app/QuilletApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillet::app::QuilletApp quillet;
    return quillet.exec();
}
