#include "ui-kit/Underlay.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <utility>

namespace tolvik {

namespace {

// Copies `size` device pixels from `from` at `fromAt` to `to` at `toAt`; both images have
// the same format. Parts outside either image are left out.
void copyPixels(const QImage& from, QPoint fromAt, QImage& to, QPoint toAt, QSize size) {
    QRect source(fromAt, size);
    source &= from.rect();
    source &= QRect(QPoint(fromAt - toAt), to.size()); // where the target has room
    if (source.isEmpty()) return;
    const QPoint target = source.topLeft() - fromAt + toAt;
    const int bytes = from.depth() / 8;
    const qsizetype length = qsizetype(source.width()) * bytes;
    for (int y = 0; y < source.height(); ++y) {
        std::memcpy(to.scanLine(target.y() + y) + qsizetype(target.x()) * bytes,
                    from.constScanLine(source.y() + y) + qsizetype(source.x()) * bytes, length);
    }
}

} // namespace

Underlay::Underlay(QWidget* widget) : QObject(widget), m_widget(widget) {}

Underlay::~Underlay() {
    if (m_over) QCoreApplication::instance()->removeEventFilter(this);
}

std::optional<Underlay::Placement> Underlay::placement() const {
    for (const QWidget* w = m_widget; w; w = w->parentWidget()) {
        if (w->graphicsEffect()) return std::nullopt; // drawn through the effect's own picture
    }
    QWidget* window = m_widget->window();
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    const qreal ratio = window->devicePixelRatio();
    if (ratio < 1 || ratio != std::round(ratio)) return std::nullopt;
    return Placement{device, m_widget->mapTo(window, QPoint()), m_widget->size(), window->size(), int(ratio)};
}

void Underlay::watchWindow() {
    QWidget* window = m_widget->window();
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

void Underlay::updateOver(const QRegion& region) {
    // What the ancestors clip away is never painted, so never recorded either.
    QRect shown = m_widget->rect();
    for (const QWidget* w = m_widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        shown &= w->parentWidget()->rect().translated(-m_widget->mapTo(w->parentWidget(), QPoint()));
    }
    const QRegion inside = region & shown;
    if (inside.isEmpty()) return;
    watchWindow();
    m_pending += inside;
    m_widget->update(inside);
}

bool Underlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::UpdateRequest && watched == m_window && !m_over) {
        startPass();
    } else if (m_over && event->type() == QEvent::Paint && watched != m_widget && watched->isWidgetType()) {
        // Another widget of the window painting over the same place in this pass may have
        // changed what lies beneath: that place is painted again, the ordinary way.
        auto* other = static_cast<QWidget*>(watched);
        if (other->window() == m_window && !m_widget->isAncestorOf(other)) {
            const QRect painted = static_cast<QPaintEvent*>(event)->region().boundingRect();
            const QRect mine(m_placement.origin, m_placement.size);
            const QRect overlap = QRect(other->mapTo(m_window, painted.topLeft()), painted.size()) & mine;
            if (!overlap.isEmpty()) m_doubtful += overlap.translated(-mine.topLeft());
        }
    }
    return false;
}

void Underlay::startPass() {
    // This pass paints what was asked for, one way or the other.
    const QRegion asked = std::exchange(m_pending, {});
    if (asked.isEmpty() || !m_widget->isVisible()) return;
    const auto at = placement();
    if (!at || *at != m_placement || !(asked - m_recorded).isEmpty()) return;
    // Writing into an image shared with a copy would detach it under Qt's own painter.
    if (!static_cast<const QImage*>(at->device)->isDetached()) return;
    m_over = true;
    m_passRegion = asked;
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent);
    QCoreApplication::instance()->installEventFilter(this);
    // After the pass, whether or not it reached the widget.
    QMetaObject::invokeMethod(this, &Underlay::settlePass, Qt::QueuedConnection);
}

void Underlay::closePass() {
    if (!m_over) return;
    m_over = false;
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QCoreApplication::instance()->removeEventFilter(this);
}

void Underlay::settlePass() {
    closePass();
    if (m_doubtful.isEmpty()) return;
    const QRegion again = std::exchange(m_doubtful, {});
    m_recorded -= again;
    m_widget->update(again);
}

void Underlay::beginPaint(const QPaintEvent& event) {
    const QRegion painted = event.region();
    if (!m_over) {
        record(painted);
        return;
    }
    ++m_passesOver;
    // Nothing was painted beneath: the recorded pixels go back first. A place not asked
    // for may have changed beneath; one not recorded has nothing to lay back: both are
    // painted again after this pass.
    layBack(painted & m_recorded);
    m_doubtful += painted - m_passRegion;
    m_doubtful += painted - m_recorded;
}

void Underlay::endPaint() {
    // Widgets above are painted next; they change nothing beneath this one.
    closePass();
}

void Underlay::record(const QRegion& region) {
    const auto at = placement();
    if (!at) return;
    {
        // Only a paint into the window's own backing store has the window's pixels beneath;
        // a grab or a render paints elsewhere.
        QPainter probe(m_widget);
        if (!probe.isActive() || probe.paintEngine()->paintDevice() != at->device) return;
        if (probe.deviceTransform() != QTransform::fromTranslate(at->origin.x() * at->ratio, at->origin.y() * at->ratio)
                                           .scale(at->ratio, at->ratio))
            return;
    }
    const QImage& device = *static_cast<const QImage*>(at->device);
    if (*at != m_placement || m_pixels.format() != device.format()) {
        m_placement = *at;
        m_recorded = {};
        m_pixels = QImage(at->size * at->ratio, device.format());
    }
    const int ratio = at->ratio;
    const QRegion fresh = region & QRect(QPoint(), at->size) & QRect(-at->origin, at->windowSize);
    for (const QRect& r : fresh) {
        copyPixels(device, (at->origin + r.topLeft()) * ratio, m_pixels, r.topLeft() * ratio, r.size() * ratio);
    }
    m_recorded += fresh;
}

void Underlay::layBack(const QRegion& region) {
    auto& device = *static_cast<QImage*>(const_cast<QPaintDevice*>(m_placement.device));
    const int ratio = m_placement.ratio;
    for (const QRect& r : region) {
        copyPixels(m_pixels, r.topLeft() * ratio, device, (m_placement.origin + r.topLeft()) * ratio, r.size() * ratio);
    }
}

} // namespace tolvik
