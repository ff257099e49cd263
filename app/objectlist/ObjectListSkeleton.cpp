/*
 * Lays out fixed-size placeholder bars in the cells real rows would use. The constructor makes the
 * bars of each row once, in a fixed order; a resize then moves them to the cells rowCells gives
 * for the current width, and painting adds only the lines between rows. Creation and placement
 * follow the same row pattern and the same order, so a change to one needs the same change in the
 * other.
 */
#include "app/objectlist/ObjectListSkeleton.h"

#include "app/objectlist/ObjectListColumns.h"
#include "ui-kit/Skeleton.h"

#include <QPainter>

namespace tolvik {

ObjectListSkeleton::ObjectListSkeleton(int rows, bool showRestarts, bool usageRoom, QWidget* parent)
    : QWidget(parent), m_rows(std::max(0, rows)), m_showRestarts(showRestarts), m_usageRoom(usageRoom) {
    setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < m_rows; ++i) {
        const qreal width = nameBarWidths[std::size_t(i % 8)];
        QList<SkeletonRow*> bars;
        bars.append(new SkeletonRow(width, 11, this));
        if (i % 3 != 2) bars.append(new SkeletonRow(0.55 * width, 8, this));
        bars.append(new SkeletonRow(5, 5, this));
        bars.append(new SkeletonRow(70, 10, this));
        if (m_showRestarts) bars.append(new SkeletonRow(14, 9, this));
        bars.append(new SkeletonRow(30, 9, this));
        m_bars.append(bars);
    }
}

QList<SkeletonRow*> ObjectListSkeleton::barsOfRow(int row) const { return m_bars.value(row); }

// A row takes 41 pixels, 40 and its divider line: ten rows give 4 + 410 = 414.
QSize ObjectListSkeleton::sizeHint() const { return {400, int(topPadding + m_rows * (rowHeight + 1))}; }

void ObjectListSkeleton::resizeEvent(QResizeEvent*) {
    for (int i = 0; i < m_rows; ++i) {
        const QRectF row(0, topPadding + i * (rowHeight + 1), width(), rowHeight);
        const RowCells cells = rowCells(row, m_showRestarts, m_usageRoom);
        const qreal cy = row.center().y();
        const QList<SkeletonRow*>& bars = m_bars[i];
        int next = 0;
        auto place = [&](qreal x, qreal y) {
            SkeletonRow* bar = bars[next++];
            bar->setGeometry(QRectF(QPointF(x, y), bar->sizeHint()).toRect());
        };
        const bool second = i % 3 != 2;
        // The name block is centred on the row: 24 high with two bars, so in row 0, centred at 24,
        // it runs from 12 to 36.
        const qreal nameHeight = second ? 11 + 5 + 8 : 11;
        const qreal nameTop = cy - nameHeight / 2;
        place(cells.name.left(), nameTop);
        if (second) place(cells.name.left(), nameTop + 11 + 5);
        place(cells.status.left(), cy - 2.5);
        place(cells.status.left() + 5 + 6, cy - 5);
        if (m_showRestarts) {
            // The restarts column gives way in a narrow list: its bar goes with it.
            bars[next]->setVisible(!cells.restarts.isEmpty());
            // Placed even when hidden, because place also moves next on; without it the age cell
            // would get this bar.
            place(cells.restarts.right() - 14, cy - 4.5);
        }
        place(cells.age.right() - 30, cy - 4.5);
    }
}

void ObjectListSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor line = QColor::fromRgbF(1, 1, 1, 0.06f);
    for (int i = 0; i + 1 < m_rows; ++i) {
        const qreal y = topPadding + (i + 1) * (rowHeight + 1) - 1;
        p.fillRect(QRectF(RowMetrics::leadingInset, y, width() - 2 * RowMetrics::leadingInset, 1), line);
    }
}

} // namespace tolvik
