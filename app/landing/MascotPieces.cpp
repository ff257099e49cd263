/*
 * Works out the mascot's two keyframe motions and draws its small pieces with QPainter.
 * Twirl::at() and Hop::at() each read two constant tracks through KeyframeTrack::value(), which
 * holds no clock, so the caller supplies the elapsed seconds. The paint functions take their
 * shapes from the public geometry functions beside them, so a change to the geometry changes the
 * drawing too. The state that outlives a call is the static tracks, the glasses' grid and the list
 * of pinstripe images; that list has no lock, so stripes must be painted from one thread.
 */
#include "app/landing/MascotPieces.h"

#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QPixmap>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

// ---- keyframes ----

double KeyframeTrack::value(double t) const {
    // Walks the segments, carrying the value and the time at which each begins. For the twirl's
    // angle at 0.15 s, the first segment has ended at -22 after 0.09 s, so 0.06 of the second's
    // 0.11 s has run: -22 + 40 × 0.545 is about -0.2 degrees.
    double from = start;
    double begin = 0;
    for (const Segment& s : segments) {
        const double local = t - begin;
        if (local < s.duration) {
            // A time before the trigger gives the start value. Past this line the duration is
            // above zero, because local is positive and still below it, so the division cannot be
            // by zero.
            if (local <= 0) return from;
            if (s.kind == Segment::linear) return from + (s.target - from) * (local / s.duration);
            const Spring spring{s.springDuration, 1.0 - s.bounce};
            return spring.value(local, from, s.target);
        }
        // Where this segment left the value: a linear one at its target, a spring wherever
        // it had got to when its time was up.
        if (s.kind == Segment::linear) {
            from = s.target;
        } else {
            const Spring spring{s.springDuration, 1.0 - s.bounce};
            from = spring.value(s.duration, from, s.target);
        }
        begin += s.duration;
    }
    // An ended track returns its last target exactly, even if the closing spring was still a
    // little short of it or past it.
    return segments.empty() ? start : segments.back().target;
}

double KeyframeTrack::duration() const {
    double d = 0;
    for (const Segment& s : segments) d += s.duration;
    return d;
}

namespace {
using Seg = KeyframeTrack::Segment;

const KeyframeTrack& twirlAngle() {
    // The segments last 0.09 + 0.11 + 0.1 + 0.3 = 0.6 s.
    static const KeyframeTrack track{0,
                                     {{Seg::linear, -22, 0.09}, {Seg::linear, 18, 0.11}, {Seg::linear, -9, 0.1},
                                      {Seg::spring, 0, 0.3, 0.5, 0.3}}};
    return track;
}
const KeyframeTrack& twirlScale() {
    // The first spring is cut off after 0.12 s, and the second starts from the value reached by
    // then, not from 1.3 itself. Both last 0.47 s together.
    static const KeyframeTrack track{1, {{Seg::spring, 1.3, 0.12, 0.5, 0}, {Seg::spring, 1.0, 0.35, 0.5, 0.3}}};
    return track;
}
const KeyframeTrack& hopLift() {
    static const KeyframeTrack track{0, {{Seg::spring, -7, 0.14, 0.5, 0}, {Seg::spring, 0, 0.3, 0.5, 0.3}}};
    return track;
}
const KeyframeTrack& hopTilt() {
    static const KeyframeTrack track{0, {{Seg::linear, -8, 0.1}, {Seg::linear, 6, 0.12}, {Seg::spring, 0, 0.25, 0.5, 0}}};
    return track;
}
} // namespace

Twirl Twirl::at(double t) { return {twirlAngle().value(t), twirlScale().value(t)}; }
// The longer track decides: 0.6 s for the angle against 0.47 s for the scale, which rests at 1
// meanwhile.
double Twirl::duration() { return std::max(twirlAngle().duration(), twirlScale().duration()); }
Hop Hop::at(double t) { return {hopLift().value(t), hopTilt().value(t)}; }
double Hop::duration() { return std::max(hopLift().duration(), hopTilt().duration()); }

// ---- bow tie ----

QRectF BowTie::knot(double w, double h) { return {0.41 * w, 0.28 * h, 0.18 * w, 0.44 * h}; }

// The path starts 1 inside the knot, so the knot covers the wing's inner end. The outer edge
// bulges to -0.01 × w at mid-height, slightly outside the canvas, so clipping to the rectangle
// would shave it.
QPainterPath BowTie::leftWing(double w, double h) {
    const QRectF k = knot(w, h);
    QPainterPath path;
    path.moveTo(k.left() + 1, k.top() + 0.04 * h);
    path.quadTo(0.2 * w, 0.06 * h, 0.03 * w, 0.04 * h);
    path.quadTo(-0.05 * w, 0.5 * h, 0.03 * w, 0.96 * h);
    path.quadTo(0.2 * w, 0.94 * h, k.left() + 1, k.bottom() - 0.04 * h);
    path.closeSubpath();
    return path;
}

