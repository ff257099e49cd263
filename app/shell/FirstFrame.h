// FirstFrame: calls back once a window's first frame is out.
//
// Watches the application's events until a widget of the window gets its first paint, then
// queues the callback for the event loop's next turn, after that paint pass has been
// flushed to the screen. A child of the window: it goes with the window, and deletes itself
// once it has called back.
//
//   FirstFrame::after(window, [&state] { state.startBackgroundWork(); });
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace tolvik {

class FirstFrame final : public QObject {
    Q_OBJECT
public:
    // Watches for the first frame of `window` (a top-level widget, shown or not yet).
    static void after(QWidget* window, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrame(QWidget* window, std::function<void()> then);

    QWidget* m_window; // the parent
    std::function<void()> m_then;
    bool m_painted = false;
};

} // namespace tolvik
