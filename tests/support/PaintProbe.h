// PaintProbe: what a widget shows in its window and which paints it gets.
//
// shownPixels() reads the window's backing store (what the screen is sent) under the
// widget, as painted so far; PaintLog records the regions of a widget's paint events;
// GradientBackdrop is a window whose picture differs at every place and size, for the
// widgets painted over it.
//
//   PaintLog paints(parent);
//   clock.advance(34ms); settle();
//   EXPECT_TRUE(paints.regions.empty());
//   const QImage frame = shownPixels(dot);
#pragma once

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tolvik::test {

// An image of `size` points at `ratio` pixels a point, filled with `ground`: a surface to
// paint the same thing on twice, two ways.
inline QImage groundImage(QSize size, qreal ratio, const QColor& ground) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    return image;
}

// The largest difference of one colour channel between two images of one size.
inline int worstChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// A copy of the backing store's pixels under `widget` (a window with a pixel ratio of 1).
inline QImage shownPixels(QWidget* widget) {
    QBackingStore* store = widget->window()->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return {};
    const auto* image = static_cast<const QImage*>(store->paintDevice());
    return image->copy(QRect(widget->mapTo(widget->window(), QPoint()), widget->size()));
}

// The regions of the paint events a widget gets.
struct PaintLog : QObject {
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
    [[nodiscard]] QRegion all() const {
        QRegion out;
        for (const QRegion& r : regions) out += r;
        return out;
    }
    std::vector<QRegion> regions;
};

// A gradient across the whole widget, from `tint`, drawn from a picture of it made for
// its size, so that a part painted again has the very pixels of a whole paint.
class GradientBackdrop final : public QWidget {
public:
    void setTint(const QColor& tint) {
        m_tint = tint;
        m_picture = {};
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_picture.size() != size()) {
            m_picture = QImage(size(), QImage::Format_ARGB32_Premultiplied);
            QPainter p(&m_picture);
            QLinearGradient gradient(0, 0, width(), height());
            gradient.setColorAt(0, m_tint);
            gradient.setColorAt(1, QColor(200, 60, 90));
            p.fillRect(rect(), gradient);
        }
        QPainter(this).drawImage(0, 0, m_picture);
    }

private:
    QColor m_tint = QColor(40, 90, 160);
    QImage m_picture;
};

} // namespace tolvik::test
