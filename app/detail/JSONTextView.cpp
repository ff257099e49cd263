#include "app/detail/JSONTextView.h"

#include "kube/core/model/LineDiff.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/TextTrim.h"
#include "ui-kit/ThinScrollBar.h"

#include <QHash>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tolvik {

// Paints the runs of one AttributedText over the blocks of the document that holds its
// text, and the marks of its shown characters over them.
class RunHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    void setRuns(std::vector<AttributedRun> runs, QList<VisibleText::Mark> marks) {
        m_runs = std::move(runs);
        m_marks = std::move(marks);
    }
    [[nodiscard]] bool hasRuns() const { return !m_runs.empty(); }

protected:
    void highlightBlock(const QString& text) override {
        if (m_runs.empty() && m_marks.isEmpty()) return;
        const qsizetype blockStart = currentBlock().position();
        const qsizetype blockEnd = blockStart + text.size();
        auto it = std::upper_bound(m_runs.begin(), m_runs.end(), blockStart,
                                   [](qsizetype p, const AttributedRun& r) { return p < r.start + r.length; });
        for (; it != m_runs.end() && it->start < blockEnd; ++it) {
            if (!it->foreground) continue;
            const qsizetype from = std::max(it->start, blockStart);
            const qsizetype to = std::min(it->start + it->length, blockEnd);
            if (to > from) setFormat(int(from - blockStart), int(to - from), *it->foreground);
        }
        // A mark lies within its line.
        auto mark = std::upper_bound(m_marks.begin(), m_marks.end(), blockStart,
                                     [](qsizetype p, const VisibleText::Mark& m) { return p < m.start + m.length; });
        if (mark == m_marks.end() || mark->start >= blockEnd) return;
        const QTextCharFormat look = visibleMarkFormat();
        for (; mark != m_marks.end() && mark->start < blockEnd; ++mark) {
            setFormat(int(mark->start - blockStart), int(mark->length), look);
        }
    }

private:
    std::vector<AttributedRun> m_runs; // in order, without overlap
    QList<VisibleText::Mark> m_marks;  // in order, without overlap
};

// The plain text layout, except that a line too long for the width wraps after a space or a
// punctuation mark (anywhere only when a whole stretch without one is wider than the view)
// and its continuation starts under the line's text, after its indentation.
//
// The plain layout lays a block out (wrapping anywhere) whenever it has no lines; the block
// is wrapped again here before it is measured or drawn, both of which go through
// blockBoundingRect(). A record of each block wrapped here tells the plain layout's lines
// from these.
class JSONWrapLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // The marks of the shown document (VisibleDocument::marks), which no wrap cuts.
    void setMarks(QList<VisibleText::Mark> marks) { m_marks = std::move(marks); }

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        const QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block); // lays out when needed
        if (!block.isValid() || !block.isVisible()) return rect;
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() < 2 || m_wrapped.value(layout) == signature(*layout)) return rect;
        const_cast<JSONWrapLayout*>(this)->wrap(block);
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

    // A break may follow a space or a punctuation mark, except a backslash (it starts an
    // escape) and an opening quote or bracket.
    static bool mayBreakAfter(QStringView text, qsizetype i) {
        const QChar c = text.at(i);
        if (c.isSpace()) return true;
        if (c == u'\\' || c == u'"' || c == u'(' || c == u'[' || c == u'{') return false;
        return c.isPunct() || c.isSymbol();
    }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override {
        m_wrapped.clear(); // blocks and their layouts may have gone
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

private:
    // What tells a layout wrapped here: its line count, where its second line starts, and
    // that line's indentation and width.
    struct Signature {
        int lines = 0;
        int secondStart = 0;
        int secondX = 0;
        int secondWidth = 0;
        bool operator==(const Signature&) const = default;
    };
    static Signature signature(const QTextLayout& layout) {
        if (layout.lineCount() < 2) return {layout.lineCount()};
        const QTextLine second = layout.lineAt(1);
        return {layout.lineCount(), second.textStart(), int(std::lround(second.x() * 64)),
                int(std::lround(second.width() * 64))};
    }

    void wrap(const QTextBlock& block) {
        QTextLayout* layout = block.layout();
        const QString text = block.text();
        const qreal margin = document()->documentMargin();
        // The width the plain layout gave each line.
        const qreal width = layout->lineAt(0).width();
        if (width <= 1 || width >= qreal(INT_MAX) / 2) return; // no width yet: nothing wraps
        // The line's own override (VisibleDocument) takes no room before the indentation.
        qsizetype indentChars = text.startsWith(QChar(0x202D)) ? 1 : 0;
        while (indentChars < text.size() && (text.at(indentChars) == u' ' || text.at(indentChars) == u'\t')) ++indentChars;
        // Continuations start under the text, but keep at least half the width.
        const qreal indent =
            std::min(QFontMetricsF(document()->defaultFont()).horizontalAdvance(text.left(indentChars)), width / 2);

        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (int n = 0;; ++n) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLeadingIncluded(true);
            const qreal x = n == 0 ? 0 : indent;
            line.setLineWidth(width - x);
            const qsizetype start = line.textStart();
            const qsizetype full = start + line.textLength();
            // Never break inside the indentation of the first line.
            // Never inside a mark ("⟨U+" and "202E⟩" would read as two texts): it moves whole to
            // the next line, or stays whole on a line it begins.
            const qsizetype breakAt = lineEndAtBreak(text, n == 0 ? indentChars : start, full, &mayBreakAfter);
            const qsizetype end = lineEndOutsideMarks(m_marks, block.position() + start, block.position() + breakAt) - block.position();
            if (end < full) {
                setLineEnd(line, text, end, width - x);
            } else if (end > full) {
                setLineEnd(line, text, end); // wider than the room: laid out unbounded first
                setLineEnd(line, text, end, std::max(width - x, line.naturalTextWidth()));
            }
            line.setPosition(QPointF(margin + x, y));
            y += line.height();
        }
        layout->endLayout();
        m_wrapped.insert(layout, signature(*layout));

        const int lines = document()->lineCount();
        const_cast<QTextBlock&>(block).setLineCount(layout->lineCount());
        if (document()->lineCount() != lines) emit documentSizeChanged(documentSize());
    }

    QHash<const QTextLayout*, Signature> m_wrapped;
    QList<VisibleText::Mark> m_marks; // of the shown document, in document positions
};

