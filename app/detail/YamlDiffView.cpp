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

// The width of a line that is not all printable ASCII in ASCII cells, guessed without laying
// it out: a character one cell, one of the wide scripts or an emoji (from U+3000 on) two, a
// tab four and a control character (shown as its escape) eight.
qsizetype estimatedCells(const std::string& text) {
    qsizetype cells = 0;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte & 0xC0) == 0x80) continue;  // inside a character
        if (byte < 0x20 || byte == 0x7F) cells += byte == '\t' ? visibleTabWidth : 8;
        else cells += byte >= 0xE3 ? 2 : 1;
    }
    return std::max<qsizetype>(1, cells);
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

// The characters [from, to) of `shown`, with the parts of its marks that lie in them.
VisibleText shownPart(const VisibleText& shown, qsizetype from, qsizetype to) {
    VisibleText out{shown.text.mid(from, to - from), {}, 0};
    auto mark = std::upper_bound(shown.marks.begin(), shown.marks.end(), from,
                                 [](qsizetype at, const VisibleText::Mark& m) { return at < m.start + m.length; });
    for (; mark != shown.marks.end() && mark->start < to; ++mark) {
        const qsizetype start = std::max(mark->start, from);
        out.marks.append({start - from, std::min(mark->start + mark->length, to) - start});
    }
    return out;
}

// The row of the content at `y`: the last whose top lies at or above it.
std::size_t rowAt(const std::vector<int>& tops, int y) {
    const auto after = std::upper_bound(tops.begin(), tops.end() - 1, y);
    return after == tops.begin() ? 0 : std::size_t(after - tops.begin() - 1);
}

} // namespace

YamlDiffView::YamlDiffView(QWidget* parent) : QAbstractScrollArea(parent) {
    m_font = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    m_cell = asciiCell(m_font);
    setFrameShape(QFrame::NoFrame);
    useThinScrollBar(this);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(lineHeight());
    relayout(std::nullopt);
}

void YamlDiffView::setChanges(std::shared_ptr<const Changes> changes) {
    const std::optional<Place> keep = this->changes().empty() ? std::nullopt : std::optional<Place>(place());
    m_changes = std::move(changes);
    const Changes& rows = this->changes();
    m_widths.assign(rows.size(), {});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& text = rows[i].text;
        m_widths[i].ascii = isPrintableAscii(text);
        m_widths[i].cells = m_widths[i].ascii ? std::max<qsizetype>(1, qsizetype(text.size())) : estimatedCells(text);
    }
    relayout(keep && keep->row < rows.size() ? keep : std::nullopt);
    viewport()->update();
}

const YamlDiffView::Changes& YamlDiffView::changes() const { return m_changes ? *m_changes : noChanges(); }

QString YamlDiffView::rowText(std::size_t row) const {
    const LineDiff::LineChange& c = changes().at(row);
    return marker(c.kind) + u' ' + visibleText(lineText(c)).text;
}

int YamlDiffView::textWidth() const { return std::max(1, viewport()->width() - 2 * kPadH - kMarker - kGap); }

int YamlDiffView::lineHeight() const { return QFontMetrics(m_font).height(); }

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
    return shownPart(shown, from, std::size_t(i) + 1 < starts.size() ? starts[std::size_t(i) + 1] : cutTo);
}

YamlDiffView::RowLines& YamlDiffView::lines(std::size_t row) {
    auto [at, added] = m_cut.try_emplace(row);
    if (added) at->second.shown = visibleText(lineText(changes()[row]));
    return at->second;
}

