// ObjectListColumns: the columns of the object list and where their cells sit in a row.
//
// One table (Name, Status, Restarts, CPU, Mem, Age) with fixed widths and alignments is
// shared by the column header, the rows and the loading skeleton, and one geometry
// function places the cells of all three, so every value stands under its header cell
// whatever the width, the scroll bar or the columns shown. Pure: no widget, no state.
//
//   for (const ListColumn& c : listColumns(session.showsRestarts(), session.showsUsage())) ...
//   RowCells cells = rowCells(QRectF(0, 0, viewportWidth, 36), true, false);
#pragma once

#include "kube/core/model/ObjectSorting.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace tolvik {

struct ListColumn {
    SortColumn sort;
    const char* titleKey; // English localisation key
    int width;            // points; 0 for the column that takes the remaining width
    bool trailing;        // content aligned to the trailing edge
};

// The shown columns, left to right: Restarts while `restarts`, CPU and Mem together while
// `usage`; Name, Status and Age always.
[[nodiscard]] std::vector<ListColumn> listColumns(bool restarts, bool usage);

// The header cell's text: the translated title, with " ↑" or " ↓" on the sorted column
// (the header shows it upper-cased).
[[nodiscard]] QString sortHeaderLabel(const ListColumn& column, const ObjectSortOrder& sort);
// "Sort by %@" with the translated title as written.
[[nodiscard]] QString sortHeaderTooltip(const ListColumn& column);

// The cells of one row (or header, or skeleton row) inside `row`; a cell that is not
// shown is an empty rect and takes no room.
struct RowCells {
    QRectF name, status, restarts, cpu, memory, age, menu;
};

namespace RowMetrics {
constexpr qreal spacing = 8;          // between cells
constexpr qreal leadingInset = 22;    // row edge to the name cell (the header's padding)
constexpr qreal trailingInset = 12;   // row edge to the menu button
constexpr qreal menuWidth = 18;
constexpr qreal selectionInset = 10;  // the selection highlight's distance from the row edge
constexpr qreal nameRoom = 150;       // the name cell's width below which optional columns give way
} // namespace RowMetrics

// The optional columns a row shows.
struct ShownColumns {
    bool restarts = false;
    bool usage = false;
    bool operator==(const ShownColumns&) const = default;
};

// The width of everything in a row but the name cell (insets and menu cell included).
[[nodiscard]] qreal columnsWidth(ShownColumns columns);
// The row width at which the name cell still has its `nameRoom` with all of `columns`.
[[nodiscard]] qreal rowWidthWanted(ShownColumns columns);
// Of the optional `columns`, those a row `width` wide shows: when the name cell would be
// narrower than `nameRoom`, CPU and Mem give way first (together), then Restarts; Name,
// Status and Age always stay.
[[nodiscard]] ShownColumns fitColumns(qreal width, ShownColumns columns);

// The header and the skeleton use the same cells and leave the menu cell empty, so their
// Age cell ends where the rows' does. The optional columns are those of fitColumns() for
// the row's width, so header, rows and skeleton of one width drop the same columns.
[[nodiscard]] RowCells rowCells(const QRectF& row, bool restarts, bool usage);

// The cells of one object's row in a list that shows the columns `restarts` and
// `usageColumns`: every cell stands under its header cell. A row without usage figures
// (`hasUsage` false) keeps its CPU and memory cells empty, in their place: nothing of it
// moves under another header.
[[nodiscard]] RowCells objectRowCells(const QRectF& row, bool restarts, bool usageColumns, bool hasUsage);

} // namespace tolvik
