#include "ui-kit/LineSlice.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// Whether two line metrics are the same (they come from the same fixed-point values).
bool same(qreal a, qreal b) { return std::abs(a - b) < 1.0 / 128; }

// What a slice was laid out from: while all of it stays the same (and the text did not
// change), the slice's characters stand where they stood.
struct LineShape {
    const QTextLayout* layout = nullptr;
    QFont font;
    qreal x = 0, y = 0, width = 0, naturalWidth = 0, ascent = 0, descent = 0, height = 0;
    bool operator==(const LineShape&) const = default;
};

LineShape shapeOf(const QTextLayout& layout, const QTextLine& line) {
    return {&layout,       layout.font(), line.x(),       line.y(), line.width(), line.naturalTextWidth(),
            line.ascent(), line.descent(), line.height()};
}

} // namespace

struct LineSlicer::Slice {
    LineShape shape;
    int from = 0;  // the slice's characters [from, to) of the block
    int to = 0;
    qreal left = 0;  // where they stand, in the layout's coordinates
    qreal right = 0;
    QTextDocument document;
};

LineSlicer::LineSlicer(SliceObjects objects) : m_objects(objects) {}

LineSlicer::~LineSlicer() = default;

void LineSlicer::forget() { m_slice.reset(); }

bool LineSlicer::draw(QPainter& painter, const QTextBlock& block, QPointF offset,
                      const QList<QTextLayout::FormatRange>& selections, const QRectF& clip, const QRectF& reach,
                      int cursor, int cursorWidth) {
    QTextLayout* whole = block.layout();
    if (!whole || whole->lineCount() != 1 || !whole->preeditAreaText().isEmpty() || !whole->formats().isEmpty()) {
        return false;
    }
    for (const QTextLayout::FormatRange& selection : selections) {
        if (selection.format.boolProperty(QTextFormat::FullWidthSelection)) return false;
    }
    const QTextLine line = whole->lineAt(0);
    const int length = line.textLength();
    // Room on both sides for what a glyph draws beyond its advance.
    const qreal room = 2 * line.height();
    const qreal left = clip.left() - offset.x() - room;
    const qreal right = clip.right() - offset.x() + room;
    const LineShape shape = shapeOf(*whole, line);
    const bool kept = m_slice && m_slice->shape == shape &&
                      (m_slice->left <= left || m_slice->from == 0) && (m_slice->right >= right || m_slice->to == length);
    if (!kept && !layOut(block, std::min(left, reach.left() - offset.x() - room),
                         std::max(right, reach.right() - offset.x() + room))) {
        return false;
    }
    if (m_slice->to <= m_slice->from) return true;  // nothing of the line to draw
    const int from = m_slice->from;
    const int to = m_slice->to;

    // The selections cut to the slice; one that goes on past the line's end keeps its end
    // where the slice ends with the line.
    QList<QTextLayout::FormatRange> cut;
    for (const QTextLayout::FormatRange& selection : selections) {
        const int start = std::max(selection.start, from);
        const int end = to == length ? selection.start + selection.length : std::min(selection.start + selection.length, to);
        if (end > start) cut.append({start - from, end - start, selection.format});
    }
    QTextLayout* part = m_slice->document.firstBlock().layout();
    part->draw(&painter, offset, cut, clip);
    if (cursor >= from && cursor <= to) part->drawCursor(&painter, offset, cursor - from, cursorWidth);
    return true;
}

std::optional<qreal> LineSlicer::cursorX(const QTextBlock& block, int cursor) const {
    const QTextLayout* whole = block.layout();
    if (!m_slice || !whole || whole->lineCount() != 1 || !(m_slice->shape == shapeOf(*whole, whole->lineAt(0))) ||
        cursor < m_slice->from || cursor > m_slice->to || m_slice->to <= m_slice->from) {
        return std::nullopt;
    }
    return m_slice->document.firstBlock().layout()->lineAt(0).cursorToX(cursor - m_slice->from);
}

bool LineSlicer::layOut(const QTextBlock& block, qreal left, qreal right) {
    m_slice.reset();
    const QTextLayout* whole = block.layout();
    const QTextLine line = whole->lineAt(0);
    const int length = line.textLength();
    // Both ends on a cursor position, so that no character is cut.
    const int from = std::clamp(line.xToCursor(left), 0, length);
    const int to = std::clamp(line.xToCursor(right), from, length);

    auto slice = std::make_unique<Slice>();
    slice->shape = shapeOf(*whole, line);
    slice->from = from;
    slice->to = to;
    if (to > from) {
        const QTextDocument* source = block.document();
        QTextCursor range(const_cast<QTextDocument*>(source));
        range.setPosition(block.position() + from);
        range.setPosition(block.position() + to, QTextCursor::KeepAnchor);
        const QString text = range.selectedText();
        if (text.size() != to - from || text.contains(u'\t')) return false;

        // The slice's characters with their formats, in a document of its own.
        QTextDocument& document = slice->document;
        document.setUndoRedoEnabled(false);
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setDefaultFont(source->defaultFont());
        if (m_objects.handler) document.documentLayout()->registerHandler(m_objects.type, m_objects.handler);
        QTextCursor in(&document);
        in.setBlockFormat(block.blockFormat());
        in.setBlockCharFormat(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position() - block.position();
            if (start >= to) break;
            const int a = std::max(start, from);
            const int z = std::min(start + fragment.length(), to);
            if (z > a) in.insertText(text.mid(a - from, z - a), fragment.charFormat());
        }
        QTextLayout* part = document.firstBlock().layout();
        part->setCacheEnabled(true);
        part->setFont(whole->font());
        part->setTextOption(whole->textOption());
        part->beginLayout();
        QTextLine piece = part->createLine();
        piece.setLeadingIncluded(line.leadingIncluded());
        piece.setLineWidth(line.width());
        part->endLayout();
        if (part->lineCount() != 1 || piece.textLength() != to - from || !same(piece.ascent(), line.ascent()) ||
            !same(piece.descent(), line.descent()) || !same(piece.height(), line.height())) {
            return false;
        }
        slice->left = line.cursorToX(from);
        slice->right = slice->left + piece.naturalTextWidth();
        piece.setPosition(QPointF(slice->left, line.y()));
    }
    m_slice = std::move(slice);
    return true;
}

} // namespace tolvik