namespace {
// Scales the colour's own alpha instead of replacing it: 0.5 with a factor of 0.18 becomes 0.09.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}
} // namespace

void BowTie::paint(QPainter& p, const QRectF& rect, const QColor& color, const QColor& shade) {
    const double w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    const QPainterPath left = leftWing(w, h);
    // Maps x to w - x. The knot spans 0.41 to 0.59 of the width, symmetric about the middle, so
    // both wings meet it alike.
    const QTransform mirror(-1, 0, 0, 1, w, 0);
    const QPainterPath right = mirror.map(left);
    p.setPen(QPen(withAlpha(shade, 0.18), 0.6));
    p.setBrush(color);
    p.drawPath(left);
    p.drawPath(right);

    const QRectF k = knot(w, h);
    QPainterPath folds;
    folds.moveTo(k.left() - 0.02 * w, 0.5 * h);
    folds.lineTo(0.16 * w, 0.32 * h);
    folds.moveTo(k.left() - 0.02 * w, 0.5 * h);
    folds.lineTo(0.16 * w, 0.68 * h);
    p.setBrush(Qt::NoBrush);
    // The fold lines scale with the height, 0.84 at a height of 14, but stay at 0.6 for heights
    // below 10.
    p.setPen(QPen(withAlpha(shade, 0.28), std::max(0.06 * h, 0.6)));
    p.drawPath(folds);
    p.drawPath(mirror.map(folds));

    // The knot comes last because it must hide the inner ends of the wings and folds.
    const QPainterPath knotPath = KitPaint::continuousRect(k, 0.35 * k.width());
    p.fillPath(knotPath, color);
    p.fillPath(knotPath, withAlpha(shade, 0.14));
    p.strokePath(knotPath, QPen(QColor(255, 255, 255, 64), 0.6));
    p.restore();
}

// ---- sunglasses ----

const std::array<const char*, 5>& DealWithItGlasses::grid() {
    // cell() divides by 22 and 5, and squares() reads five rows up to their terminating null, so a
    // grid of another size needs changes there too.
    static const std::array<const char*, 5> rows = {
        "######################", ".########....########.", ".#ww#####....#ww#####.",
        "..#ww###......#ww###..", "...####........####...",
    };
    return rows;
}

// A 44 × 20 frame gives min(2, 4) = 2, so the glasses fill 44 × 10 at the top and leave the rest
// empty.
double DealWithItGlasses::cell(double w, double h) { return std::min(w / 22.0, h / 5.0); }

std::vector<DealWithItGlasses::Square> DealWithItGlasses::squares(const QRectF& frame) {
    std::vector<Square> out;
    const double c = cell(frame.width(), frame.height());
    for (int r = 0; r < 5; ++r) {
        const char* row = grid()[std::size_t(r)];
        for (int col = 0; row[col]; ++col) {
            if (row[col] == '.') continue;
            // The extra 0.3 makes neighbouring squares overlap, so no seam shows between them at
            // fractional positions.
            out.push_back({QRectF(frame.left() + col * c, frame.top() + r * c, c + 0.3, c + 0.3), row[col] == 'w'});
        }
    }
    return out;
}

void DealWithItGlasses::paint(QPainter& p, const QRectF& rect) {
    const std::vector<Square> all = squares(rect);
    p.save();
    // The callback rebuilds the squares from the rectangle it receives, so the silhouette follows
    // that rectangle. White squares are black here as well.
    KitPaint::shadowOf(p, rect, QColor(0, 0, 0, 77), 2, QPointF(0, 2), "glasses", 0, [](QPainter& q, const QRectF& r) {
        for (const Square& s : squares(r)) q.fillRect(s.rect, Qt::black);
    });
    for (const Square& s : all) p.fillRect(s.rect, s.white ? Qt::white : Qt::black);
    p.restore();
}

// ---- pinstripes ----

std::vector<double> Pinstripes::stripes(double width) {
    std::vector<double> xs;
    // A width of 28 gives 4, 13 and 22. Only a stripe's left edge is tested, so the last one, 0.6
    // wide, may reach past the width.
    for (double x = 4; x < width; x += 9) xs.push_back(x);
    return xs;
}

namespace {

void fillStripes(QPainter& p, const QRectF& rect) {
    const QColor stripe(255, 255, 255, int(std::lround(0.035 * 255)));
    for (double x : Pinstripes::stripes(rect.width())) p.fillRect(QRectF(rect.left() + x, rect.top(), 0.6, rect.height()), stripe);
}

// The stripes of one size, scale and sub-pixel place, in device pixels.
struct StripesImage {
    QSize size;
    QPointF offset;  // of the rect's top-left within its first device pixel, in 1/64
    qreal scale;
    QImage image;
};

} // namespace

