#include "BuildInfo.h"
#include "app/shell/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvik"));
    QApplication::setOrganizationName(QStringLiteral("Tolvik"));
    QApplication::setApplicationVersion(QString::fromLatin1(tolvik::build::version));
    QApplication::setQuitOnLastWindowClosed(true);

    tolvik::MainWindow window;
    window.show();
    return QApplication::exec();
}
