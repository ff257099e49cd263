/*
 * Builds the mark and its shadow in off-screen images at device resolution, then draws both
 * through the caller's painter, shadow first; the widget paints through the same static routine.
 */
#include "ui-kit/LogoMark.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Symbols.h"

#include <QPainter>

namespace tolvik {

LogoMark::LogoMark(qreal size, QWidget* parent) : QWidget(parent), m_size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The size rounds up, so a mark of 20.5 points gets a 21 by 21 widget.
    setFixedSize(sizeHint());
}

QSize LogoMark::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void LogoMark::paintMark(QPainter& painter, const QRectF& rect, qreal size) {
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    // The mark as an image first, so its shadow can follow its own shape.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At least 1, so a size of zero still gives a valid image; 40 points at a ratio of 2 make 80
    // pixels.
    const int px = std::max(1, int(std::ceil(size * dpr)));
    QImage mark(px, px, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        if (const std::optional<QImage> logo = Brand::logo(); logo && !logo->isNull()) {
            // A 200 by 100 logo in 80 pixels becomes 80 by 40, drawn 20 pixels down.
            const QSizeF fitted = QSizeF(logo->size()).scaled(QSizeF(px, px), Qt::KeepAspectRatio);
            p.drawImage(QRectF((px - fitted.width()) / 2, (px - fitted.height()) / 2, fitted.width(), fitted.height()),
                        *logo);
        } else {
            Symbols::paint(p, QRectF(0, 0, px, px), Brand::fallbackSymbol(), QBrush(Brand::gradient()));
        }
    }
    // Shadow: the mark's own shape in the accent at half opacity, blurred by size × 0.25.
    const qreal blur = size * 0.25;
    const qreal m = KitPaint::reach(blur) * dpr;
    QImage shadow(px + int(2 * m), px + int(2 * m), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(QPointF(int(m), int(m)), mark);
        // SourceIn scales the fill by the alpha already there: opaque pixels become half-opaque
        // accent, transparent ones stay clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor c = Brand::accent();
        c.setAlphaF(0.5);
        p.fillRect(shadow.rect(), c);
    }
    KitPaint::blur(shadow, blur * dpr);
    // Stepping back by the same int(m) pixels that inset the mark in the shadow image keeps the
    // two aligned; dividing by dpr turns pixels into points.
    painter.drawImage(QRectF(square.x() - int(m) / dpr, square.y() - int(m) / dpr, shadow.width() / dpr,
                             shadow.height() / dpr),
                      shadow);
    painter.drawImage(square, mark);
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMark(p, rect(), m_size);
}

} // namespace tolvik
