#include "app/shell/FirstFrame.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tolvik {

void FirstFrame::after(QWidget* window, std::function<void()> then) { new FirstFrame(window, std::move(then)); }

FirstFrame::FirstFrame(QWidget* window, std::function<void()> then)
    : QObject(window), m_window(window), m_then(std::move(then)) {
    // The application's filter: a window covered by opaque children gets no paint itself.
    qApp->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || m_painted) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) return false;
    m_painted = true;
    qApp->removeEventFilter(this);
    // Queued: runs once this paint pass has been flushed.
    QTimer::singleShot(0, this, [this] {
        const std::function<void()> then = std::move(m_then);
        deleteLater();
        then();
    });
    return false;
}

} // namespace tolvik
