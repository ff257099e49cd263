// ObjectListHeader: the sortable column header above the object rows.
//
// One cell per shown column (ObjectListColumns), at the same places as the rows' cells
// (the scroll bar's width is kept free at the trailing edge, as the rows lose it), in
// upper case; the sorted column is brighter and carries its arrow. A click on a cell asks
// for that column's sort; the pointer over a cell is a pointing hand (also when it comes
// back with no move); each cell's tooltip is "Sort by …". Reads the session when it
// paints; the owner calls update() when the sort or the columns change.
//
//   auto* header = new ObjectListHeader(session);
//   connect(header, &ObjectListHeader::sortRequested, list, &ObjectListView::toggleSort);
#pragma once

#include "app/state/ClusterSession.h"
#include "app/objectlist/ObjectListColumns.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tolvik {

class ObjectListHeader final : public QWidget {
    Q_OBJECT
public:
    explicit ObjectListHeader(ClusterSession& session, QWidget* parent = nullptr);

    // The rows below: the header keeps free at its trailing edge what they lose to their
    // scroll bar.
    void setRows(QAbstractScrollArea* rows);
    // The shown cells with their columns, in widget coordinates.
    struct Cell {
        ListColumn column;
        QRectF rect;
    };
    [[nodiscard]] std::vector<Cell> cells() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] static QFont headerFont();

signals:
    void sortRequested(SortColumn column);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] std::optional<Cell> cellAt(QPointF pos) const;
    // The pointing hand over a cell, the arrow elsewhere.
    void pointerAt(QPointF pos);

    ClusterSession& m_session;
    QPointer<QAbstractScrollArea> m_rows;
};

} // namespace tolvik
