/*
 * Names the application, starts TolvikApp on a QApplication and returns the event loop's exit
 * code.
 */
#include "app/shell/TolvikApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    tolvik::TolvikApp::nameApplication();
    QApplication qapp(argc, argv);
    tolvik::TolvikApp app(qapp);
    app.start();
    return QApplication::exec();
}
