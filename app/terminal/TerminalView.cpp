/*
 * Paints the model's cells and turns keys, wheel and mouse into terminal input, scrolling and
 * selection. Output arrives through the model's damaged signal, which followOutput() answers by
 * requesting a repaint; paintEvent() then reads the cells afresh. m_scrollOffset counts lines back
 * from the live screen, and topLine() turns it into the first absolute line shown. The selection
 * is held in absolute lines too, so scrolling the view does not move it off its text. Widget size
 * and font determine the grid through updateGrid().
 */
#include "app/terminal/TerminalView.h"

#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// A run of cells painted with one drawText: same look, one column each.
struct Run {
    QString text;
    // Column of the first character; a joined character takes one column and one UTF-16 unit, so
    // column + text.size() is where the next one must stand.
    int column = 0;
    QColor color;
    bool bold = false, italic = false, underline = false, strike = false;

    [[nodiscard]] bool sameLook(const Run& o) const {
        return color == o.color && bold == o.bold && italic == o.italic && underline == o.underline && strike == o.strike;
    }
};

// Characters that keep exactly one cell's advance in the terminal font when drawn in a run.
bool isPlainCharacter(const QString& text) {
    // Printable ASCII only: other characters may come from a fallback font with another advance
    // and would shift the rest of the run.
    return text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7f;
}

} // namespace

TerminalView::TerminalView(QWidget* parent) : QWidget(parent), m_model(new TerminalModel(24, 80, this)) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the widget before painting, so paintEvent() has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    setProperty("tolvikTakesAllKeys", true);
    m_font = font();
    m_font.setStyleHint(QFont::Monospace);
    // Ligatures and kerning could move characters off their columns inside a run.
    m_font.setStyleStrategy(QFont::PreferNoShaping);
    connect(m_model, &TerminalModel::damaged, this, &TerminalView::followOutput);
}

TerminalView::~TerminalView() = default;

void TerminalView::setDefaultColors(const QColor& foreground, const QColor& background) {
    m_model->setDefaultColors(foreground, background);
    update();
}

void TerminalView::setTerminalFont(const QFont& font) {
    m_font = font;
    m_font.setStyleStrategy(QFont::PreferNoShaping);
    // A view not yet shown has no size of its own: its grid is set when it is laid out, so
    // nothing written meanwhile is squeezed into a screen of one row (and lost).
    if (isVisible()) updateGrid();
    update();
}

QSizeF TerminalView::cellSize() const {
    // The width stays fractional, because a run advances by the font's own widths and a rounded
    // cell would drift away from long runs.
    const QFontMetricsF fm(m_font);
    return {fm.horizontalAdvance(QLatin1Char('M')), std::ceil(fm.height())};
}

QSize TerminalView::gridFor(QSize size, QSizeF cell) {
    if (cell.width() <= 0 || cell.height() <= 0) return {1, 1};
    // Partial cells are cut off: 800 usable pixels with cells 7.5 wide give 106 columns. The
    // result holds columns as width and rows as height, at least 1 each even when the padding
    // exceeds the view.
    const int columns = int((size.width() - 2 * kPaddingX) / cell.width());
    const int rows = int((size.height() - 2 * kPaddingY) / cell.height());
    return {std::max(1, columns), std::max(1, rows)};
}

void TerminalView::updateGrid() {
    const QSize grid = gridFor(size(), cellSize());
    m_model->resize(grid.height(), grid.width());
}

void TerminalView::followOutput() {
    // Scrolled back, the view stays on the lines the user is reading as new ones arrive.
    const int saved = m_model->scrollbackLines();
    // The offset grows with the scrollback: at offset 10, growth from 100 to 103 lines makes it
    // 13, and the top line stays 90. At offset 0 it is left alone, so the view follows the output.
    if (m_scrollOffset > 0 && saved > m_savedLines) m_scrollOffset = std::min(saved, m_scrollOffset + saved - m_savedLines);
    m_savedLines = saved;
    update();
}

int TerminalView::topLine() const { return std::max(0, m_model->scrollbackLines() - m_scrollOffset); }

void TerminalView::scrollBack(int lines) {
    // The alternate screen allows no scrolling back: with a limit of 0, a wheel step returns the
    // view to the live screen.
    const int limit = m_model->alternateScreen() ? 0 : m_model->scrollbackLines();
    m_scrollOffset = std::clamp(m_scrollOffset + lines, 0, limit);
    update();
}

