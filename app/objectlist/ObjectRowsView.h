// ObjectRowsView: the scrolling list of object rows.
//
// A single-selection QListView with uniform row heights, no background of its own and
// rows painted by ObjectRowDelegate. It tracks the hovered row (whose menu button shows;
// the row under the pointer, also when rows scroll or move under a pointer that stays, and
// when the pointer comes back with no move, as after a popup closes),
// opens the row menu from the ellipsis button and from a secondary click, and reports a
// selection only when the user made it (a click or a key), never when rows move under it.
// A changed row repaints itself alone (QListView would lay out every item again).
// Every row's status dot pulses: at each step of the pulse (DotPulse) the view repaints
// one rect spanning the visible dots and no text, over the pixels kept from beneath the
// rows (the widgets beneath are not painted again), and keeps no pulse running while no
// row is visible (no rows, no room, or the view hidden) or while reduce motion is on,
// following that setting as it changes.
//
//   auto* rows = new ObjectRowsView(session, model, parent);
//   connect(rows, &ObjectRowsView::rowMenuRequested, this, &ObjectListView::showRowMenu);
#pragma once

#include "app/state/ClusterSession.h"

#include <QListView>

#include <optional>
#include <utility>
#include <vector>
#include <string>

namespace tolvik {

class ObjectListModel;
class ObjectRowDelegate;
class TickerSubscription;
class Underlay;

class ObjectRowsView final : public QListView {
    Q_OBJECT
public:
    ObjectRowsView(ClusterSession& session, ObjectListModel& model, QWidget* parent = nullptr);

    [[nodiscard]] ObjectListModel& objectModel() const { return m_model; }
    [[nodiscard]] ObjectRowDelegate& rowDelegate() const { return *m_delegate; }
    [[nodiscard]] int hoveredRow() const { return m_hovered; }
    // The row whose menu is open (-1: none) keeps its button while the pointer is on the menu.
    void setMenuRow(int row);
    [[nodiscard]] bool showsMenuButton(int row) const { return row >= 0 && (row == m_hovered || row == m_menuRow); }
    // The ellipsis button of a row, in viewport coordinates.
    [[nodiscard]] QRect menuButtonRect(int row) const;
    // Shows the row of this identity selected (none when absent or hidden), without
    // reporting it as the user's choice.
    void showSelection(const std::optional<std::string>& id);
    // The row heights follow the kind and the namespace line.
    void refreshRowHeight();
    // The area being painted now (the delegate skips cells outside it).
    [[nodiscard]] QRect paintRect() const { return m_paintRect; }
    // What one step of the dots' pulse repaints: the rect spanning the visible rows' dots
    // (their halos and a pixel around them), in viewport coordinates.
    [[nodiscard]] QRect pulseRect() const;
    // What lies beneath the rows, kept for the pulse's frames.
    [[nodiscard]] Underlay& underlay() const { return *m_underlay; }
    // Whether the pulse runs: some row visible in a shown view of a shown window, no reduce motion.
    [[nodiscard]] bool pulses() const;
    // Repaints the visible rows among `rows` (model rows); each at most once.
    void updateRows(const std::vector<int>& rows);
    // The visible model rows, top to bottom (none when nothing is visible).
    [[nodiscard]] std::pair<int, int> visibleRows() const;
    // A row's rect in viewport coordinates, as visualRect() gives it, counted from the
    // first row's (kept until the rows are laid out again): pulse frames ask for it.
    [[nodiscard]] QRect rowRect(int row) const;

    void doItemsLayout() override;

signals:
    // The user chose a row (or cleared the choice).
    void userSelected(std::optional<std::string> id);
    // The row's menu is asked for, to be shown at `globalPos`.
    void rowMenuRequested(int row, QPoint globalPos);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The hovered row becomes the one under the pointer, when the pointer is over the rows.
    void followPointer();
    void updatePulse();
    void paintPulse(const QPaintEvent& event);
    void setHovered(int row);
    void updateRow(int row);

    ClusterSession& m_session;
    ObjectListModel& m_model;
    ObjectRowDelegate* m_delegate; // child
    Underlay* m_underlay;          // child of the viewport
    TickerSubscription* m_pulse;   // child: repaints the status dots
    int m_hovered = -1;
    int m_menuRow = -1;
    bool m_userInput = false;
    QRect m_paintRect;
    mutable std::optional<QRect> m_firstRow; // the first row's rect with nothing scrolled
};

} // namespace tolvik
