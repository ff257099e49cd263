/*
 * Turns presses on a bar's empty background into window operations. A left press stores its global
 * point and notifies WindowOps; the first move beyond the drag distance hands that point to
 * startMove, while a release or double click clears it. A filter on the parent's resize events
 * keeps the widget covering the bar.
 */
#include "app/common/TitlebarProxy.h"

#include "app/common/WindowOps.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

namespace tolvik {

TitlebarProxy::TitlebarProxy(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TitlebarProxy"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    lower();
}

bool TitlebarProxy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    return QWidget::eventFilter(watched, event);
}

void TitlebarProxy::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_pressedAt = e->globalPosition();
        WindowOps::current().titlebarPressed();
    }
    e->accept();
}

void TitlebarProxy::mouseMoveEvent(QMouseEvent* e) {
    if (!m_pressedAt || !(e->buttons() & Qt::LeftButton)) return;
    if ((e->globalPosition() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
    const QPointF pressedAt = *m_pressedAt;
    // Cleared before the hand-over, so one press starts at most one move. The press point, not the
    // current one, is passed on, so the distance already dragged still counts.
    m_pressedAt.reset();
    WindowOps::current().startMove(window(), pressedAt);
}

void TitlebarProxy::mouseReleaseEvent(QMouseEvent* e) {
    m_pressedAt.reset();
    e->accept();
}

void TitlebarProxy::mouseDoubleClickEvent(QMouseEvent* e) {
    m_pressedAt.reset();
    if (e->button() == Qt::LeftButton) WindowOps::current().performDoubleClickAction(window());
    e->accept();
}

} // namespace tolvik