QPoint TerminalView::cellAtPoint(QPointF pos) const {
    const QSizeF cell = cellSize();
    // Positions in the padding or outside the view are clamped to the nearest cell, so a drag past
    // the edge selects up to it. The result's y is an absolute line, not a screen row.
    const int column = std::clamp(int((pos.x() - kPaddingX) / cell.width()), 0, m_model->columns() - 1);
    const int row = std::clamp(int((pos.y() - kPaddingY) / cell.height()), 0, m_model->rows() - 1);
    return {column, topLine() + row};
}

void TerminalView::select(QPoint from, QPoint to) {
    m_selectionStart = from;
    m_selectionEnd = to;
    update();
}

void TerminalView::clearSelection() {
    // The end alone says whether a selection exists; the start may keep its old value.
    m_selectionEnd.reset();
    update();
}

QString TerminalView::selectedText() const {
    if (!m_selectionEnd) return {};
    return m_model->text(m_selectionStart, *m_selectionEnd);
}

bool TerminalView::isSelected(int line, int column) const {
    if (!m_selectionEnd) return false;
    QPoint a = m_selectionStart, b = *m_selectionEnd;
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x())) std::swap(a, b);
    if (line < a.y() || line > b.y()) return false;
    if (line == a.y() && column < a.x()) return false;
    if (line == b.y() && column > b.x()) return false;
    return true;
}

void TerminalView::copySelection() {
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) DesktopServices::current().setClipboardText(text);
}

void TerminalView::pasteClipboard() {
    const QString text = DesktopServices::current().clipboardText();
    if (text.isEmpty()) return;
    m_scrollOffset = 0;
    m_model->paste(text);
}

bool TerminalView::isCopyKey(const QKeyEvent& e) {
    // Plain Ctrl+C does not match, so it still reaches the remote program.
    return e.key() == Qt::Key_C && (e.modifiers() & Qt::ControlModifier) && (e.modifiers() & Qt::ShiftModifier);
}

bool TerminalView::isPasteKey(const QKeyEvent& e) {
    const bool ctrlShiftV =
        e.key() == Qt::Key_V && (e.modifiers() & Qt::ControlModifier) && (e.modifiers() & Qt::ShiftModifier);
    const bool shiftInsert = e.key() == Qt::Key_Insert && e.modifiers() == Qt::ShiftModifier;
    return ctrlShiftV || shiftInsert;
}

bool TerminalView::event(QEvent* e) {
    // Qt sends this event before it matches shortcuts. Accepting it makes the key arrive as an
    // ordinary key press, so an application shortcut on Ctrl+C, say, does not take it from the
    // terminal.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (isCopyKey(*key) || isPasteKey(*key) ||
            TerminalModel::producesInput(key->key(), key->modifiers(), key->text())) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void TerminalView::keyPressEvent(QKeyEvent* e) {
    if (isCopyKey(*e)) {
        copySelection();
        return;
    }
    if (isPasteKey(*e)) {
        pasteClipboard();
        return;
    }
    // Only a key that sent something returns the view to the live screen; one that produces
    // nothing goes to the base class and leaves the scrolling alone.
    if (m_model->sendKey(e->key(), e->modifiers(), e->text())) {
        if (m_scrollOffset != 0) {
            m_scrollOffset = 0;
            update();
        }
        return;
    }
    QWidget::keyPressEvent(e);
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    m_selectionStart = cellAtPoint(e->position());
    // Without an end there is no selection, so a plain click removes the old one and selects
    // nothing.
    m_selectionEnd.reset();
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint at = cellAtPoint(e->position());
    // Movement inside the starting cell does not begin a selection; once one exists, coming back
    // to that cell selects just it.
    if (!m_selectionEnd && at == m_selectionStart) return;
    m_selectionEnd = at;
    update();
}

void TerminalView::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch reports 120, and 120 / 40 = 3; a positive value scrolls towards older
    // lines.
    const int steps = e->angleDelta().y() / 40; // three lines a notch
    if (steps != 0) scrollBack(steps);
    e->accept();
}

void TerminalView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The cursor is a filled block with focus and an outline without it.
    update();
}