void YamlDiffView::cutLine(RowLines& lines) {
    // The line from `cutTo` ends where a layout of the text from there wraps it first: one
    // of a piece of the text that does not fit on one line, so that the rest of the text is
    // never laid out, and the line is cut as it is painted, laid out on its own.
    const QString& text = lines.shown.text;
    const QList<VisibleText::Mark>& marks = lines.shown.marks;
    const qsizetype from = lines.cutTo;
    qsizetype span = 2 * m_columns + 16;
    for (;;) {
        qsizetype to = std::min(text.size(), from + span);
        // The piece holds whole marks and characters.
        const auto mark = std::upper_bound(marks.begin(), marks.end(), to,
                                           [](qsizetype at, const VisibleText::Mark& m) { return at < m.start + m.length; });
        if (mark != marks.end() && mark->start < to) to = mark->start + mark->length;
        if (to < text.size() && text[to].isLowSurrogate()) ++to;
        QTextLayout layout;
        layOutVisibleText(layout, shownPart(lines.shown, from, to), m_font, m_width, Qt::AlignLeft,
                          QTextOption::WrapAnywhere);
        ++m_lineCuts;
        const qsizetype shift = layout.text().size() - (to - from);  // the layout's own override
        if (layout.lineCount() < 2 && to < text.size()) {
            span *= 2;  // all of the piece fits: a longer one
            continue;
        }
        qsizetype end = layout.lineCount() < 2 ? to : from + layout.lineAt(1).textStart() - shift;
        // Never inside a mark, nor between the two halves of a character.
        end = lineEndOutsideMarks(marks, from, std::clamp(end, from + 1, to));
        if (end < text.size() && end > from + 1 && text[end].isLowSurrogate()) --end;
        lines.starts.push_back(from);
        lines.cutTo = end;
        return;
    }
}

int YamlDiffView::rowHeight(std::size_t row) const {
    const RowWidth& width = m_widths[row];
    // Lines of ASCII cells that `cells` fills, at least one.
    const auto estimate = [this](qsizetype cells) {
        return std::max<qsizetype>(1, qsizetype(std::ceil(qreal(cells) * m_cell / m_width)));
    };
    qsizetype count = 0;
    if (width.ascii) {
        count = (width.cells + m_columns - 1) / m_columns;
    } else if (const auto cut = m_cut.find(row); cut != m_cut.end()) {
        const RowLines& lines = cut->second;
        count = lines.count();
        if (!lines.complete()) {
            const qsizetype size = lines.shown.text.size();
            count += estimate(width.cells * (size - lines.cutTo) / std::max<qsizetype>(1, size));
        }
    } else {
        count = estimate(width.cells);
    }
    return int(count) * lineHeight() + 2 * kPadV;
}

void YamlDiffView::placeTops() {
    const std::size_t rows = changes().size();
    m_tops.assign(rows + 1, 0);
    int y = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        m_tops[i] = y;
        y += rowHeight(i);
    }
    m_tops[rows] = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
}

void YamlDiffView::relayout(const std::optional<Place>& keep) {
    m_width = textWidth();
    m_columns = std::max<qsizetype>(1, qsizetype(std::floor(m_width / m_cell)));
    m_cut.clear();
    const bool outer = !m_settling;
    m_settling = true;
    placeTops();
    m_settling = !outer;
    if (keep) {
        scrollTo(*keep);
    } else {
        settle();
    }
}

bool YamlDiffView::cutInView(int top) {
    const Changes& rows = changes();
    if (rows.empty()) return false;
    const int bottom = top + viewport()->height();
    const int lh = lineHeight();
    bool moved = false;
    std::size_t i = rowAt(m_tops, top);
    for (int y = m_tops[i]; i < rows.size() && y < bottom; ++i) {
        int height = m_tops[i + 1] - m_tops[i];
        if (!m_widths[i].ascii) {
            // The lines of the row down to the view's bottom.
            const int needed = std::max(1, (bottom - y - kPadV + lh - 1) / lh);
            RowLines& row = lines(i);
            if (row.count() < needed && !row.complete()) {
                while (row.count() < needed && !row.complete()) cutLine(row);
                const int now = rowHeight(i);
                moved = moved || now != height;
                height = now;
            }
        }
        y += height;
    }
    if (moved) placeTops();
    return moved;
}

YamlDiffView::Place YamlDiffView::place() const {
    const int value = verticalScrollBar()->value();
    Place out;
    out.row = rowAt(m_tops, value);
    if (out.row >= changes().size()) return out;
    const int lh = lineHeight();
    const int within = value - m_tops[out.row];
    int line = std::max(0, (within - kPadV) / lh);
    if (m_widths[out.row].ascii) {
        line = std::min(line, int((m_widths[out.row].cells + m_columns - 1) / m_columns) - 1);
        out.character = qsizetype(line) * m_columns;
    } else if (const auto cut = m_cut.find(out.row); cut != m_cut.end() && cut->second.count() > 0) {
        line = std::min(line, cut->second.count() - 1);
        out.character = cut->second.starts[std::size_t(line)];
    } else {
        line = 0;
    }
    out.below = within - kPadV - line * lh;
    return out;
}

