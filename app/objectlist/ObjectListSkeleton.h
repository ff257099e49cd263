// ObjectListSkeleton: the object list's loading placeholder: rows of shimmering bars
// shaped like object rows, under the column header, while the first answer is awaited.
//
// Row i has a name bar of nameBarWidths[i mod 8] × 11 and, unless i mod 3 is 2, a second
// bar of 0.55 of that width × 8; a 5 × 5 round bar and a 70 × 10 bar in the status
// column; a 14 × 9 bar in the restarts column when asked; a 30 × 9 bar in the age column.
// Rows are parted by faint lines (none after the last). The bars sit in the row cells'
// places (ObjectListColumns), so they line up with the header.
//
//   auto* skeleton = new ObjectListSkeleton(10, session.showsRestarts());
#pragma once

#include <QList>
#include <QWidget>

#include <array>

namespace tolvik {

class SkeletonRow;

class ObjectListSkeleton final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<qreal, 8> nameBarWidths{190, 130, 240, 160, 210, 120, 175, 145};
    static constexpr qreal rowHeight = 8 + 11 + 5 + 8 + 8; // padding, two name bars, padding
    static constexpr qreal topPadding = 4;

    // A negative row count shows no rows. `usageRoom`: the header above shows CPU and
    // memory columns (usage from an earlier answer), so the bars keep clear of them.
    ObjectListSkeleton(int rows, bool showRestarts, bool usageRoom = false, QWidget* parent = nullptr);

    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] bool showsRestarts() const { return m_showRestarts; }
    [[nodiscard]] bool keepsUsageRoom() const { return m_usageRoom; }
    // Bars of one row, in the order: name, second name bar (if any), dot, status, restarts
    // (if shown), age.
    [[nodiscard]] QList<SkeletonRow*> barsOfRow(int row) const;
    [[nodiscard]] int dividerCount() const { return std::max(0, m_rows - 1); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    int m_rows;
    bool m_showRestarts;
    bool m_usageRoom;
    QList<QList<SkeletonRow*>> m_bars; // children, per row
};

} // namespace tolvik
