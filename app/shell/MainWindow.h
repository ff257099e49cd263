// MainWindow: the app's one window (default 1360×860, minimum 980×640).
// Closing it quits the app. Its content is the root view.
#pragma once

#include <QMainWindow>

namespace tolvik {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr QSize defaultSize{1360, 860};
    static constexpr QSize minimumContentSize{980, 640};
};

} // namespace tolvik
