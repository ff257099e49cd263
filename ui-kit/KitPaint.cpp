/*
 * Paints soft shadows, halos and small discs by rendering each shape once into an image and
 * drawing the stored copy afterwards. Shadows and halos leave a margin of reach(radius) round the
 * shape, blur it in device pixels and keep the result as a pixmap; discs skip the blur and are
 * kept per sub-pixel position. Each of the three caches is a function-local static map without a
 * lock, so the calls that use them belong on the GUI thread. An entry is found by its key alone,
 * so whatever changes the pixels has to be part of that key.
 */
#include "ui-kit/KitPaint.h"

#include <QByteArrayView>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace tolvik {

namespace {

// One box pass of width 2r+1 over rows (horizontal) or columns of 4-byte pixels.
void boxPass(QImage& img, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // The pass writes over its own input, so it reads from this copy: the window still has to
    // subtract original values after their pixels were overwritten.
    std::vector<std::uint32_t> line(std::size_t(len) * 4);
    const int div = 2 * r + 1;
    // Straight through the bits: scanLine() checks for sharing on every call.
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    // The distance in bytes between neighbours along a line: one pixel in a row, one whole row in
    // a column.
    const qsizetype step = horizontal ? 4 : stride;
    for (int l = 0; l < lines; ++l) {
        uchar* const first = bits + (horizontal ? l * stride : qsizetype(l) * 4);
        auto px = [&](int i) -> uchar* { return first + i * step; };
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
    // Averaging the four bytes alike is right only for premultiplied pixels, where a transparent
    // one adds no colour. The caller's image keeps the new format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // For radius 14, σ is 7, the ideal width is √197 ≈ 14.04, and r rounds from 6.52 to 7, a box
    // of 15 pixels. The three passes then spread 3 · 7 = 21 pixels, which equals reach(14).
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
    // A radius above half the shorter side is cut to that half, and zero or less gives a plain
    // rectangle.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner starts 1.28 r from the corner and bends with two cubic segments, the
    // curvature growing smoothly from the straight side instead of jumping to 1/r.
    const qreal e = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2);
    // Both control points of a corner lie on its sides, so the curve leaves them without a kink. A
    // 100 by 40 rectangle of radius 18 has e = 20 (23.04 capped) and k = 9, which puts the control
    // points 11 from the corner.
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
    // The corner radius goes in as the variant, so equal sizes with different corners get separate
    // entries. Black is enough here, as only the drawing's alpha survives the recolouring.
    shadowOf(painter, shape, color, radius, offset, "continuous-rect", cornerRadius,
             [cornerRadius](QPainter& p, const QRectF& r) { p.fillPath(continuousRect(r, cornerRadius), Qt::black); });
}

void KitPaint::shadowOf(QPainter& painter, const QRectF& frame, const QColor& color, qreal radius, QPointF offset,
                        std::string_view key, qreal variant,
                        const std::function<void(QPainter&, const QRectF&)>& draw) {
    if (frame.isEmpty() || color.alpha() == 0) return;
    // The offset is left out because it only moves the finished pixmap. `draw` does not run on a
    // hit, so anything else that alters its shape must be in `key` or `variant`.
    struct Key {
        std::string name;
        qreal variant, width, height;
        QRgb rgba;
        qreal radius, dpr;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k, size_t seed = 0) const noexcept {
            return qHashMulti(seed, QByteArrayView(k.name.data(), qsizetype(k.name.size())), k.variant, k.width,
                              k.height, k.rgba, k.radius, k.dpr);
        }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> cache;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal m = reach(radius);
    Key id{std::string(key), variant, frame.width(), frame.height(), color.rgba(), radius, dpr};
    auto found = cache.find(id);
    if (found == cache.end()) {
        // A 200 by 100 frame with radius 14 at a ratio of 2 has m = 21 and needs 484 by 284
        // pixels.
        const QSize px(int(std::ceil((frame.width() + 2 * m) * dpr)), int(std::ceil((frame.height() + 2 * m) * dpr)));
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The painter ends with this block, before blur() works on the pixels.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            draw(p, QRectF(QPointF(m, m), frame.size()));
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_SourceIn); // the drawing's shape, in the colour
            p.fillRect(img.rect(), color);
        }
        blur(img, radius * dpr);
        QPixmap pm = QPixmap::fromImage(img);
        pm.setDevicePixelRatio(dpr);
        // Emptied before the insertion, as clearing afterwards would leave `found` dangling. The
        // map holds at most 513 entries.
        if (cache.size() > 512) cache.clear();
        found = cache.emplace(std::move(id), std::move(pm)).first;
    }
    // Takes the margin back off: a frame at (10, 10) with m = 21 and offset (0, 8) is drawn from
    // (-11, -3).
    painter.drawPixmap(frame.topLeft() - QPointF(m, m) + offset, found->second);
}

