#include "app/shell/MainWindow.h"

#include <QLabel>

namespace tolvik {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tolvik"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    auto* placeholder = new QLabel(QStringLiteral("Tolvik"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace tolvik
