#include "ui-kit/StillPointer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>
#include <QWindow>

namespace tolvik {

namespace {

// Set on a window while its telling waits for the event loop.
constexpr char kPending[] = "tolvik.pointerToldSoon";

// A mouse move to where the pointer is, sent to the window as the platform's would be: the
// window finds the widget under it, sends Leave and Enter where that changed, then the move.
void tellPointer(QWidget* top) {
    if (QGuiApplication::mouseButtons() != Qt::NoButton || QApplication::activePopupWidget()) return;
    if (!top->isVisible() || !top->underMouse()) return;
    QWindow* window = top->windowHandle();
    if (!window) return;
    const QPointF global(QCursor::pos());
    const QPointF local = window->mapFromGlobal(global);
    if (!QRectF(QPointF(0, 0), QSizeF(window->size())).contains(local)) return;
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton, QGuiApplication::keyboardModifiers(),
                     QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window, &move);
}

} // namespace

void contentMovedUnderPointer(QWidget* widget) {
    if (!widget) return;
    QWidget* top = widget->window();
    if (top->property(kPending).toBool()) return;
    top->setProperty(kPending, true);
    QMetaObject::invokeMethod(
        top,
        [top] {
            top->setProperty(kPending, QVariant());
            tellPointer(top);
        },
        Qt::QueuedConnection);
}

} // namespace tolvik
