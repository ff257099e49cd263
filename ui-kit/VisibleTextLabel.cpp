/*
 * Shows plain text line by line, with hidden characters made visible, and lets the user select and
 * copy it. A text change splits the text into shown lines, and layOut() turns those into text
 * layouts that painting, mouse hit-testing and size hints all share. These layouts fit one width
 * at a time, so code that reads them calls layOut() first with the width it needs. A selection is
 * a pair of positions in the shown text, mapped back to the given text when copied.
 */
#include "ui-kit/VisibleTextLabel.h"

#include "ui-kit/Desktop.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tolvik {

VisibleTextLabel::VisibleTextLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Even an empty text splits into one empty line, so m_lines has an entry from here on;
    // positionAt() relies on that when it calls m_lines.back().
    textChanged();
}

VisibleTextLabel::VisibleTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : VisibleTextLabel(parent) {
    setFont(font);
    m_color = color;
    setText(text);
}

VisibleTextLabel::~VisibleTextLabel() = default;

void VisibleTextLabel::setText(const QString& text) {
    // Setting the same text again keeps the selection and the layouts.
    if (text == m_text && !m_lines.empty()) return;
    m_text = text;
    textChanged();
}

void VisibleTextLabel::textChanged() {
    // Positions are offsets into the old shown lines and could point past the end of the new ones.
    m_anchor = m_cursor = Position{};
    m_selecting = false;
    m_lines.clear();
    m_hiddenCount = 0;
    // Tab stops and escapes are per line: each line is laid out on its own.
    for (QStringView line : QStringView(m_text).split(QLatin1Char('\n'))) {
        m_lines.push_back(visibleText(line));
        m_hiddenCount += m_lines.back().hiddenCount;
    }
    m_layouts.clear();
    // -2 marks the layouts as stale. No caller asks for that width: -1 means unwrapped and wrapped
    // widths are at least 1.
    m_laidOutWidth = -2;
    m_natural = QSizeF(-1, -1);
    updateGeometry();
    update();
}

QString VisibleTextLabel::shownText() const {
    QStringList lines;
    for (const VisibleText& line : m_lines) lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

void VisibleTextLabel::setTextColor(const QColor& color) {
    m_color = color;
    update();
}

void VisibleTextLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    // The natural size stays valid, since alignment moves rows without changing their text width
    // or height.
    m_laidOutWidth = -2;
    update();
}

void VisibleTextLabel::setWordWrap(bool on) {
    if (m_wrap == on) return;
    m_wrap = on;
    m_laidOutWidth = -2;
    QSizePolicy policy = sizePolicy();
    // sizePolicy() returns a copy, so the changed flag has to be set back on the widget.
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void VisibleTextLabel::setSelectable(bool on) {
    if (m_selectable == on) return;
    m_selectable = on;
    setFocusPolicy(on ? Qt::ClickFocus : Qt::NoFocus);
    if (on) {
        setCursor(Qt::IBeamCursor);
    } else {
        unsetCursor();
        m_anchor = m_cursor = Position{};
        m_selecting = false;
    }
    update();
}

void VisibleTextLabel::selectAll() {
    if (!m_selectable || m_lines.empty()) return;
    m_anchor = Position{};
    // The cursor goes to the end and the anchor to the start, so a later Shift press keeps the
    // start and moves the end.
    m_cursor = Position{int(m_lines.size()) - 1, m_lines.back().text.size()};
    update();
}

std::pair<qsizetype, qsizetype> VisibleTextLabel::selectedInLine(int line) const {
    const auto [start, end] = std::minmax(m_anchor, m_cursor);
    if (start == end || line < start.line || line > end.line) return {0, 0};
    return {line == start.line ? start.offset : 0, line == end.line ? end.offset : m_lines[std::size_t(line)].text.size()};
}

QString VisibleTextLabel::selectedText() const {
    if (!hasSelection()) return {};
    const auto [start, end] = std::minmax(m_anchor, m_cursor);
    // The lines as given, split as textChanged() split them.
    const QList<QStringView> source = QStringView(m_text).split(QLatin1Char('\n'));
    QStringList pieces;
    for (int line = start.line; line <= end.line; ++line) {
        const auto [from, to] = selectedInLine(line);
        pieces << shownPartSource(source[line], from, to);
    }
    // An empty line inside the selection adds an empty piece, so its line feed is kept.
    return pieces.join(QLatin1Char('\n'));
}

VisibleTextLabel::Position VisibleTextLabel::positionAt(QPointF point) const {
    layOut(m_wrap ? std::max(width(), 1) : -1);
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const QTextLayout& layout = *m_layouts[i];
        // The layout's own override character, when it has one, comes before the shown text.
        const qsizetype shift = layout.text().size() - m_lines[i].text.size();
        for (int l = 0; l < layout.lineCount(); ++l) {
            const QTextLine line = layout.lineAt(l);
            // Takes the first row whose bottom lies below the point, so a point above the text
            // lands in the first row.
            if (point.y() >= layout.position().y() + line.y() + line.height()) continue;
            const qsizetype at = line.xToCursor(point.x() - layout.position().x()) - shift;
            return {int(i), std::clamp<qsizetype>(at, 0, m_lines[i].text.size())};
        }
    }
    // Below the last row, the place is the end of the text.
    return {int(m_lines.size()) - 1, m_lines.back().text.size()};
}

