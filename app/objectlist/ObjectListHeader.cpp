/*
 * Paints the column titles and turns clicks on them into sort requests. cells() is the one source
 * of geometry: painting, clicks, the cursor and tooltips all go through it, and it is computed
 * afresh from the session and the current widths each time, so nothing needs invalidating but the
 * pixels. A click only emits sortRequested; the arrow moves once the session's sort has changed
 * and the header is repainted.
 */
#include "app/objectlist/ObjectListHeader.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace tolvik {

namespace {
constexpr int kVerticalPadding = 6;
}

ObjectListHeader::ObjectListHeader(ClusterSession& session, QWidget* parent) : QWidget(parent), m_session(session) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held and the cursor would not
    // follow the cells.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont ObjectListHeader::headerFont() {
    QFont font = KitFonts::system(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

// The height counts, since the vertical policy is Fixed; the width is only a hint to an expanding
// widget. It measures the same font that paintEvent() uses.
QSize ObjectListHeader::sizeHint() const {
    return {200, int(std::ceil(QFontMetricsF(headerFont()).height())) + 2 * kVerticalPadding};
}

void ObjectListHeader::setRows(QAbstractScrollArea* rows) {
    m_rows = rows;
    update();
}

std::vector<ObjectListHeader::Cell> ObjectListHeader::cells() const {
    const bool restarts = m_session.showsRestarts(), usage = m_session.showsUsage();
    // With rows 600 wide and a viewport of 588, 12 are kept free and the cells are laid out in
    // 588, the width the rows have. m_rows is a QPointer, so with no rows set, or after they are
    // destroyed, the reserve is 0.
    const int reserve = m_rows ? m_rows->width() - m_rows->viewport()->width() : 0;
    const QRectF bounds(0, 0, width() - reserve, height());
    const RowCells row = rowCells(bounds, restarts, usage);
    // The columns that give way in a narrow list have no header cell either.
    const ShownColumns shown = fitColumns(bounds.width(), {restarts, usage});
    std::vector<Cell> out;
    for (const ListColumn& column : listColumns(shown.restarts, shown.usage)) {
        QRectF rect;
        switch (column.sort) {
        case SortColumn::name: rect = row.name; break;
        case SortColumn::status: rect = row.status; break;
        case SortColumn::restarts: rect = row.restarts; break;
        case SortColumn::cpu: rect = row.cpu; break;
        case SortColumn::memory: rect = row.memory; break;
        case SortColumn::age: rect = row.age; break;
        }
        out.push_back({column, rect});
    }
    return out;
}

// The spacing between cells and the insets belong to no cell, so there a click does nothing and no
// tooltip shows.
std::optional<ObjectListHeader::Cell> ObjectListHeader::cellAt(QPointF pos) const {
    for (const Cell& cell : cells()) {
        if (cell.rect.contains(pos)) return cell;
    }
    return std::nullopt;
}

void ObjectListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(headerFont());
    const ObjectSortOrder& sort = m_session.sort();
    for (const Cell& cell : cells()) {
        const bool active = sort.column == cell.column.sort;
        p.setPen(QColor::fromRgbF(1, 1, 1, active ? 0.7f : 0.3f));
        const QString label = sortHeaderLabel(cell.column, sort);
        if (cell.column.trailing) {
            // Narrow numeric columns: a longer title ("IDADE ↓") reaches left into the
            // spacing and the free start of the cell before it rather than being cut.
            const QRectF room = cell.rect.adjusted(-RowMetrics::spacing - 24, 0, 0, 0);
            // The text may start up to 32 points left of its cell (8 spacing plus 24), but clicks
            // and tooltips still go by the cell's own rectangle.
            p.drawText(room, int(Qt::AlignVCenter | Qt::AlignRight), ownText(label));
        } else {
            // The painter's metrics follow the font set above, so that must be set before titles
            // are measured.
            const QString shown = p.fontMetrics().elidedText(label, Qt::ElideRight, int(cell.rect.width()));
            p.drawText(cell.rect, int(Qt::AlignVCenter | Qt::AlignLeft), ownText(shown));
        }
    }
}

// Acts on release, for the cell under the pointer at that moment.
void ObjectListHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto cell = cellAt(event->position())) emit sortRequested(cell->column.sort);
}

void ObjectListHeader::mouseMoveEvent(QMouseEvent* event) {
    pointerAt(event->position());
}

void ObjectListHeader::enterEvent(QEnterEvent* event) {
    pointerAt(event->position()); // the pointer may come back with no move
    QWidget::enterEvent(event);
}

void ObjectListHeader::pointerAt(QPointF pos) {
    setCursor(cellAt(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ObjectListHeader::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto cell = cellAt(help->pos())) {
            // Passing the cell's rectangle makes Qt hide the tip once the pointer leaves that
            // cell, so a neighbour does not keep showing the wrong title.
            QToolTip::showText(help->globalPos(), plainToolTip(sortHeaderTooltip(cell->column)), this, cell->rect.toAlignedRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void ObjectListHeader::changeEvent(QEvent* event) {
    // Titles are translated while painting and column widths are fixed, so a repaint is enough.
    if (event->type() == QEvent::LanguageChange) update();
    QWidget::changeEvent(event);
}

} // namespace tolvik
