#include "app/logs/LogTextView.h"

#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Underlay.h"
#include "ui-kit/VisibleCells.h"
#include "ui-kit/VisibleText.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tolvik {

namespace {
constexpr qreal kInsetX = 10;  // text container inset
constexpr qreal kInsetY = 12;

using LogText::LogCluster;
using LogText::LogRow;

// The position in the display text where the line's own text starts.
qsizetype prefixCells(const LogTextLine& line) { return line.prefix ? line.prefix->size() + 2 : 0; }

// An item's title as Qt's own text views write it: the title from Qt's catalogue (the app's
// language once its catalogue is installed: a translation, so the program's own) and, where
// the platform lists shortcuts in context menus, the shortcut after a tab.
QString standardMenuTitle(const char* title, QKeySequence::StandardKey key) {
    QString text = QCoreApplication::translate("QWidgetTextControl", title);
    if (!QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
        QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
        text += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    }
    return text;
}

// The theme's icon of a standard item, where the desktop has one.
void useThemeIcon(QAction* action, const QString& name) {
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) action->setIcon(icon);
}
} // namespace

const QFont& LogTextView::logFont() {
    static const QFont font = [] {
        QFont f = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
        f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
        f.setFixedPitch(true);
        return f;
    }();
    return font;
}

QColor LogTextView::logColor() { return QColor::fromRgbF(1, 1, 1, 0.8f); }

LogTextView::LogTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));  // the range grows with every line
    useThinScrollBar(this);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    m_underlay = new Underlay(viewport());
    const QFontMetricsF metrics(logFont());
    m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::ceil(metrics.lineSpacing());
    m_ascent = metrics.ascent();
    m_columns = columns();
}

int LogTextView::columns() const {
    const qreal width = viewport()->width() - 2 * kInsetX;
    return std::max(1, int(std::floor(width / m_charWidth)));
}

void LogTextView::setLines(QList<Line> lines, bool follow) {
    m_follow = follow;
    if (!isVisible()) {
        m_waiting = std::move(lines);  // laid out when shown
        return;
    }
    m_waiting.reset();
    apply(std::move(lines));
}

void LogTextView::apply(QList<Line> lines) {
    const LogUpdatePlan plan = planLogUpdate(m_lines, lines);
    m_lastPlan = plan.kind;
    m_lastMeasured = 0;
    switch (plan.kind) {
    case LogUpdatePlan::Kind::unchanged:
        m_lines = std::move(lines);  // same values; keep the caller's storage shared
        break;
    case LogUpdatePlan::Kind::append: {
        const qsizetype from = m_lines.size();
        // Only the new lines are taken: holding the whole list handed down would share it
        // with its owner, whose next line would then copy every line before it.
        m_lines.append(lines.sliced(from));
        m_staleFromRow = std::min<std::int64_t>(m_staleFromRow, rowCount());  // the rows drawn so far stay
        measureFrom(from);
        break;
    }
    case LogUpdatePlan::Kind::renderAll:
        m_lines = std::move(lines);
        m_hasSelection = false;
        measureFrom(0);
        invalidateLayer();
        break;
    }
    if (plan.kind != LogUpdatePlan::Kind::unchanged) {
        updateScrollRange();
        repaintText();
    }
    if (m_follow) scrollToEnd();
}

void LogTextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (m_waiting) {
        QList<Line> lines = std::move(*m_waiting);
        m_waiting.reset();
        apply(std::move(lines));
    } else if (m_follow) {
        scrollToEnd();
    }
}

void LogTextView::measureFrom(qsizetype from) {
    m_rowStart.resize(std::size_t(from) + 1);
    m_rowStart.reserve(std::size_t(m_lines.size()) + 1);
    std::int64_t row = m_rowStart.back();
    const qsizetype cols = m_columns;
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        const LogTextLine& line = std::as_const(m_lines)[i];  // reading: no copy of a shared list
        row += line.prefix ? LogText::rowCount(LogText::displayText(line), int(cols)) : LogText::rowCount(line.text, int(cols));
        m_rowStart.push_back(row);
    }
    m_lastMeasured = m_lines.size() - from;
    ++m_layoutPasses;
}

