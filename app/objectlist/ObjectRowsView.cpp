#include "app/objectlist/ObjectRowsView.h"

#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectRowDelegate.h"
#include "ui-kit/Components.h"
#include "ui-kit/DotPulse.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/Underlay.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace tolvik {

ObjectRowsView::ObjectRowsView(ClusterSession& session, ObjectListModel& model, QWidget* parent)
    : QListView(parent), m_session(session), m_model(model) {
    setModel(&model);
    m_delegate = new ObjectRowDelegate(session, model, this);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    useThinScrollBar(this);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    verticalScrollBar()->setSingleStep(12);
    // The status dots pulse as the kit's dot does, in the same frames: one rect spanning
    // the visible dots (whole pixels, clear of every text) is painted again over the pixels
    // kept from beneath the rows, without the widgets beneath.
    m_underlay = new Underlay(viewport());
    m_pulse = new TickerSubscription(this, StatusDot::frameInterval,
                                     [this, frames = DotPulse::Frames()](double t) mutable {
                                         if (frames.due(t)) m_underlay->updateOver(pulseRect());
                                     });
    connect(&model, &QAbstractItemModel::rowsInserted, this, &ObjectRowsView::updatePulse);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &ObjectRowsView::updatePulse);
    connect(&model, &QAbstractItemModel::modelReset, this, &ObjectRowsView::updatePulse);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &ObjectRowsView::updatePulse);
    // Reduce motion turned on or off: the dots hold still or pulse again, drawn once as
    // they now show.
    connect(&ReduceMotion::notifier(), &ReduceMotion::changed, this, [this] {
        updatePulse();
        m_underlay->updateOver(pulseRect());
    });
    updatePulse();
}

void ObjectRowsView::updatePulse() {
    m_firstRow.reset();
    // Rows are laid out from the top: some row shows whenever there are rows and room.
    // With reduce motion on the dots hold still: nothing to repaint.
    m_pulse->setEnabled(m_model.rowCount() > 0 && !viewport()->rect().isEmpty() && !ReduceMotion::enabled());
}

bool ObjectRowsView::pulses() const { return m_pulse->isActive(); }

std::pair<int, int> ObjectRowsView::visibleRows() const {
    const int count = m_model.rowCount();
    const QRect area = viewport()->rect();
    if (count == 0 || area.isEmpty()) return {0, -1};
    // Uniform heights, no spacing: row i stands i row heights below the first row.
    const QRect top = rowRect(0);
    if (top.height() <= 0) return {0, count - 1};
    const int h = top.height();
    const int first = std::clamp((area.top() - top.y()) / h, 0, count - 1);
    const int last = std::clamp((area.bottom() - top.y()) / h, first, count - 1);
    return {first, last};
}

QRect ObjectRowsView::rowRect(int row) const {
    if (!m_firstRow) {
        const QRect first = visualRect(m_model.index(0));
        if (first.height() <= 0) return visualRect(m_model.index(row));
        m_firstRow = first.translated(horizontalOffset(), verticalOffset());
    }
    return m_firstRow->translated(-horizontalOffset(), row * m_firstRow->height() - verticalOffset());
}

void ObjectRowsView::doItemsLayout() {
    m_firstRow.reset();
    QListView::doItemsLayout();
    followPointer(); // rows came, went or moved under a pointer that may have stayed
}

void ObjectRowsView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    followPointer();
}

void ObjectRowsView::followPointer() {
    // No Enter, Leave nor mouse move comes while the rows move under a still pointer.
    if (!viewport()->underMouse() || QApplication::activePopupWidget()) return;
    setHovered(indexAt(viewport()->mapFromGlobal(QCursor::pos())).row());
}

void ObjectRowsView::updateGeometries() {
    m_firstRow.reset();
    QListView::updateGeometries();
}

QRect ObjectRowsView::pulseRect() const {
    const auto [first, last] = visibleRows();
    if (last < first) return {};
    // Every row's dot stands at the same place in its row.
    const QRect top = m_delegate->dotRect(rowRect(first));
    const QRect bottom = m_delegate->dotRect(rowRect(last));
    return (top | bottom) & viewport()->rect();
}

void ObjectRowsView::updateRows(const std::vector<int>& rows) {
    const auto [first, last] = visibleRows();
    QRegion region;
    for (const int row : rows) {
        if (row >= first && row <= last) region += visualRect(m_model.index(row));
    }
    if (!region.isEmpty()) viewport()->update(region);
}

void ObjectRowsView::refreshRowHeight() {
    m_firstRow.reset();
    // Uniform sizes cache the first row's size: set it again to drop the cache.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    scheduleDelayedItemsLayout();
}

