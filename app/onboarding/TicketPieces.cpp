#include "app/onboarding/TicketPieces.h"

#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>
#include <limits>

namespace tolvik {

QColor TicketInk::ink() { return QColor::fromRgbF(0.13f, 0.13f, 0.15f); }
QColor TicketInk::redInk() { return QColor::fromRgbF(0.78f, 0.16f, 0.20f); }
QColor TicketInk::paper() { return QColor::fromRgbF(0.96f, 0.95f, 0.91f); }

// ---- TicketShape ----

int TicketShape::toothCount(double width, double tooth) {
    if (!(tooth > 0) || !std::isfinite(tooth) || !std::isfinite(width) || width <= 0) return 1;
    const double n = std::trunc(width / (2 * tooth));
    if (!(n < double(std::numeric_limits<int>::max()))) return 1;
    return std::max(1, int(n));
}

QPainterPath TicketShape::path(const QRectF& rect, double tooth) {
    const double t = std::isfinite(tooth) ? tooth : 0;
    const int n = toothCount(rect.width(), tooth);
    const double s = rect.width() / n;
    const double h = s / 2;
    QPainterPath path;
    path.moveTo(rect.left(), rect.top() + t);
    for (int i = 0; i < n; ++i) {
        const double x = rect.left() + s * i;
        path.lineTo(x + h, rect.top());
        path.lineTo(x + s, rect.top() + t);
    }
    path.lineTo(rect.right(), rect.bottom() - t);
    for (int i = 0; i < n; ++i) {
        const double x = rect.right() - s * i;
        path.lineTo(x - h, rect.bottom());
        path.lineTo(x - s, rect.bottom() - t);
    }
    path.closeSubpath();
    return path;
}

// ---- Line ----

QPainterPath Line::path(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.center().y());
    path.lineTo(rect.right(), rect.center().y());
    return path;
}

// ---- InkStamp ----

namespace {

QFont stampFont() {
    QFont f = KitFonts::system(13, QFont::Black, FontDesign::rounded);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}

QPen stampPen(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

} // namespace

InkStamp::InkStamp(QString text, QColor color, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration: nothing for assistive technology to read.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void InkStamp::setText(const QString& text) {
    m_text = text;
    if (!m_frame.isNull()) {
        // Keep the stamp's top trailing corner where it was.
        const QSizeF s = frameSize(text);
        placeFrame(QRectF(QPointF(m_frame.right() - s.width(), m_frame.top()), s));
    }
    update();
}

QSizeF InkStamp::frameSize(const QString& text) {
    const QFontMetricsF fm(stampFont());
    return {fm.horizontalAdvance(visibleText(text).text) + 20, fm.height() + 10};
}

void InkStamp::paint(QPainter& p, QPointF centre, const QString& text, const QColor& color) {
    const QSizeF size = frameSize(text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(p.opacity() * 0.78);
    p.translate(centre);
    p.rotate(angle);
    const QRectF r(QPointF(-size.width() / 2, -size.height() / 2), size);
    p.setPen(color);
    // Letter spacing adds room after the last letter too: centre on the letters alone.
    drawVisibleLine(p, r.adjusted(10 + stampFont().letterSpacing() / 2, 5, -10 + stampFont().letterSpacing() / 2, -5),
                    visibleText(text), stampFont(), Qt::AlignHCenter);
    p.setBrush(Qt::NoBrush);
    p.setPen(stampPen(color, 2));
    p.drawPath(KitPaint::continuousRect(r, 5));
    QColor thin = color;
    thin.setAlphaF(color.alphaF() * 0.6);
    p.setPen(stampPen(thin, 0.8));
    p.drawPath(KitPaint::continuousRect(r.adjusted(3, 3, -3, -3), 3));
    p.restore();
}

void InkStamp::placeFrame(const QRectF& frame) {
    m_frame = frame;
    // The tilted print's bounds around the frame's centre, plus a little for the stroke.
    QTransform turn;
    turn.rotate(angle);
    const QRectF upright(QPointF(-frame.width() / 2, -frame.height() / 2), frame.size());
    const QRectF tilted = turn.mapRect(upright).adjusted(-2, -2, 2, 2).translated(frame.center());
    setGeometry(tilted.toAlignedRect());
    update();
}

void InkStamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, m_frame.center() - QPointF(pos()), m_text, m_color);
}

// ---- TicketLabelStyle ----

QBoxLayout* TicketLabelStyle::layout(QWidget* icon, QWidget* title) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(title, 0, Qt::AlignVCenter);
    return row;
}

} // namespace tolvik
