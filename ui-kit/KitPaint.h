// KitPaint: painting helpers shared by the kit's views: blur, cached soft shadows and
// halos, continuous-corner rounded rectangles.
//
// Shadows, halos and glows are drawn from cached pixmaps (keyed by shape, colour and
// radius), never through QGraphicsEffect, so cards and rows that appear by the dozen cost
// one blit each. A "radius" of blur is the platform's: a Gaussian whose σ is half of it.
//
//   KitPaint::shadow(p, cardRect, 18, QColor(0, 0, 0, 46), 14, QPointF(0, 8));
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <string_view>

class QPainter;

namespace tolvik {

class KitPaint {
public:
    KitPaint() = delete;

    // A Gaussian blur (three box passes) of a premultiplied ARGB image, in place.
    static void blur(QImage& image, qreal radius);

    // A rounded rectangle whose corners ease into the sides (a superellipse-like
    // "continuous" corner rather than a circular arc).
    [[nodiscard]] static QPainterPath continuousRect(const QRectF& rect, qreal radius);
    [[nodiscard]] static QPainterPath capsule(const QRectF& rect);

    // Paints the soft shadow of a continuous rounded rectangle `shape` (in painter
    // coordinates), blurred by `radius` and moved by `offset`. Cached per size and colour.
    static void shadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& color,
                       qreal radius, QPointF offset);
    // Paints the soft shadow of a drawing: what `draw` paints into `frame` (the rectangle
    // it is given) as one shape in `color`, blurred by `radius` and moved by `offset`.
    // Cached per `key` (the drawing's name; `variant` for whatever else shapes it), frame
    // size, colour and device scale: asked for on every frame, the key is compared, never
    // formatted.
    static void shadowOf(QPainter& painter, const QRectF& frame, const QColor& color, qreal radius, QPointF offset,
                         std::string_view key, qreal variant,
                         const std::function<void(QPainter&, const QRectF&)>& draw);
    // A filled circle of `diameter`, blurred by `radius`, as a pixmap whose centre is the
    // circle's centre (the pixmap is larger than the circle by the blur's reach).
    [[nodiscard]] static QPixmap halo(qreal diameter, const QColor& color, qreal radius, qreal dpr = 1.0);
    // Paints an antialiased filled circle of `diameter` centred at `centre`, as
    // QPainter::drawEllipse does, from a pixmap kept per colour, size and sub-pixel place
    // (small dots drawn on every frame). A painter that scales, rotates or has a fractional
    // pixel ratio draws the ellipse.
    static void disc(QPainter& painter, QPointF centre, qreal diameter, const QColor& color);
    // How far a blur of `radius` reaches beyond the shape.
    [[nodiscard]] static qreal reach(qreal radius) { return radius * 1.5; }
    // The PNG at `path`, read by Qt's own PNG reader; null when it cannot be read. A reader
    // left to detect the format loads every image plugin first, several ms at launch.
    [[nodiscard]] static QImage readPng(const QString& path);
};

} // namespace tolvik
