/*
 * Turns a mouse drag on a narrow band into movement steps for a callback. A left press stores the
 * global x, each move passes its distance from there to dragChanged, and m_drag reduces that to
 * the step since the last call; the release clears both.
 */
#include "app/workspace/PaneDivider.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvik {

PaneDivider::PaneDivider(std::function<void(double)> onDrag, QWidget* parent)
    : QWidget(parent), m_onDrag(std::move(onDrag)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(int(PaneWidth::dividerHitWidth));
}

void PaneDivider::dragChanged(double translation) {
    const double delta = m_drag.changed(translation);
    if (m_onDrag) m_onDrag(delta);
}

void PaneDivider::dragEnded() { m_drag.ended(); }

void PaneDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(lineOffset, 0, int(PaneWidth::dividerLine), height()), QColor(255, 255, 255, 15)); // 0.06
}

void PaneDivider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // Measured on the screen: the band itself moves with the drag.
    m_pressX = e->globalPosition().x();
    dragChanged(0);
}

void PaneDivider::mouseMoveEvent(QMouseEvent* e) {
    // The held button is checked too, so a press whose release never arrived does not turn plain
    // pointer movement into a drag.
    if (!m_pressX || !(e->buttons() & Qt::LeftButton)) return;
    dragChanged(e->globalPosition().x() - *m_pressX);
}

void PaneDivider::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing another button leaves a running left-button drag alone.
    if (e->button() != Qt::LeftButton || !m_pressX) return;
    m_pressX.reset();
    dragEnded();
}

} // namespace tolvik
