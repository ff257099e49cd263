#include "ui-kit/CachedLayer.h"

#include <QPainter>
#include <QPixmapCache>
#include <QWidget>

#include <algorithm>

namespace tolvik {

namespace {

// The pixmap cache's limit before any layer raised it, and the bytes the live layers keep.
struct Room {
    int baseKb = -1;
    qint64 layerBytes = 0;
};

Room& room() {
    static Room r;
    return r;
}

void resizeCache() {
    Room& r = room();
    if (r.baseKb < 0) r.baseKb = QPixmapCache::cacheLimit();
    // Each layer's picture sits in the cache once; twice that leaves the others their room.
    const qint64 wantedKb = r.baseKb + 2 * r.layerBytes / 1024;
    if (wantedKb > QPixmapCache::cacheLimit()) QPixmapCache::setCacheLimit(int(std::min<qint64>(wantedKb, 1 << 20)));
}

} // namespace

CachedLayer::CachedLayer(QObject* parent) : QGraphicsEffect(parent) {}

CachedLayer::~CachedLayer() { keep(QPixmap()); }

CachedLayer* CachedLayer::install(QWidget* widget) {
    auto* layer = new CachedLayer(widget);
    widget->setGraphicsEffect(layer);
    return layer;
}

bool CachedLayer::isStale() const {
    // While the picture is current the pixmap cache shares it with us; Qt drops its entry
    // when a widget inside is marked for a redraw, and then only we hold it.
    return m_picture.isNull() || m_picture.isDetached();
}

void CachedLayer::keep(QPixmap picture) {
    Room& r = room();
    r.layerBytes -= m_bytes;
    m_picture = std::move(picture);
    m_bytes = m_picture.isNull() ? 0 : qint64(m_picture.width()) * m_picture.height() * m_picture.depth() / 8;
    r.layerBytes += m_bytes;
    if (m_bytes > 0) resizeCache();
}

void CachedLayer::sourceChanged(ChangeFlags flags) {
    if (flags & (SourceAttached | SourceDetached | SourceBoundingRectChanged)) keep(QPixmap());
}

void CachedLayer::draw(QPainter* painter) {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (isStale() || m_picture.devicePixelRatio() != dpr) {
        keep(QPixmap()); // its cache entry is gone or about to be replaced: no room counted twice
        // Room for the new picture before Qt puts it in the cache, so it evicts no other.
        const QSizeF px = sourceBoundingRect(Qt::LogicalCoordinates).size() * dpr;
        room().layerBytes += qint64(px.width()) * qint64(px.height()) * 4;
        resizeCache();
        room().layerBytes -= qint64(px.width()) * qint64(px.height()) * 4;
        QPoint offset;
        QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        m_offset = offset;
        keep(std::move(picture));
        ++m_renders;
    }
    if (m_picture.isNull()) return;
    painter->drawPixmap(m_offset, m_picture);
}

} // namespace tolvik