QPixmap KitPaint::halo(qreal diameter, const QColor& color, qreal radius, qreal dpr) {
    // Asked for by every pulsing dot on every frame: the key is compared, never formatted.
    struct Key {
        qreal diameter;
        QRgb rgba;
        qreal radius;
        qreal dpr;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k, size_t seed = 0) const noexcept {
            return qHashMulti(seed, k.diameter, k.rgba, k.radius, k.dpr);
        }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> cache;
    const Key key{diameter, color.rgba(), radius, dpr};
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    const qreal m = reach(radius);
    const int side = int(std::ceil((diameter + 2 * m) * dpr));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Half the rounded-up side, so the circle stays in the middle of the pixmap. Diameter 7,
        // radius 4 and ratio 1.25 give 23.75, a side of 24 and a centre at 12.
        const qreal c = side / 2.0;
        p.drawEllipse(QPointF(c, c), diameter * dpr / 2, diameter * dpr / 2);
    }
    blur(img, radius * dpr);
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    if (cache.size() > 512) cache.clear();
    cache.emplace(key, pm);
    return pm;
}

void KitPaint::disc(QPainter& painter, QPointF centre, qreal diameter, const QColor& color) {
    const QTransform& world = painter.worldTransform();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The cached image fits only a translated painter with a whole pixel ratio. Other composition
    // modes could let its transparent corners change the target, and the limit of 64 device pixels
    // keeps each image at most 67 wide.
    if (world.type() > QTransform::TxTranslate || dpr != std::round(dpr) || !painter.testRenderHint(QPainter::Antialiasing) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || diameter * dpr > 64) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
        painter.restore();
        return;
    }
    // Where the centre falls in device pixels: its whole pixel and its place within it, in
    // 256ths (finer than the rasterizer tells apart).
    const QPointF device = world.map(centre) * dpr;
    // A device x of 10.3 gives 77/256. A fraction just below 1 may round up to 1, which the extra
    // pixel in the margin absorbs.
    const qreal fx = std::round((device.x() - std::floor(device.x())) * 256) / 256;
    const qreal fy = std::round((device.y() - std::floor(device.y())) * 256) / 256;
    const int margin = int(std::ceil(diameter * dpr / 2)) + 1;
    struct Key {
        qreal diameter;
        QRgb rgba;
        qreal dpr, fx, fy;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k, size_t seed = 0) const noexcept {
            return qHashMulti(seed, k.diameter, k.rgba, k.dpr, k.fx, k.fy);
        }
    };
    static std::unordered_map<Key, QImage, KeyHash> cache;
    const Key key{diameter, color.rgba(), dpr, fx, fy};
    auto found = cache.find(key);
    if (found == cache.end()) {
        QImage img(2 * margin + 1, 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(margin + fx, margin + fy), diameter * dpr / 2, diameter * dpr / 2);
        }
        img.setDevicePixelRatio(dpr);
        if (cache.size() > 512) cache.clear();
        found = cache.emplace(key, std::move(img)).first;
    }
    // The image's top left lands on a whole device pixel.
    const QPointF topLeft((std::floor(device.x()) - margin) / dpr, (std::floor(device.y()) - margin) / dpr);
    // The painter applies its translation again when drawing, so the device position is mapped
    // back through the inverse first.
    painter.drawImage(world.inverted().map(topLeft), found->second);
}

QImage KitPaint::readPng(const QString& path) {
    QImageReader reader(path, "png");
    // Content that is not PNG therefore gives a null image, whatever the file's name says.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace tolvik