void LogTextView::updateScrollRange() {
    const qreal content = qreal(rowCount()) * m_lineHeight + 2 * kInsetY;
    const int maximum = std::max(0, int(std::ceil(content - viewport()->height())));
    // Each setter repaints the bar's handle, even to the same value: only what changed is set.
    QScrollBar* bar = verticalScrollBar();
    if (bar->pageStep() != viewport()->height()) bar->setPageStep(viewport()->height());
    if (bar->singleStep() != int(m_lineHeight) * 3) bar->setSingleStep(int(m_lineHeight) * 3);
    bar->setRange(0, maximum);
}

void LogTextView::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void LogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int cols = columns();
    if (cols != m_columns) {
        m_columns = cols;
        measureFrom(0);
        invalidateLayer();
    }
    updateScrollRange();
    if (m_follow) scrollToEnd();
}

void LogTextView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    m_layer = QImage();  // a hidden view keeps no picture; it is drawn whole when shown
}

// The layer follows the scroll position when it is next drawn (updateLayer).
void LogTextView::scrollContentsBy(int, int) { repaintText(); }

// Only the text changed: what lies beneath is laid back as it was recorded. The band
// repainted starts half a cell left of the text's inset (room for a glyph reaching left of
// its cell): the margin before it never holds text, and what lies over a pane's edge there
// (a divider's hit band) keeps it from being painted alone.
void LogTextView::repaintText() {
    const int left = int(std::floor(kInsetX - m_charWidth / 2));
    m_underlay->updateOver(viewport()->rect().adjusted(std::max(0, left), 0, 0, 0));
}

qsizetype LogTextView::lineAtRow(std::int64_t row) const {
    // The last line whose first row is at or before `row`.
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end() - 1, row);
    return std::max<qsizetype>(0, qsizetype(it - m_rowStart.begin()) - 1);
}

void LogTextView::invalidateLayer() { m_layerValid = false; }

void LogTextView::paintEvent(QPaintEvent* event) {
    m_underlay->beginPaint(*event);
    QPainter p(viewport());
    if (p.paintEngine() && p.paintEngine()->type() != QPaintEngine::Raster) {
        // A paint into something other than pixels (a print, a recording) takes the rows
        // themselves rather than a picture of them.
        paintRows(p, 0, viewport()->height());
    } else {
        updateLayer();
        if (!m_layer.isNull()) p.drawImage(QPointF(0, 0), m_layer);
    }
    m_underlay->endPaint();
}

void LogTextView::updateLayer() {
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize pixels = (QSizeF(viewport()->size()) * dpr).toSize();
    const int top = verticalScrollBar()->value();
    if (pixels.isEmpty()) {
        m_layer = QImage();
        return;
    }
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != dpr) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
        m_layerValid = false;
    }
    const qreal height = viewport()->height();
    const QRectF all(0, 0, viewport()->width(), height);
    QRectF stale;  // in viewport coordinates
    if (!m_layerValid) {
        stale = all;
    } else {
        // What was drawn moves with the scroll; only whole device pixels move exactly.
        const int shift = top - m_layerTop;
        const qreal devShift = qreal(shift) * dpr;
        if (shift != 0 && (std::abs(shift) >= height || devShift != std::round(devShift))) {
            stale = all;
        } else if (shift != 0) {
            scrollLayer(int(devShift));
            stale = shift > 0 ? QRectF(0, height - shift, all.width(), shift) : QRectF(0, 0, all.width(), -shift);
        }
        if (m_staleFromRow < rowCount()) {
            // The new rows, and a row below them for what reaches out of them; below that
            // nothing was drawn.
            const qreal from = std::max<qreal>(0, kInsetY + qreal(m_staleFromRow) * m_lineHeight - top);
            const qreal to = std::min(height, kInsetY + qreal(rowCount() + 1) * m_lineHeight - top);
            if (from < to) stale = stale.united(QRectF(0, from, all.width(), to - from));
        }
    }
    m_layerValid = true;
    m_layerTop = top;
    m_staleFromRow = std::numeric_limits<std::int64_t>::max();
    if (stale.isEmpty()) return;
    QPainter p(&m_layer);
    p.setClipRect(stale);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(stale, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintRows(p, stale.top(), stale.bottom());
    ++m_layerPaints;
    m_lastPaintedBand = stale;
}

