#include "app/detail/YamlDiffView.h"

#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/VisibleText.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

constexpr int kPadH = 10, kPadV = 1, kMarker = 12, kGap = 8;

QColor rowColor(LineDiff::LineChange::Kind kind) {
    switch (kind) {
    case LineDiff::LineChange::Kind::added: return systemColor(SystemColor::green);
    case LineDiff::LineChange::Kind::removed: return systemColor(SystemColor::red);
    case LineDiff::LineChange::Kind::unchanged: break;
    }
    QColor c(Qt::white);
    c.setAlphaF(0.7);
    return c;
}

QString marker(LineDiff::LineChange::Kind kind) {
    switch (kind) {
    case LineDiff::LineChange::Kind::added: return QStringLiteral("+");
    case LineDiff::LineChange::Kind::removed: return QStringLiteral("-");
    case LineDiff::LineChange::Kind::unchanged: break;
    }
    return QStringLiteral(" ");
}

QString lineText(const LineDiff::LineChange& c) {
    // An empty line is drawn as one space so that its row keeps its height.
    return c.text.empty() ? QStringLiteral(" ") : QString::fromStdString(c.text);
}

// Printable ASCII alone: every character one monospaced cell, none of them marked.
bool isPrintableAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

// The widest printable ASCII character of `font` (in a monospaced face, each of them), so
// that a run of characters that fits by this measure fits whatever the face.
qreal asciiCell(const QFont& font) {
    const QFontMetricsF fm(font);
    qreal cell = 1;
    for (char ch = 0x20; ch < 0x7F; ++ch) cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(ch)));
    return cell;
}

const YamlDiffView::Changes& noChanges() {
    static const YamlDiffView::Changes none;
    return none;
}

} // namespace

YamlDiffView::YamlDiffView(QWidget* parent) : QAbstractScrollArea(parent) {
    m_font = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    m_cell = asciiCell(m_font);
    setFrameShape(QFrame::NoFrame);
    useThinScrollBar(this);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(QFontMetrics(m_font).height());
    relayout();
}

void YamlDiffView::setChanges(std::shared_ptr<const Changes> changes) {
    m_changes = std::move(changes);
    relayout();
    viewport()->update();
}

const YamlDiffView::Changes& YamlDiffView::changes() const { return m_changes ? *m_changes : noChanges(); }

QString YamlDiffView::rowText(std::size_t row) const {
    const LineDiff::LineChange& c = changes().at(row);
    return marker(c.kind) + u' ' + visibleText(lineText(c)).text;
}

int YamlDiffView::textWidth() const { return std::max(1, viewport()->width() - 2 * kPadH - kMarker - kGap); }

int YamlDiffView::RowLines::count() const {
    if (ascii) return int(std::max<qsizetype>(1, (qsizetype(ascii->size()) + columns - 1) / columns));
    return int(starts.size());
}

VisibleText YamlDiffView::RowLines::line(int i) const {
    if (ascii) {
        const qsizetype from = qsizetype(i) * columns;
        return {QString::fromLatin1(ascii->data() + from, std::min(columns, qsizetype(ascii->size()) - from)), {}, 0};
    }
    const qsizetype from = starts[std::size_t(i)];
    const qsizetype to = std::size_t(i) + 1 < starts.size() ? starts[std::size_t(i) + 1] : shown.text.size();
    VisibleText out{shown.text.mid(from, to - from), {}, 0};
    // The marks that lie in the line (a wrap never cuts one), from the line's start.
    auto mark = std::upper_bound(shown.marks.begin(), shown.marks.end(), from,
                                 [](qsizetype at, const VisibleText::Mark& m) { return at < m.start + m.length; });
    for (; mark != shown.marks.end() && mark->start < to; ++mark) {
        const qsizetype start = std::max(mark->start, from);
        out.marks.append({start - from, std::min(mark->start + mark->length, to) - start});
    }
    return out;
}

