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

} // namespace

bool drawLineSlice(QPainter& painter, const QTextBlock& block, QPointF offset,
                   const QList<QTextLayout::FormatRange>& selections, const QRectF& clip, SliceObjects objects,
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
    // The characters the clip shows, and room on both sides for what a glyph draws beyond
    // its advance; both ends on a cursor position, so no character is cut.
    const qreal room = 2 * line.height();
    int from = line.xToCursor(clip.left() - offset.x() - room);
    int to = line.xToCursor(clip.right() - offset.x() + room);
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    if (to <= from) return true;  // nothing of the line in the clip

    const QTextDocument* source = block.document();
    QTextCursor range(const_cast<QTextDocument*>(source));
    range.setPosition(block.position() + from);
    range.setPosition(block.position() + to, QTextCursor::KeepAnchor);
    const QString text = range.selectedText();
    if (text.size() != to - from || text.contains(u'\t')) return false;

    // The slice's characters with their formats, in a document of its own.
    QTextDocument slice;
    slice.setUndoRedoEnabled(false);
    slice.setDocumentLayout(new QPlainTextDocumentLayout(&slice));
    slice.setDefaultFont(source->defaultFont());
    if (objects.handler) slice.documentLayout()->registerHandler(objects.type, objects.handler);
    QTextCursor in(&slice);
    in.setBlockFormat(block.blockFormat());
    in.setBlockCharFormat(block.charFormat());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        const int a = std::max(start, from);
        const int z = std::min(start + fragment.length(), to);
        if (start >= to) break;
        if (z > a) in.insertText(text.mid(a - from, z - a), fragment.charFormat());
    }
    QTextLayout* part = slice.firstBlock().layout();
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
    piece.setPosition(QPointF(line.cursorToX(from), line.y()));

    // The selections cut to the slice; one that goes on past the line's end keeps its end
    // where the slice ends with the line.
    QList<QTextLayout::FormatRange> cut;
    for (const QTextLayout::FormatRange& selection : selections) {
        const int start = std::max(selection.start, from);
        const int end = to == length ? selection.start + selection.length : std::min(selection.start + selection.length, to);
        if (end > start) cut.append({start - from, end - start, selection.format});
    }
    part->draw(&painter, offset, cut, clip);
    if (cursor >= from && cursor <= to) part->drawCursor(&painter, offset, cursor - from, cursorWidth);
    return true;
}

} // namespace tolvik