void YamlDiffView::scrollTo(const Place& place) {
    int line = 0;
    if (m_widths[place.row].ascii) {
        line = int(std::min(place.character / m_columns, (m_widths[place.row].cells - 1) / m_columns));
    } else {
        // The row cut down to the line that holds the character.
        RowLines& row = lines(place.row);
        while (!row.complete() && row.cutTo <= place.character) cutLine(row);
        const auto after = std::upper_bound(row.starts.begin(), row.starts.end(), place.character);
        line = std::max(0, int(after - row.starts.begin()) - 1);
        const bool outer = !m_settling;
        m_settling = true;
        placeTops();
        m_settling = !outer;
    }
    settle(place.row, kPadV + line * lineHeight() + place.below);
}

void YamlDiffView::settle(std::size_t row, int within) {
    const bool outer = !m_settling;
    m_settling = true;
    QScrollBar* bar = verticalScrollBar();
    for (;;) {
        const bool moved = cutInView(m_tops[row] + within);
        const int wanted = m_tops[row] + within;
        bar->setValue(wanted);
        const int value = bar->value();
        if (value == wanted && !moved) break;
        if (value != wanted) {
            // The content ends above the place: the view shows the rows above it too.
            row = rowAt(m_tops, value);
            within = value - m_tops[row];
        }
    }
    m_settling = !outer;
}

void YamlDiffView::settle() {
    const int value = verticalScrollBar()->value();
    const std::size_t row = rowAt(m_tops, value);
    settle(row, value - m_tops[row]);
}

void YamlDiffView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (changes().empty()) {
        relayout(std::nullopt);
    } else if (textWidth() != m_width) {
        relayout(place());
    } else {
        // The same width: the rows keep their lines; more of them may come into view.
        placeTops();
        settle();
    }
}

void YamlDiffView::scrollContentsBy(int, int) {
    if (!m_settling) settle();
    viewport()->update();
}

void YamlDiffView::paintEvent(QPaintEvent*) {
    if (!m_settling) settle();
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(0, 0, 0, 64));
    const Changes& rows = changes();
    if (rows.empty()) return;
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    const int lh = lineHeight();
    p.setFont(m_font);
    for (std::size_t i = rowAt(m_tops, offset); i < rows.size() && m_tops[i] - offset < height; ++i) {
        const LineDiff::LineChange& c = rows[i];
        const QRect row(0, m_tops[i] - offset, width, m_tops[i + 1] - m_tops[i]);
        const QColor color = rowColor(c.kind);
        if (c.kind != LineDiff::LineChange::Kind::unchanged) {
            QColor band = color;
            band.setAlphaF(0.08);
            p.fillRect(row, band);
        }
        p.setPen(color);
        p.drawText(QRect(kPadH, row.top() + kPadV, kMarker, lh), Qt::AlignCenter, ownText(marker(c.kind)));
        QColor textColor = color;
        textColor.setAlphaF(color.alphaF() * 0.9);
        p.setPen(textColor);
        // The draft's and the cluster's text: a hidden or blank-looking character shows as its
        // marked escape, so two lines that differ by one look different. Each line is cut as
        // the row's height counted it, and only those in view are laid out.
        static const std::string blank(" ");
        RowLines ascii;
        const RowLines* lines = &ascii;
        if (m_widths[i].ascii) {
            ascii.ascii = c.text.empty() ? &blank : &c.text;
            ascii.columns = m_columns;
        } else {
            lines = &this->lines(i);
        }
        const int textTop = row.top() + kPadV;
        const int count = lines->count();
        for (int j = std::max(0, -textTop / lh); j < count && textTop + j * lh < height; ++j) {
            QTextLayout layout;
            layOutVisibleText(layout, lines->line(j), m_font);
            layout.draw(&p, QPointF(kPadH + kMarker + kGap, textTop + j * lh));
        }
    }
}

} // namespace tolvik