QColor JSONTextView::plainColour() { return QColor::fromRgbF(1, 1, 1, 0.85f); }

JSONTextView::JSONTextView(QWidget* parent) : QPlainTextEdit(parent) {
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new JSONWrapLayout(doc));
    setDocument(doc);
    m_highlighter = new RunHighlighter(doc);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere); // the layout moves breaks back to a space or a mark
    // Every line reads left to right, whatever its first letter (VisibleDocument).
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    doc->setDefaultTextOption(option);
    useThinScrollBar(this);
    QFont mono = KitFonts::system(11, QFont::Normal, FontDesign::monospaced);
    mono.setStyleStrategy(QFont::PreferNoShaping);
    setFont(mono);
    document()->setDefaultFont(mono);
    // Text inset: 10 at the sides, 12 at top and bottom.
    document()->setDocumentMargin(10);
    setViewportMargins(0, 2, 0, 2);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, plainColour());
    setPalette(pal);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

JSONTextView::~JSONTextView() = default;

bool JSONTextView::isColoured() const { return m_highlighter->hasRuns(); }

JSONTextView::LineMoves JSONTextView::lineMoves(const QString& before, const QString& after) {
    LineMoves out{before, {}};
    // The shown texts hold no carriage return (it shows as an escape): the diff's lines are
    // the document's blocks.
    int next = 0;
    for (const LineDiff::LineChange& change : LineDiff::diff(before.toStdString(), after.toStdString())) {
        switch (change.kind) {
        case LineDiff::LineChange::Kind::unchanged: out.lines.push_back(next++); break;
        case LineDiff::LineChange::Kind::removed: out.lines.push_back(-1); break;
        case LineDiff::LineChange::Kind::added: ++next; break;
        }
    }
    return out;
}

