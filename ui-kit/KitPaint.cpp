#include "ui-kit/KitPaint.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvik {

namespace {

// One box pass of width 2r+1 over rows (horizontal) or columns of 4-byte pixels.
void boxPass(QImage& img, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    std::vector<std::uint32_t> line(std::size_t(len) * 4);
    const int div = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> uchar* {
            return horizontal ? img.scanLine(l) + std::ptrdiff_t(i) * 4 : img.scanLine(i) + std::ptrdiff_t(l) * 4;
        };
        for (int i = 0; i < len; ++i) {
            const uchar* p = px(i);
            for (int c = 0; c < 4; ++c) line[std::size_t(i) * 4 + c] = p[c];
        }
        std::uint32_t sum[4] = {0, 0, 0, 0};
        // Edges are transparent: the window starts with zeros outside the image.
        for (int i = 0; i <= std::min(r, len - 1); ++i)
            for (int c = 0; c < 4; ++c) sum[c] += line[std::size_t(i) * 4 + c];
        for (int i = 0; i < len; ++i) {
            uchar* p = px(i);
            for (int c = 0; c < 4; ++c) p[c] = uchar(sum[c] / div);
            const int add = i + r + 1, sub = i - r;
            if (add < len)
                for (int c = 0; c < 4; ++c) sum[c] += line[std::size_t(add) * 4 + c];
            if (sub >= 0)
                for (int c = 0; c < 4; ++c) sum[c] -= line[std::size_t(sub) * 4 + c];
        }
    }
}

} // namespace

void KitPaint::blur(QImage& image, qreal radius) {
    if (radius <= 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double sigma = radius / 2.0;
    // Three boxes of width w approximate a Gaussian of σ when w² = 4σ² + 1.
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

QPainterPath KitPaint::continuousRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner starts 1.28 r from the corner and bends with two cubic segments, the
    // curvature growing smoothly from the straight side instead of jumping to 1/r.
    const qreal e = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2);
    const qreal k = e * 0.45;
    const qreal l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    path.moveTo(l + e, t);
    path.lineTo(ri - e, t);
    path.cubicTo(ri - e + k, t, ri, t + e - k, ri, t + e);
    path.lineTo(ri, b - e);
    path.cubicTo(ri, b - e + k, ri - e + k, b, ri - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + e - k, b, l, b - e + k, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e - k, l + e - k, t, l + e, t);
    path.closeSubpath();
    return path;
}

QPainterPath KitPaint::capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void KitPaint::shadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color, qreal radius,
                      QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) return;
    static QHash<QString, QPixmap> cache;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal m = reach(radius);
    const QString key = QStringLiteral("%1x%2r%3c%4b%5d%6")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(cornerRadius)
                            .arg(color.rgba(), 8, 16)
                            .arg(radius)
                            .arg(dpr);
    QPixmap pm = cache.value(key);
    if (pm.isNull()) {
        const QSize px(int(std::ceil((shape.width() + 2 * m) * dpr)), int(std::ceil((shape.height() + 2 * m) * dpr)));
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.fillPath(continuousRect(QRectF(m, m, shape.width(), shape.height()), cornerRadius), color);
        }
        blur(img, radius * dpr);
        pm = QPixmap::fromImage(img);
        pm.setDevicePixelRatio(dpr);
        if (cache.size() > 512) cache.clear();
        cache.insert(key, pm);
    }
    painter.drawPixmap(QPointF(shape.x() - m + offset.x(), shape.y() - m + offset.y()), pm);
}

QPixmap KitPaint::halo(qreal diameter, const QColor& color, qreal radius, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key =
        QStringLiteral("%1c%2b%3d%4").arg(diameter).arg(color.rgba(), 8, 16).arg(radius).arg(dpr);
    QPixmap pm = cache.value(key);
    if (!pm.isNull()) return pm;
    const qreal m = reach(radius);
    const int side = int(std::ceil((diameter + 2 * m) * dpr));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal c = side / 2.0;
        p.drawEllipse(QPointF(c, c), diameter * dpr / 2, diameter * dpr / 2);
    }
    blur(img, radius * dpr);
    pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    if (cache.size() > 512) cache.clear();
    cache.insert(key, pm);
    return pm;
}

} // namespace tolvik
