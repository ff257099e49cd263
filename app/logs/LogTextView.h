// LogTextView: the read-only, selectable surface on which the pod and workload log views
// show their lines.
//
// The owner hands down its whole current list with setLines() (once per frame at most: the
// owners merge their updates, see FrameCoalescer); the view plans the update
// (planLogUpdate): when the old lines are the front of the new list only the new lines are
// measured and added, and nothing already shown is laid out again; otherwise the whole
// list is rendered anew. Lines wrap at the view's edge on the cells of the monospaced log
// font (at word boundaries, tabs to stops of 8, wide characters on two cells, a hidden
// character as its escape in the mark's look on the cells of the escape: see LogText), and
// only the rows in sight are painted. While following, every update scrolls to
// the end; otherwise updates never move the scroll position.
//
// The rows in sight are drawn once into a layer (text on transparency, at the device pixel
// ratio) that every paint composes over the pane beneath. An update draws into it only what
// changed: after an append the picture moves by the scroll (whole device pixels) and only the
// rows that came into sight are drawn; a full render, a new width, a selection, or a scroll
// that is not a whole number of device pixels draws it whole. A hidden view drops it. A
// paint into anything but pixels (a print, a recording) takes the rows themselves.
//
// A hidden view (its tab, its pane or its window hidden) lays nothing out: it keeps the
// last list handed down and, when it is shown again, plans that list against the one it
// laid out last, so lines that came meanwhile are added in one pass (and a following view
// is at the end).
//
// The user selects with the mouse and copies with the standard copy shortcut (through
// DesktopServices); select-all selects every line. A right click opens the standard menu of
// a read-only text, as every other text view does: Copy (while there is a selection) and
// Select All, titled from Qt's own catalogue in the app's language. A copy holds the
// characters as written: a selected escape copies the character it shows.
//
//   auto* view = new LogTextView(parent);
//   view->setLines(lines, /*follow*/ true);
#pragma once

#include "app/logs/LogText.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tolvik {

class Underlay;

class LogTextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Line = LogTextLine;

    explicit LogTextView(QWidget* parent = nullptr);

    // The complete list to show, oldest first, and whether to keep the end in view.
    void setLines(QList<Line> lines, bool follow);

    // The list last handed down (while hidden, laid out once the view is shown).
    [[nodiscard]] const QList<Line>& renderedLines() const { return m_waiting ? *m_waiting : m_lines; }
    // The plain text of that list (line breaks between lines), for tests.
    [[nodiscard]] QString plainText() const { return LogText::plainText(renderedLines()); }
    // How many lines the last update measured: the new lines of an append, every line of a
    // full render, none when nothing changed.
    [[nodiscard]] qsizetype lastMeasuredLines() const { return m_lastMeasured; }
    [[nodiscard]] LogUpdatePlan::Kind lastPlan() const { return m_lastPlan; }
    // How many times lines were measured and the scroll range set (appends, full renders,
    // new widths) since the view was made.
    [[nodiscard]] std::int64_t layoutPasses() const { return m_layoutPasses; }
    // A list handed down while hidden waits to be laid out.
    [[nodiscard]] bool isLayoutWaiting() const { return m_waiting.has_value(); }
    // How many times rows were drawn into the layer, and the band of the viewport the last
    // drawing covered (all of it after a full render; the new rows after a followed append).
    [[nodiscard]] std::int64_t layerPaints() const { return m_layerPaints; }
    [[nodiscard]] QRectF lastPaintedBand() const { return m_lastPaintedBand; }
    // Total wrapped rows.
    [[nodiscard]] qsizetype rowCount() const { return m_rowStart.empty() ? 0 : qsizetype(m_rowStart.back()); }
    [[nodiscard]] QString selectedText() const;
    void selectAll();
    // Puts the selected text on the clipboard; nothing without a selection.
    void copy();

    // The log font (monospaced, 11 points) and colour (white at 0.8), shared by every view.
    [[nodiscard]] static const QFont& logFont();
    [[nodiscard]] static QColor logColor();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void hideEvent(QHideEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;  // in the line's display text
        auto operator<=>(const Position&) const = default;
    };

    void apply(QList<Line> lines);     // plans, measures and scrolls: the update of a shown view
    void measureFrom(qsizetype from);  // row counts of lines[from...]; earlier rows stay
    void updateScrollRange();
    void invalidateLayer();
    void repaintText();  // the text changed, nothing beneath it
    void updateLayer();                                   // brings the layer up to date before a paint
    void scrollLayer(int deviceRows);                     // moves the picture up (positive) or down
    void paintRows(QPainter& p, qreal yFrom, qreal yTo);  // the rows in [yFrom, yTo] of the viewport
    void scrollToEnd();
    [[nodiscard]] int columns() const;
    [[nodiscard]] Position positionAt(const QPoint& viewportPoint) const;
    [[nodiscard]] qsizetype lineAtRow(std::int64_t row) const;

    QList<Line> m_lines;                   // laid out
    std::optional<QList<Line>> m_waiting;  // handed down while hidden
    std::vector<std::int64_t> m_rowStart{0};  // m_rowStart[i]: first row of line i; back(): total
    int m_columns = 1;
    qreal m_charWidth = 7;
    qreal m_lineHeight = 14;
    qreal m_ascent = 11;
    bool m_follow = false;
    qsizetype m_lastMeasured = 0;
    std::int64_t m_layoutPasses = 0;
    LogUpdatePlan::Kind m_lastPlan = LogUpdatePlan::Kind::unchanged;
    bool m_selecting = false;
    Position m_anchor, m_cursor;
    bool m_hasSelection = false;

    Underlay* m_underlay;  // child of the viewport

    // The rows in sight drawn on transparency, composed over the pane on every paint.
    QImage m_layer;
    bool m_layerValid = false;
    int m_layerTop = 0;  // the scroll position it was drawn at
    std::int64_t m_staleFromRow = std::numeric_limits<std::int64_t>::max();  // rows appended since
    std::int64_t m_layerPaints = 0;
    QRectF m_lastPaintedBand;
};

} // namespace tolvik
