// Pointer: the tests' own pointer, moved away from every window, and its wheel turned over
// a widget. The pointer is the application's (QCursor): a test that moves it onto a window
// parks it again before that window goes, so the next test starts with it nowhere.
//
//   test::movePointer(viewport, point);  // hovers what lies there
//   test::turnWheel(viewport, -240);     // scrolls two notches down under the still pointer
//   test::leaveAndComeBack(viewport, point);  // out of the window and back, no move
//   test::parkPointer();                 // whatever it hovered is left
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QPoint>
#include <QEnterEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace tolvik::test {

// The pointer moved to `point` of `widget`, as the platform moves it: the window under it gets
// Enter, Leave and the move. (QTest::mouseMove does so only while it holds no button of an
// earlier test's press.)
inline void movePointer(QWidget* widget, QPoint point) {
    QCursor::setPos(widget->mapToGlobal(point));
    QCoreApplication::processEvents();
}

// The pointer leaves the window of `widget` and comes back at `point` of `widget` without a
// move, as Qt tells it after a popup closes or when the pointer returns where it left: the
// window gets a Leave, then an Enter at that point, and no mouse move.
inline void leaveAndComeBack(QWidget* widget, QPoint point) {
    QWindow* window = widget->window()->windowHandle();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
    const QPointF global = widget->mapToGlobal(QPointF(point));
    const QPointF local = window->mapFromGlobal(global);
    QEnterEvent enter(local, local, global);
    QCoreApplication::sendEvent(window, &enter);
}

// The pointer away from every window: the window it was over is left.
inline void parkPointer() {
    QCursor::setPos(QPoint(-5000, -5000));
    QCoreApplication::processEvents();
}

// The wheel turned by `angle` (eighths of a degree; negative towards the user, which scrolls
// down) over the middle of `widget`, without moving the pointer.
inline void turnWheel(QWidget* widget, int angle) {
    const QPointF at(widget->rect().center());
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(widget, &wheel);
}

} // namespace tolvik::test