// The surfaces that carry stripes repaint at every frame of the backdrop and mascot
// behind and on them; filling a hundred anti-aliased hairlines through their rounded clip
// each time cost most of the landing's frame. They are drawn once into an image per size,
// scale and sub-pixel place, and that image is laid down, clipped as the fills would be.
void Pinstripes::paint(QPainter& p, const QRectF& rect) {
    const QTransform device = p.deviceTransform();
    // One upright image can stand in only under translation and equal, positive scaling; rotated,
    // mirrored or unevenly scaled painters get direct fills.
    if (rect.isEmpty() || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m11() != device.m22()) {
        fillStripes(p, rect);
        return;
    }
    const QRectF onDevice = device.mapRect(rect);
    const QPoint origin(int(std::floor(onDevice.left())), int(std::floor(onDevice.top())));
    // Rounding to 1/64 lets the exact comparison below succeed despite tiny differences in
    // position. A left edge at 10.26 gives origin 10 and offset 17/64.
    const QPointF offset(std::round((onDevice.left() - origin.x()) * 64) / 64, std::round((onDevice.top() - origin.y()) * 64) / 64);
    const QSize size(int(std::ceil(onDevice.right())) - origin.x(), int(std::ceil(onDevice.bottom())) - origin.y());
    const qreal scale = device.m11();

    static std::vector<StripesImage> kept;  // painting happens on one thread
    auto found = std::find_if(kept.begin(), kept.end(), [&](const StripesImage& s) {
        return s.size == size && s.offset == offset && s.scale == scale;
    });
    if (found == kept.end()) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setRenderHint(QPainter::Antialiasing);
            // Puts the rectangle's top-left corner at the offset inside the image, whatever its
            // logical position.
            ip.setTransform(QTransform(scale, 0, 0, scale, offset.x() - rect.left() * scale, offset.y() - rect.top() * scale));
            fillStripes(ip, rect);
        }
        // Drops the image added earliest, not the one used least recently. Erasing and appending
        // invalidate iterators, hence the new value of found below.
        if (kept.size() >= 8) kept.erase(kept.begin());
        image.setDevicePixelRatio(scale);  // drawn at its size in device pixels
        kept.push_back({size, offset, scale, std::move(image)});
        found = kept.end() - 1;
    }
    // Mapping the whole-pixel origin back to logical coordinates makes image pixels fall on device
    // pixels without resampling.
    p.drawImage(device.inverted().map(QPointF(origin)), found->image);
}

// ---- speech bubble ----

QPainterPath SpeechBubble::path(const QRectF& r, bool tailOnTop) {
    // Both tails have their base 1 inside the body, so the union is a single outline with no line
    // across the tail's root.
    QPainterPath body = KitPaint::continuousRect(r, 11);
    QPainterPath tail;
    if (tailOnTop) {
        tail.moveTo(r.center().x() - 7, r.top() + 1);
        tail.lineTo(r.center().x() + 2, r.top() - 8);
        tail.lineTo(r.center().x() + 6, r.top() + 1);
    } else {
        tail.moveTo(r.left() + 14, r.bottom() - 1);
        tail.lineTo(r.left() + 17, r.bottom() + 7);
        tail.lineTo(r.left() + 26, r.bottom() - 1);
    }
    tail.closeSubpath();
    return body.united(tail);
}

// ---- stamp ----

namespace {
// Shared by size() and paint(), so the measured width, letter spacing included, matches the drawn
// text.
QFont stampFont() {
    QFont f = KitFonts::system(9, QFont::ExtraBold, FontDesign::rounded);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}
} // namespace

QSizeF Stamp::size(const QString& text) {
    const QFontMetricsF m(stampFont());
    return {m.horizontalAdvance(visibleText(text).text) + 16, m.height() + 8};
}

void Stamp::paint(QPainter& p, QPointF centre, const QString& text, const QColor& color) {
    const QSizeF s = size(text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    // The rectangle is centred on the origin, so the tilt turns it about its centre. The tilted
    // stamp needs more room than size() reports: 60 × 20 covers about 62 × 28.
    p.rotate(-8);
    const QRectF r(-s.width() / 2, -s.height() / 2, s.width(), s.height());
    const QPainterPath capsule = KitPaint::capsule(r);
    p.fillPath(capsule, QColor::fromRgbF(0.07f, 0.07f, 0.1f));
    p.strokePath(capsule, QPen(withAlpha(color, 0.75), 1));
    p.setPen(color);
    drawVisibleLine(p, r, visibleText(text), stampFont(), Qt::AlignHCenter);
    p.restore();
}

// ---- wait for it ----

int WaitForIt::phase(double referenceSeconds) {
    // At 1.0 s three steps have passed, giving 3; at 1.3 s four, giving 0. A negative time such as
    // -0.7 s gives -2, lifted to 2. Reducing while still a double keeps large times from
    // overflowing the int.
    const double steps = std::trunc(referenceSeconds / step);
    const double m = std::fmod(steps, 4.0);
    return int(m < 0 ? m + 4 : m);
}

} // namespace tolvik