void TerminalView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void TerminalView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateGrid();
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor background = m_model->defaultBackground();
    p.fillRect(rect(), background);
    const QSizeF cell = cellSize();
    const QFontMetricsF fm(m_font);
    // Centres the font in the rounded-up cell: a height of 15.4 in a cell of 16 lowers the
    // baseline by 0.3.
    const double ascent = fm.ascent() + (cell.height() - fm.height()) / 2;
    QColor selection = Brand::accent();
    selection.setAlphaF(0.35f);

    QFont bold = m_font, italic = m_font, boldItalic = m_font;
    bold.setWeight(QFont::Bold);
    italic.setItalic(true);
    boldItalic.setWeight(QFont::Bold);
    boldItalic.setItalic(true);
    auto fontFor = [&](bool b, bool i) -> const QFont& { return b ? (i ? boldItalic : bold) : (i ? italic : m_font); };

    const int rows = m_model->rows();
    const int columns = m_model->columns();
    const int top = topLine();
    const QPoint cursor = m_model->cursor();
    // The cursor is given in screen rows, which match the view's rows only when it is not scrolled
    // back.
    const bool showCursor = m_scrollOffset == 0 && m_model->cursorVisible();

    for (int row = 0; row < rows; ++row) {
        const int line = top + row;
        if (line >= m_model->totalLines()) break;
        const double y = kPaddingY + row * cell.height();
        Run run;
        // Draws the gathered run and empties it. This happens after the boxes of all its cells are
        // filled, so no background covers its text.
        auto flush = [&] {
            if (run.text.isEmpty()) return;
            // A copy, because underline and strike-out belong to this run and the shared fonts
            // must stay without them.
            QFont f = fontFor(run.bold, run.italic);
            f.setUnderline(run.underline);
            f.setStrikeOut(run.strike);
            p.setFont(f);
            p.setPen(run.color);
            p.drawText(QPointF(kPaddingX + run.column * cell.width(), y + ascent), run.text);
            run.text.clear();
        };
        for (int column = 0; column < columns; ++column) {
            const TerminalCell c = m_model->cellAt(line, column);
            // The wide character to the left has already filled this column with its double-width
            // box.
            if (c.width == 0) continue;
            const QRectF box(kPaddingX + column * cell.width(), y, cell.width() * c.width, cell.height());
            const QColor back = c.paintedBackground();
            if (back != background) p.fillRect(box, back);
            if (isSelected(line, column)) p.fillRect(box, selection);
            if (c.text.isEmpty() || c.text == QLatin1String(" ")) {
                // An underlined or struck blank is drawn as a space so the line runs on through
                // gaps; any other blank just ends the run.
                if (c.underline || c.strike) {
                    Run blank{QStringLiteral(" "), column, c.paintedForeground(), c.bold, c.italic, c.underline, c.strike};
                    if (!run.text.isEmpty() && run.sameLook(blank) && run.column + run.text.size() == column) {
                        run.text += blank.text;
                    } else {
                        flush();
                        run = blank;
                    }
                } else {
                    flush();
                }
                continue;
            }
            Run next{c.text, column, c.paintedForeground(), c.bold, c.italic, c.underline, c.strike};
            // A character joins only when it directly follows: a run "ab" from column 4 accepts
            // one at column 6 and no other.
            if (isPlainCharacter(c.text) && !run.text.isEmpty() && run.sameLook(next) &&
                run.column + run.text.size() == column && isPlainCharacter(run.text.right(1))) {
                run.text += c.text;
                continue;
            }
            flush();
            run = next;
            if (!isPlainCharacter(c.text)) flush(); // drawn alone at its own column
        }
        flush();
    }

    if (showCursor && cursor.y() < rows && cursor.x() < columns) {
        const TerminalCell c = m_model->cell(cursor.y(), cursor.x());
        // The cell may be the right half of a wide character, with width 0; the cursor still gets
        // one full column.
        const QRectF box(kPaddingX + cursor.x() * cell.width(), kPaddingY + cursor.y() * cell.height(),
                         cell.width() * std::max(1, c.width), cell.height());
        const QColor ink = m_model->defaultForeground();
        if (hasFocus()) {
            p.fillRect(box, ink);
            if (!c.text.isEmpty()) {
                p.setFont(fontFor(c.bold, c.italic));
                // The character is drawn again in its cell's background colour, as the block has
                // just covered it.
                p.setPen(c.paintedBackground());
                p.drawText(QPointF(box.left(), box.top() + ascent), c.text);
            }
        } else {
            p.setPen(QPen(ink, 1));
            // The half-pixel inset keeps the one-pixel outline inside the cell.
            p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
}

} // namespace tolvik
