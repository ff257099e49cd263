/*
 * Chooses the optional columns that fit a row and computes the cell rectangles. rowCells() first
 * asks fitColumns(), which compares the row with columnsWidth() plus the name's room, then places
 * cells from right to left and leaves the rest to the name. The fixed widths stand as literals in
 * listColumns(), columnsWidth() and rowCells(), so a changed width must be changed in all three.
 */
#include "app/objectlist/ObjectListColumns.h"

#include "ui-kit/L10nText.h"

namespace tolvik {

// Does no fitting itself: a caller that knows the row width passes the flags fitColumns()
// returned.
std::vector<ListColumn> listColumns(bool restarts, bool usage) {
    std::vector<ListColumn> columns{{SortColumn::name, "Name", 0, false}, {SortColumn::status, "Status", 130, false}};
    if (restarts) columns.push_back({SortColumn::restarts, "Restarts", 66, true});
    if (usage) {
        columns.push_back({SortColumn::cpu, "CPU", 46, true});
        columns.push_back({SortColumn::memory, "Mem", 52, true});
    }
    columns.push_back({SortColumn::age, "Age", 44, true});
    return columns;
}

QString sortHeaderLabel(const ListColumn& column, const ObjectSortOrder& sort) {
    QString text = l10n(column.titleKey);
    if (sort.column == column.sort) text += sort.ascending ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193");
    return text;
}

QString sortHeaderTooltip(const ListColumn& column) { return l10n("Sort by %@", l10n(column.titleKey)); }

// Without optional columns this is 22 + 12 + 18 + 8 + 44 + 8 + 130 + 8 = 250; Restarts adds 74 and
// usage 114, so 438 with both.
qreal columnsWidth(ShownColumns columns) {
    using namespace RowMetrics;
    qreal width = leadingInset + trailingInset + menuWidth + spacing + 44 + spacing + 130 + spacing;
    if (columns.restarts) width += 66 + spacing;
    if (columns.usage) width += 46 + spacing + 52 + spacing;
    return width;
}

qreal rowWidthWanted(ShownColumns columns) { return columnsWidth(columns) + RowMetrics::nameRoom; }

ShownColumns fitColumns(qreal width, ShownColumns columns) {
    if (columns.usage && width < rowWidthWanted(columns)) columns.usage = false;
    // Tests again with usage already dropped. At width 500 both columns would need 588, so usage
    // goes; Restarts alone needs 474 and stays.
    if (columns.restarts && width < rowWidthWanted(columns)) columns.restarts = false;
    return columns;
}

RowCells rowCells(const QRectF& row, bool restartsColumn, bool usageColumns) {
    using namespace RowMetrics;
    const auto [restarts, usage] = fitColumns(row.width(), {restartsColumn, usageColumns});
    RowCells cells;
    const qreal top = row.top(), height = row.height();
    // In a 400 wide row at x 0 without optional columns, this starts at 388: menu 370 to 388, age
    // 318 to 362, status 180 to 310, and the name gets 22 to 172, exactly nameRoom.
    qreal right = row.right() - trailingInset;
    // Cells are laid from the trailing edge; each shown cell takes its width plus one spacing.
    auto take = [&](qreal width) {
        const QRectF cell(right - width, top, width, height);
        right -= width + spacing;
        return cell;
    };
    cells.menu = take(menuWidth);
    cells.age = take(44);
    if (usage) {
        cells.memory = take(52);
        cells.cpu = take(46);
    }
    if (restarts) cells.restarts = take(66);
    cells.status = take(130);
    const qreal left = row.left() + leadingInset;
    // A row too narrow for the fixed cells gets a name of width 0, not a negative one.
    cells.name = QRectF(left, top, std::max<qreal>(0, right - left), height);
    return cells;
}

RowCells objectRowCells(const QRectF& row, bool restarts, bool usageColumns, bool hasUsage) {
    RowCells cells = rowCells(row, restarts, usageColumns);
    if (!hasUsage) cells.cpu = cells.memory = QRectF();
    return cells;
}

} // namespace tolvik