void LogTextView::scrollLayer(int devRows) {
    // Moves the picture up (positive) or down by whole rows of device pixels.
    const qsizetype stride = m_layer.bytesPerLine();
    const int rows = m_layer.height() - std::abs(devRows);
    uchar* bits = m_layer.bits();
    if (devRows > 0) std::memmove(bits, bits + stride * devRows, std::size_t(stride * rows));
    else std::memmove(bits + stride * -devRows, bits, std::size_t(stride * rows));
}

void LogTextView::paintRows(QPainter& p, qreal yFrom, qreal yTo) {
    if (m_lines.isEmpty()) return;
    p.setFont(logFont());
    const QColor textColor = logColor();
    const QColor selectionColor = QColor::fromRgbF(1, 1, 1, 0.18f);
    const qreal top = verticalScrollBar()->value();
    // A row above or below the band may reach into it (a glyph taller than its row).
    yFrom -= m_lineHeight;
    yTo += m_lineHeight;
    const std::int64_t firstRow = std::max<std::int64_t>(0, std::int64_t(std::floor((top + yFrom - kInsetY) / m_lineHeight)));
    if (firstRow >= rowCount()) return;
    const Position selStart = std::min(m_anchor, m_cursor), selEnd = std::max(m_anchor, m_cursor);
    const int cols = m_columns;
    const auto cellX = [this](int cell) { return kInsetX + qreal(cell) * m_charWidth; };

    for (qsizetype li = lineAtRow(firstRow); li < m_lines.size(); ++li) {
        const qreal lineTop = kInsetY + qreal(m_rowStart[std::size_t(li)]) * m_lineHeight - top;
        if (lineTop > yTo) break;
        const Line& line = std::as_const(m_lines)[li];
        const QString shown = LogText::displayText(line);
        const qsizetype prefixEnd = prefixCells(line);
        const QColor prefixColor = line.tint ? *line.tint : textColor;
        const std::vector<LogRow> rows = LogText::wrapRows(shown, cols);
        qsizetype selFrom = -1, selTo = -1;
        if (m_hasSelection && li >= selStart.line && li <= selEnd.line) {
            selFrom = li == selStart.line ? selStart.column : 0;
            selTo = li == selEnd.line ? selEnd.column : shown.size() + 1;  // +1: the line break
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const qreal y = lineTop + qreal(r) * m_lineHeight;
            if (y + m_lineHeight < yFrom) continue;
            if (y > yTo) break;
            const qreal baseline = y + m_ascent;
            const LogRow row = rows[r];
            // Plain ASCII is drawn in runs; every other character at its own cell, so that a
            // glyph from a fallback font cannot push the cells after it. A hidden character
            // is a cluster of its own (clusterAt), drawn as its marked escape; what is left
            // for drawCellText holds no hidden character but a joiner or selector inside an
            // emoji sequence.
            qsizetype runFrom = -1;
            int runCell = 0, selCellFrom = -1, selCellTo = -1;
            const auto drawRun = [&](qsizetype end) {
                if (runFrom < 0) return;
                p.setPen(runFrom < prefixEnd ? prefixColor : textColor);
                drawCellText(p, QPointF(cellX(runCell), baseline), QStringView(shown).sliced(runFrom, end - runFrom));
                runFrom = -1;
            };
            int cell = 0;
            for (qsizetype at = row.from; at < row.to;) {
                const LogCluster cluster = LogText::clusterAt(shown, at);
                const int cells = cluster.tab ? LogText::tabCells(cell, cols) : cluster.cells;
                if (at >= selFrom && at < selTo) {
                    if (selCellFrom < 0) selCellFrom = cell;
                    selCellTo = cell + cells;
                }
                const ushort u = shown[at].unicode();
                const bool ascii = !cluster.tab && cluster.length == 1 && u >= 0x20 && u < 0x7F;
                if (!ascii || at == prefixEnd) drawRun(at);
                if (ascii) {
                    if (runFrom < 0) {
                        runFrom = at;
                        runCell = cell;
                    }
                } else if (cluster.marked) {
                    const QRectF marked(cellX(cell), y, qreal(cells) * m_charWidth, m_lineHeight);
                    drawCellMark(p, marked, baseline, m_charWidth, codePointAt(shown, at).first);
                } else if (!cluster.tab && cluster.cells > 0) {
                    p.setPen(at < prefixEnd ? prefixColor : textColor);
                    drawCellText(p, QPointF(cellX(cell), baseline), QStringView(shown).sliced(at, cluster.length));
                }
                cell += cells;
                at += cluster.length;
            }
            drawRun(row.to);
            if (r + 1 == rows.size() && selTo > shown.size() && selFrom <= shown.size()) {
                if (selCellFrom < 0) selCellFrom = cell;
                selCellTo = cell + 1;  // the line break
            }
            if (selCellFrom >= 0) {
                const int to = std::min(selCellTo, cols);
                if (to > selCellFrom)
                    p.fillRect(QRectF(cellX(selCellFrom), y, qreal(to - selCellFrom) * m_charWidth, m_lineHeight), selectionColor);
            }
        }
    }
}