qreal VisibleTextLabel::layOut(qreal width) const {
    if (width == m_laidOutWidth) return m_laidOutHeight;
    if (m_layouts.size() != m_lines.size()) {
        m_layouts.clear();
        for (std::size_t i = 0; i < m_lines.size(); ++i) m_layouts.push_back(std::make_unique<QTextLayout>());
    }
    qreal y = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const qreal height = layOutVisibleText(*m_layouts[i], m_lines[i], font(), width, m_alignment);
        // Stacks the lines: heights of 18 and 36 put the second line at y 18 and give a total of
        // 54.
        m_layouts[i]->setPosition(QPointF(0, y));
        y += height;
    }
    m_laidOutWidth = width;
    m_laidOutHeight = y;
    return y;
}

QSizeF VisibleTextLabel::naturalSize() const {
    if (m_natural.width() < 0) {
        // This leaves the shared layouts unwrapped, even when the label wraps.
        const qreal height = layOut(-1);
        qreal widest = 0;
        for (const auto& layout : m_layouts) widest = std::max(widest, layout->lineCount() ? layout->lineAt(0).naturalTextWidth() : 0.0);
        m_natural = QSizeF(widest, height);
    }
    return m_natural;
}

QSize VisibleTextLabel::sizeHint() const {
    const QSizeF natural = naturalSize();
    const int width = int(std::ceil(natural.width()));
    if (!m_wrap) return {width, int(std::ceil(natural.height()))};
    // Wrapped: as wide as the text up to forty characters, as tall as it then is.
    const int hinted = std::min(width, int(std::ceil(40 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')))));
    return {hinted, heightForWidth(std::max(hinted, 1))};
}

QSize VisibleTextLabel::minimumSizeHint() const {
    if (!m_wrap) return sizeHint();
    const QFontMetricsF metrics(font());
    const int narrow = int(std::ceil(4 * metrics.horizontalAdvance(QLatin1Char('M'))));
    return {std::min(sizeHint().width(), narrow), int(std::ceil(metrics.height()))};
}

int VisibleTextLabel::heightForWidth(int width) const {
    if (!m_wrap) return sizeHint().height();
    // A width below 1 is raised to 1, because a negative one would mean no wrapping.
    return int(std::ceil(layOut(std::max(width, 1))));
}

void VisibleTextLabel::paintEvent(QPaintEvent* e) {
    // A size query may have laid the lines out for another width since the last paint.
    layOut(m_wrap ? std::max(width(), 1) : -1);
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QRectF dirty(e->rect());
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    QTextCharFormat selectedMark = selected;
    selectedMark.setForeground(visibleMarkFormat().foreground());
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const QTextLayout& layout = *m_layouts[i];
        const QRectF bounds = layout.boundingRect().translated(layout.position());
        if (bounds.bottom() < dirty.top() || bounds.top() > dirty.bottom()) continue;
        QList<QTextLayout::FormatRange> selections;
        if (const auto [from, to] = selectedInLine(int(i)); to > from) {
            const qsizetype shift = layout.text().size() - m_lines[i].text.size();
            selections.append({int(from + shift), int(to - from), selected});
            // Selected marks keep their colour: a selected escape still differs from the same
            // characters written out.
            for (const VisibleText::Mark& m : m_lines[i].marks) {
                // Cuts the mark to the selected part: a mark covering 4 to 10 in a selection from
                // 6 to 20 gives 6 to 10.
                const qsizetype start = std::max(m.start, from), end = std::min(m.start + m.length, to);
                if (end > start) selections.append({int(start + shift), int(end - start), selectedMark});
            }
        }
        // The offset is zero because each layout already carries its own position.
        layout.draw(&p, QPointF(0, 0), selections);
    }
}

bool VisibleTextLabel::event(QEvent* e) {
    // The copy and select-all shortcuts are the label's while it has focus and is selectable.
    if (e->type() == QEvent::ShortcutOverride && m_selectable) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt send the key on as an ordinary press, which
            // keyPressEvent() handles, instead of triggering a shortcut elsewhere in the window.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void VisibleTextLabel::mousePressEvent(QMouseEvent* e) {
    if (!m_selectable || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    m_cursor = positionAt(e->position());
    // With Shift the old anchor stays, so the selection stretches from there to the press.
    if (!(e->modifiers() & Qt::ShiftModifier)) m_anchor = m_cursor;
    m_selecting = true;
    update();
}

void VisibleTextLabel::mouseMoveEvent(QMouseEvent* e) {
    if (!m_selecting) return QWidget::mouseMoveEvent(e);
    m_cursor = positionAt(e->position());
    update();
}

void VisibleTextLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_selecting || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // Only the drag ends; anchor and cursor stay, so the selection remains for copying.
    m_selecting = false;
}

void VisibleTextLabel::keyPressEvent(QKeyEvent* e) {
    if (m_selectable && e->matches(QKeySequence::Copy)) {
        // Without a selection the key is still consumed, but the clipboard keeps what it had.
        if (hasSelection()) DesktopServices::current().setClipboardText(selectedText());
        return;
    }
    if (m_selectable && e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(e);
}

void VisibleTextLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        m_laidOutWidth = -2;
        // Unlike an alignment change, a new font changes the measured text, so the natural size
        // has to be worked out again too.
        m_natural = QSizeF(-1, -1);
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