namespace {

// A place in a text as a line and a column.
struct LinePlace {
    int line;
    int column;
};

LinePlace linePlace(const QTextDocument& document, int pos) {
    const QTextBlock block = document.findBlock(pos);
    return {block.blockNumber(), pos - block.position()};
}

// The line of the new text that stands where line `line` of the old one stood: the same
// line where the new text still holds it, else as far below the nearest kept line above as
// it was, but above the next kept line (on it when nothing stands between them).
int movedLine(const std::vector<int>& moved, int line, int newLines) {
    if (line < 0 || newLines <= 0) return 0;
    if (std::size_t(line) < moved.size() && moved[std::size_t(line)] >= 0) return moved[std::size_t(line)];
    int above = std::min(line, int(moved.size())) - 1;
    while (above >= 0 && moved[std::size_t(above)] < 0) --above;
    const int aboveNew = above >= 0 ? moved[std::size_t(above)] : -1;
    int below = line + 1;
    while (below < int(moved.size()) && moved[std::size_t(below)] < 0) ++below;
    const int last = below < int(moved.size()) ? std::max(moved[std::size_t(below)] - 1, aboveNew + 1) : newLines - 1;
    return std::clamp(std::min(aboveNew + (line - above), last), 0, newLines - 1);
}

} // namespace

void JSONTextView::setContent(const VisibleDocument& shown, const std::optional<AttributedText>& coloured, Place place,
                              const LineMoves* moves) {
    if (shown.source == m_shown.source && m_changes > 0 && place == Place::keep) return;
    const bool keep = m_changes > 0 && place == Place::keep;
    // Where the reader is: the selection, and the line at the top of the view.
    std::optional<LineMoves> made;
    LinePlace anchor{}, position{}, top{};
    if (keep) {
        if (moves == nullptr || moves->before != m_shown.text) moves = &made.emplace(lineMoves(m_shown.text, shown.text));
        const QTextCursor before = textCursor();
        anchor = linePlace(*document(), before.anchor());
        position = linePlace(*document(), before.position());
        const QTextBlock first = firstVisibleBlock();
        const QTextLayout* layout = first.layout();
        const int lineInBlock = verticalScrollBar()->value() - first.firstLineNumber();
        top = {first.blockNumber(), layout && lineInBlock > 0 && lineInBlock < layout->lineCount()
                                        ? layout->lineAt(lineInBlock).textStart()
                                        : 0};
    }

    m_shown = shown;
    ++m_changes;
    m_highlighter->setRuns(coloured ? coloured->runs : std::vector<AttributedRun>{}, m_shown.marks);
    static_cast<JSONWrapLayout*>(document()->documentLayout())->setMarks(m_shown.marks);
    // The shown text holds no character that the document would take for a block break
    // but the line feed: VisibleDocument shows the others as escapes.
    setPlainText(m_shown.text); // the highlighter paints the new blocks as they are laid out
    if (!keep) return;

    const int lines = document()->blockCount();
    const auto at = [&](LinePlace place) {
        const QTextBlock block = document()->findBlockByNumber(movedLine(moves->lines, place.line, lines));
        return block.position() + std::min(place.column, block.length() - 1);
    };
    QTextCursor after(document());
    after.setPosition(at(anchor));
    after.setPosition(at(position), QTextCursor::KeepAnchor);
    setTextCursor(after);
    // The top line's text at the top again: its block laid out as drawn, the line holding it.
    const int topAt = at(top);
    const QTextBlock topBlock = document()->findBlock(topAt);
    document()->documentLayout()->blockBoundingRect(topBlock);
    const QTextLine topLine = topBlock.layout()->lineForTextPosition(topAt - topBlock.position());
    verticalScrollBar()->setValue(topBlock.firstLineNumber() + (topLine.isValid() ? topLine.lineNumber() : 0));
}

QString JSONTextView::selectedText() const {
    const QTextCursor cursor = textCursor();
    return m_shown.sourceOf(cursor.selectionStart(), cursor.selectionEnd());
}

QMimeData* JSONTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData();
    data->setText(selectedText());
    return data;
}

std::vector<JSONTextView::DrawnLine> JSONTextView::drawnLines(int blockNumber) const {
    std::vector<DrawnLine> out;
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    if (!block.isValid()) return out;
    document()->documentLayout()->blockBoundingRect(block); // lays the block out as it is drawn
    const QTextLayout* layout = block.layout();
    const QString text = block.text();
    const qreal margin = document()->documentMargin();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        out.push_back({text.mid(line.textStart(), line.textLength()), line.x() - margin});
    }
    return out;
}

QColor JSONTextView::colourAt(qsizetype pos) const {
    const QTextBlock block = document()->findBlock(int(pos));
    if (!block.isValid() || block.layout() == nullptr) return plainColour();
    const int offset = int(pos) - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush)) {
            return range.format.foreground().color();
        }
    }
    return plainColour();
}

} // namespace tolvik