LogTextView::Position LogTextView::positionAt(const QPoint& point) const {
    if (m_lines.isEmpty()) return {};
    const qreal y = qreal(point.y()) + verticalScrollBar()->value() - kInsetY;
    if (y < 0) return {0, 0};
    const std::int64_t row = std::int64_t(std::floor(y / m_lineHeight));
    if (row >= rowCount()) return {m_lines.size() - 1, LogText::displayLength(m_lines.last())};
    const qsizetype line = lineAtRow(row);
    const QString shown = LogText::displayText(m_lines[line]);
    const std::vector<LogRow> rows = LogText::wrapRows(shown, m_columns);
    const std::size_t sub = std::min(std::size_t(row - m_rowStart[std::size_t(line)]), rows.size() - 1);
    // The character whose cells hold the point's half-cell.
    const qreal x = (point.x() - kInsetX) / m_charWidth;
    int cell = 0;
    for (qsizetype at = rows[sub].from; at < rows[sub].to;) {
        const LogCluster cluster = LogText::clusterAt(shown, at);
        const int cells = cluster.tab ? LogText::tabCells(cell, m_columns) : cluster.cells;
        if (x < cell + cells / 2.0) return {line, at};
        cell += cells;
        at += cluster.length;
    }
    return {line, rows[sub].to};
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    m_anchor = m_cursor = positionAt(event->position().toPoint());
    m_selecting = true;
    m_hasSelection = false;
    invalidateLayer();
    repaintText();
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    m_cursor = positionAt(event->position().toPoint());
    m_hasSelection = m_cursor != m_anchor;
    invalidateLayer();
    repaintText();
}

QString LogTextView::selectedText() const {
    if (!m_hasSelection || m_lines.isEmpty()) return {};
    const Position a = std::min(m_anchor, m_cursor), b = std::max(m_anchor, m_cursor);
    QString out;
    for (qsizetype li = a.line; li <= b.line && li < m_lines.size(); ++li) {
        const QString shown = LogText::displayText(m_lines[li]);
        const qsizetype from = li == a.line ? a.column : 0;
        const qsizetype to = li == b.line ? b.column : shown.size();
        if (li > a.line) out += QLatin1Char('\n');
        out += shown.mid(from, std::max<qsizetype>(0, to - from));
    }
    return out;
}

void LogTextView::selectAll() {
    if (m_lines.isEmpty()) return;
    m_anchor = {0, 0};
    m_cursor = {m_lines.size() - 1, LogText::displayLength(std::as_const(m_lines).last())};
    m_hasSelection = true;
    invalidateLayer();
    repaintText();
}

void LogTextView::copy() {
    if (m_hasSelection) DesktopServices::current().setClipboardText(selectedText());
}

void LogTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void LogTextView::contextMenuEvent(QContextMenuEvent* event) {
    // Built anew at each opening, so it reads in the language in effect; it deletes itself
    // when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(ownText(standardMenuTitle(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), QKeySequence::Copy)));
    copyAction->setEnabled(m_hasSelection);
    useThemeIcon(copyAction, QStringLiteral("edit-copy"));
    connect(copyAction, &QAction::triggered, this, &LogTextView::copy);
    menu->addSeparator();
    QAction* selectAllAction =
        menu->addAction(ownText(standardMenuTitle(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll)));
    selectAllAction->setEnabled(!m_lines.isEmpty());
    useThemeIcon(selectAllAction, QStringLiteral("edit-select-all"));
    connect(selectAllAction, &QAction::triggered, this, &LogTextView::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace tolvik