QRect ObjectRowsView::menuButtonRect(int row) const {
    const QRect rect = visualRect(m_model.index(row));
    if (!rect.isValid()) return {};
    const RowCells cells = rowCells(QRectF(rect), m_session.showsRestarts(), false);
    const qreal side = RowMetrics::menuWidth;
    return QRectF(cells.menu.left(), rect.center().y() - side / 2 + 0.5, side, side).toAlignedRect();
}

void ObjectRowsView::showSelection(const std::optional<std::string>& id) {
    const int row = id ? m_model.rowOf(*id) : -1;
    const QModelIndex index = row >= 0 ? m_model.index(row) : QModelIndex();
    if (index.isValid() && selectionModel()->isSelected(index) && selectionModel()->selectedIndexes().size() == 1) return;
    const bool user = m_userInput;
    m_userInput = false;
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    m_userInput = user;
}

void ObjectRowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // QListView lays every item out again on any change; a changed row only needs a repaint.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ObjectRowsView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (!m_userInput) return;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    std::optional<std::string> id;
    if (!rows.isEmpty()) {
        if (const auto object = m_model.objectAt(rows.first().row())) id = object->id();
    }
    emit userSelected(id);
}

void ObjectRowsView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (event->button() == Qt::LeftButton && index.isValid() && menuButtonRect(index.row()).contains(pos)) {
        // The ellipsis button opens the menu and leaves the selection alone.
        emit rowMenuRequested(index.row(), viewport()->mapToGlobal(menuButtonRect(index.row()).bottomLeft()));
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept(); // the context menu follows; a secondary click does not select
        return;
    }
    m_userInput = true;
    QListView::mousePressEvent(event);
    m_userInput = false;
}

void ObjectRowsView::keyPressEvent(QKeyEvent* event) {
    m_userInput = true;
    QListView::keyPressEvent(event);
    m_userInput = false;
}

void ObjectRowsView::mouseMoveEvent(QMouseEvent* event) {
    setHovered(indexAt(event->position().toPoint()).row());
    // Moving with the button held would drag a selection: rows are chosen by clicks.
    if (!(event->buttons() & Qt::LeftButton)) QListView::mouseMoveEvent(event);
}

void ObjectRowsView::leaveEvent(QEvent* event) {
    setHovered(-1);
    QListView::leaveEvent(event);
}

void ObjectRowsView::updateRow(int row) {
    if (row >= 0) viewport()->update(visualRect(m_model.index(row)));
}

void ObjectRowsView::setHovered(int row) {
    if (row == m_hovered) return;
    updateRow(std::exchange(m_hovered, row));
    updateRow(row);
}

void ObjectRowsView::setMenuRow(int row) {
    if (row == m_menuRow) return;
    updateRow(std::exchange(m_menuRow, row));
    updateRow(row);
}

void ObjectRowsView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    emit rowMenuRequested(index.row(), event->globalPos());
}

bool ObjectRowsView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) setHovered(-1);
    // The pointer came back (from outside the window, or from a popup that closed) where it
    // was: an Enter and no move, so the row under it is taken from the Enter.
    if (event->type() == QEvent::Enter) setHovered(indexAt(static_cast<QEnterEvent*>(event)->position().toPoint()).row());
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const auto name = index.isValid() ? m_delegate->nameCell(index.row(), visualRect(index))
                                          : ObjectRowDelegate::NameCell{};
        if (index.isValid() && menuButtonRect(index.row()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), l10n("Actions"), viewport(), menuButtonRect(index.row()));
        } else if (!name.cutLines.isEmpty() && name.rect.contains(help->pos())) {
            // A name cut to its cell shows whole over the cell.
            QToolTip::showText(help->globalPos(), plainToolTip(name.cutLines.join(QLatin1Char('\n'))), viewport(),
                               name.rect.toAlignedRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void ObjectRowsView::paintEvent(QPaintEvent* event) {
    m_paintRect = event->rect();
    m_underlay->beginPaint(*event);
    if (m_underlay->paintsOver()) {
        paintPulse(*event);
    } else {
        QListView::paintEvent(event);
    }
    m_underlay->endPaint();
}

void ObjectRowsView::paintPulse(const QPaintEvent& event) {
    // A pulse frame: the rows crossing the dots' rect go straight to the delegate, which
    // paints what of them lies there (the dot, and the selection beneath it), without the
    // item view's bookkeeping for each row. The delegate reads an item's rect and whether
    // it is selected, nothing else of its option.
    const auto [first, last] = visibleRows();
    if (last < first) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    const QStyle::State plain = option.state;
    for (int row = first; row <= last; ++row) {
        option.rect = rowRect(row);
        if (!option.rect.intersects(event.rect())) continue;
        const QModelIndex index = m_model.index(row);
        option.state = plain;
        if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
        m_delegate->paint(&painter, option, index);
    }
}

void ObjectRowsView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updatePulse();
}

} // namespace tolvik
