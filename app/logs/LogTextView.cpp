#include "app/logs/LogTextView.h"

#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/ThinScrollBar.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {
constexpr qreal kInsetX = 10;  // text container inset
constexpr qreal kInsetY = 12;

qsizetype prefixCells(const LogTextLine& line) { return line.prefix ? line.prefix->size() + 2 : 0; }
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
    useThinScrollBar(this);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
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
    const LogUpdatePlan plan = planLogUpdate(m_lines, lines);
    m_lastPlan = plan.kind;
    m_lastMeasured = 0;
    switch (plan.kind) {
    case LogUpdatePlan::Kind::unchanged:
        m_lines = std::move(lines);  // same values; keep the caller's storage shared
        break;
    case LogUpdatePlan::Kind::append: {
        const qsizetype from = m_lines.size();
        m_lines = std::move(lines);
        measureFrom(from);
        break;
    }
    case LogUpdatePlan::Kind::renderAll:
        m_lines = std::move(lines);
        m_hasSelection = false;
        measureFrom(0);
        break;
    }
    if (plan.kind != LogUpdatePlan::Kind::unchanged) {
        updateScrollRange();
        viewport()->update();
    }
    if (m_follow) scrollToEnd();
}

void LogTextView::measureFrom(qsizetype from) {
    m_rowStart.resize(std::size_t(from) + 1);
    m_rowStart.reserve(std::size_t(m_lines.size()) + 1);
    std::int64_t row = m_rowStart.back();
    const qsizetype cols = m_columns;
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        const qsizetype length = LogText::displayLength(m_lines[i]);
        row += std::max<qsizetype>(1, (length + cols - 1) / cols);
        m_rowStart.push_back(row);
    }
    m_lastMeasured = m_lines.size() - from;
}

void LogTextView::updateScrollRange() {
    const qreal content = qreal(rowCount()) * m_lineHeight + 2 * kInsetY;
    const int maximum = std::max(0, int(std::ceil(content - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(m_lineHeight) * 3);
    verticalScrollBar()->setRange(0, maximum);
}

void LogTextView::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void LogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int cols = columns();
    if (cols != m_columns) {
        m_columns = cols;
        measureFrom(0);
    }
    updateScrollRange();
    if (m_follow) scrollToEnd();
}

void LogTextView::scrollContentsBy(int, int) { viewport()->update(); }

qsizetype LogTextView::lineAtRow(std::int64_t row) const {
    // The last line whose first row is at or before `row`.
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end() - 1, row);
    return std::max<qsizetype>(0, qsizetype(it - m_rowStart.begin()) - 1);
}

void LogTextView::paintEvent(QPaintEvent*) {
    if (m_lines.isEmpty()) return;
    QPainter p(viewport());
    p.setFont(logFont());
    const QColor textColor = logColor();
    const QColor selectionColor = QColor::fromRgbF(1, 1, 1, 0.18f);
    const qreal top = verticalScrollBar()->value();
    const qreal height = viewport()->height();
    const std::int64_t firstRow = std::max<std::int64_t>(0, std::int64_t(std::floor((top - kInsetY) / m_lineHeight)));
    if (firstRow >= rowCount()) return;
    const Position selStart = std::min(m_anchor, m_cursor), selEnd = std::max(m_anchor, m_cursor);
    const qsizetype cols = m_columns;

    for (qsizetype li = lineAtRow(firstRow); li < m_lines.size(); ++li) {
        const qreal lineTop = kInsetY + qreal(m_rowStart[std::size_t(li)]) * m_lineHeight - top;
        if (lineTop > height) break;
        const Line& line = m_lines[li];
        QString shown = LogText::displayText(line);
        shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
        const qsizetype prefixEnd = prefixCells(line);
        const qsizetype rows = qsizetype(m_rowStart[std::size_t(li) + 1] - m_rowStart[std::size_t(li)]);
        qsizetype selFrom = -1, selTo = -1;
        if (m_hasSelection && li >= selStart.line && li <= selEnd.line) {
            selFrom = li == selStart.line ? selStart.column : 0;
            selTo = li == selEnd.line ? selEnd.column : shown.size() + 1;  // +1: the line break
        }
        for (qsizetype r = 0; r < rows; ++r) {
            const qreal y = lineTop + qreal(r) * m_lineHeight;
            if (y + m_lineHeight < 0) continue;
            if (y > height) break;
            const qsizetype from = r * cols;
            const qsizetype to = std::min(shown.size(), from + cols);
            if (selFrom >= 0) {
                const qsizetype a = std::max(selFrom, from), b = std::min(selTo, from + cols);
                if (b > a) p.fillRect(QRectF(kInsetX + qreal(a - from) * m_charWidth, y, qreal(b - a) * m_charWidth, m_lineHeight),
                                      selectionColor);
            }
            const qreal baseline = y + m_ascent;
            if (from < prefixEnd) {
                const qsizetype end = std::min(prefixEnd, to);
                p.setPen(line.tint ? *line.tint : textColor);
                p.drawText(QPointF(kInsetX, baseline), shown.mid(from, end - from));
                if (end < to) {
                    p.setPen(textColor);
                    p.drawText(QPointF(kInsetX + qreal(end - from) * m_charWidth, baseline), shown.mid(end, to - end));
                }
            } else if (to > from) {
                p.setPen(textColor);
                p.drawText(QPointF(kInsetX, baseline), shown.mid(from, to - from));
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
    const qsizetype sub = qsizetype(row - m_rowStart[std::size_t(line)]);
    const qsizetype col = std::clamp<qsizetype>(qsizetype(std::lround((point.x() - kInsetX) / m_charWidth)), 0, m_columns);
    return {line, std::min(sub * m_columns + col, LogText::displayLength(m_lines[line]))};
}

void LogTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    m_anchor = m_cursor = positionAt(event->position().toPoint());
    m_selecting = true;
    m_hasSelection = false;
    viewport()->update();
}

void LogTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    m_cursor = positionAt(event->position().toPoint());
    m_hasSelection = m_cursor != m_anchor;
    viewport()->update();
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
    m_cursor = {m_lines.size() - 1, LogText::displayLength(m_lines.last())};
    m_hasSelection = true;
    viewport()->update();
}

void LogTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (m_hasSelection) DesktopServices::current().setClipboardText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace tolvik