YamlDiffView::RowLines YamlDiffView::cut(const LineDiff::LineChange& change) const {
    // An empty line is drawn as one space so that its row keeps its height.
    static const std::string blank(" ");
    const std::string& text = change.text.empty() ? blank : change.text;
    RowLines lines;
    if (isPrintableAscii(text)) {
        lines.ascii = &text;
        lines.columns = m_columns;
        return lines;
    }
    lines.shown = visibleText(QString::fromStdString(text));
    lines.starts.push_back(0);
    // Only a text wider than the room is laid out to be cut. One of a few columns is
    // measured first, as it is drawn: under the override that keeps right-to-left letters in
    // the order written; a longer one nearly always wraps and is laid out at once.
    const QString& shown = lines.shown.text;
    if (shown.size() <= 2 * m_columns) {
        const qreal natural =
            QFontMetricsF(m_font).horizontalAdvance(holdsRightToLeft(shown) ? QChar(0x202D) + shown : shown);
        if (natural <= m_width) return lines;
    }
    lines.laidOut = true;
    QTextLayout layout;
    layOutVisibleText(layout, lines.shown, m_font, m_width, Qt::AlignLeft, QTextOption::WrapAnywhere);
    const qsizetype shift = layout.text().size() - shown.size(); // the layout's own override
    for (int i = 1; i < layout.lineCount(); ++i) lines.starts.push_back(layout.lineAt(i).textStart() - shift);
    return lines;
}

void YamlDiffView::relayout() {
    const Changes& rows = changes();
    m_width = textWidth();
    m_columns = std::max<qsizetype>(1, qsizetype(std::floor(m_width / m_cell)));
    m_wrapped.clear();
    const int lineHeight = QFontMetrics(m_font).height();
    m_tops.assign(rows.size() + 1, 0);
    int y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_tops[i] = y;
        RowLines lines = cut(rows[i]);
        const int count = lines.count();
        if (lines.laidOut) m_wrapped.emplace(i, std::move(lines));
        y += count * lineHeight + 2 * kPadV;
    }
    m_tops[rows.size()] = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
}

void YamlDiffView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void YamlDiffView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(0, 0, 0, 64));
    const Changes& rows = changes();
    if (rows.empty()) return;
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    const int lineHeight = QFontMetrics(m_font).height();
    p.setFont(m_font);
    // The first row whose bottom lies below the top of the view.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, offset);
    std::size_t i = first == m_tops.begin() ? 0 : std::size_t(first - m_tops.begin() - 1);
    for (; i < rows.size() && m_tops[i] - offset < height; ++i) {
        const LineDiff::LineChange& c = rows[i];
        const QRect row(0, m_tops[i] - offset, width, m_tops[i + 1] - m_tops[i]);
        const QColor color = rowColor(c.kind);
        if (c.kind != LineDiff::LineChange::Kind::unchanged) {
            QColor band = color;
            band.setAlphaF(0.08);
            p.fillRect(row, band);
        }
        p.setPen(color);
        p.drawText(QRect(kPadH, row.top() + kPadV, kMarker, lineHeight), Qt::AlignCenter, ownText(marker(c.kind)));
        QColor textColor = color;
        textColor.setAlphaF(color.alphaF() * 0.9);
        p.setPen(textColor);
        // The draft's and the cluster's text: a hidden or blank-looking character shows as its
        // marked escape, so two lines that differ by one look different. Each line is cut as
        // the row's height counted it, and only those in view are laid out.
        RowLines computed;
        const RowLines* lines = &computed;
        if (const auto wrapped = m_wrapped.find(i); wrapped != m_wrapped.end()) {
            lines = &wrapped->second;
        } else {
            computed = cut(c);
        }
        const int textTop = row.top() + kPadV;
        const int count = lines->count();
        for (int j = std::max(0, -textTop / lineHeight); j < count && textTop + j * lineHeight < height; ++j) {
            QTextLayout layout;
            layOutVisibleText(layout, lines->line(j), m_font);
            layout.draw(&p, QPointF(kPadH + kMarker + kGap, textTop + j * lineHeight));
        }
    }
}

} // namespace tolvik
