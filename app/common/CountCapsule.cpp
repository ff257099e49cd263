/*
 * Paints a number on a capsule sized to its digits, and takes left clicks only while a handler is
 * set.
 */
#include "app/common/CountCapsule.h"

#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {
QFont capsuleFont() { return KitFonts::system(10, QFont::DemiBold); }
constexpr qreal padH = 6, padV = 2;
} // namespace

CountCapsule::CountCapsule(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountCapsule::setCount(int count) {
    if (count == m_count) return;
    m_count = count;
    // The fixed size policy follows sizeHint(), which depends on the digits, so the layout must be
    // told before the repaint.
    updateGeometry();
    update();
}

QSize CountCapsule::sizeHint() const {
    const QFontMetricsF metrics(capsuleFont());
    const qreal w = metrics.horizontalAdvance(text()) + 2 * padH;
    const qreal h = metrics.height() + 2 * padV;
    // The width never falls below the height, so a single digit gets a round badge. Rounding up
    // keeps fractional text metrics from being clipped.
    return {int(std::ceil(std::max(w, h))), int(std::ceil(h))};
}

void CountCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), systemColor(SystemColor::red));
    p.setPen(Qt::white);
    p.setFont(capsuleFont());
    p.drawText(rect(), Qt::AlignCenter, ownText(text())); // a count
}

void CountCapsule::mousePressEvent(QMouseEvent* e) {
    // Accepting the press makes this widget receive the release; ignoring it passes the press to
    // the parent.
    if (m_onClick && e->button() == Qt::LeftButton) e->accept();
    else e->ignore();
}

void CountCapsule::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_onClick || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // Releasing outside the capsule, its cut-off corners included, abandons the click.
    if (KitPaint::capsule(QRectF(rect())).contains(e->position())) m_onClick();
}

} // namespace tolvik
