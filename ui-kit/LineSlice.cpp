#include "ui-kit/LineSlice.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// Whether two line metrics are the same (they come from the same fixed-point values).
bool same(qreal a, qreal b) { return std::abs(a - b) < 1.0 / 128; }

// The layout of a document that only holds characters for a part to lay out: the part lays
// its one block out itself, so the document lays nothing out as characters go in. It sizes
// and draws the object characters through the handlers registered with it.
class PartLayout final : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

} // namespace

std::optional<SlicedLine> SlicedLine::of(const QTextBlock& block) {
    QTextLayout* whole = block.layout();
    if (!whole || whole->lineCount() != 1 || !whole->preeditAreaText().isEmpty() || !whole->formats().isEmpty()) {
        return std::nullopt;
    }
    const QTextLine line = whole->lineAt(0);
    SlicedLine out;
    out.source = whole;
    out.font = whole->font();
    out.option = whole->textOption();
    out.leadingIncluded = line.leadingIncluded();
    out.x = line.x();
    out.y = line.y();
    out.width = line.width();
    out.naturalWidth = line.naturalTextWidth();
    out.ascent = line.ascent();
    out.descent = line.descent();
    out.height = line.height();
    out.length = line.textLength();
    out.cursorToX = [line](int position) { return line.cursorToX(position); };
    out.xToCursor = [line](qreal x) { return line.xToCursor(x); };
    return out;
}

bool SlicedLine::sameAs(const SlicedLine& o) const {
    return source == o.source && revision == o.revision && font == o.font && leadingIncluded == o.leadingIncluded &&
           x == o.x && y == o.y && width == o.width && naturalWidth == o.naturalWidth && ascent == o.ascent &&
           descent == o.descent && height == o.height && length == o.length;
}

QString blockCharacters(const QTextBlock& block, int from, int to) {
    // Read fragment by fragment: a cursor placed in the block would have the block laid out.
    QString out;
    out.reserve(std::max(0, to - from));
    const int start = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int a = std::max(from, fragment.position() - start);
        const int z = std::min(to, fragment.position() - start + fragment.length());
        if (fragment.position() - start >= to) break;
        if (z <= a) continue;
        if (8 * (z - a) < fragment.length()) {
            // A little of a long fragment: read where it lies rather than copy the fragment.
            const QTextDocument* document = block.document();
            for (int i = a; i < z; ++i) out += document->characterAt(start + i);
        } else {
            out += QStringView(fragment.text()).mid(a - (fragment.position() - start), z - a);
        }
    }
    return out;
}

QTextLayout* layOutPart(QTextDocument& document, const QTextBlock& block, int from, int to, const SlicedLine& like,
                        SliceObjects objects, std::optional<QStringView> characters) {
    const QTextDocument* source = block.document();
    const QString text = characters ? characters->toString() : blockCharacters(block, from, to);
    if (text.size() != to - from || text.contains(u'\t')) return nullptr;

    // The characters with their formats, in a document of their own.
    document.setUndoRedoEnabled(false);
    document.setDocumentLayout(new PartLayout(&document));
    document.setDefaultFont(source->defaultFont());
    if (objects.handler) document.documentLayout()->registerHandler(objects.type, objects.handler);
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
    part->setFont(like.font);
    part->setTextOption(like.option);
    part->beginLayout();
    QTextLine piece = part->createLine();
    piece.setLeadingIncluded(like.leadingIncluded);
    piece.setLineWidth(like.width);
    part->endLayout();
    return part;
}

struct LineSlicer::Slice {
    SlicedLine line;
    int from = 0;  // the slice's characters [from, to) of the block
    int to = 0;
    qreal left = 0;  // where they stand, in the layout's coordinates
    qreal right = 0;
    QTextDocument document;
};

LineSlicer::LineSlicer(SliceObjects objects) : m_objects(objects) {}

LineSlicer::~LineSlicer() = default;

void LineSlicer::forget() { m_slice.reset(); }

bool LineSlicer::draw(QPainter& painter, const QTextBlock& block, const SlicedLine& line, QPointF offset,
                      const QList<QTextLayout::FormatRange>& selections, const QRectF& clip, const QRectF& reach,
                      int cursor, int cursorWidth) {
    for (const QTextLayout::FormatRange& selection : selections) {
        if (selection.format.boolProperty(QTextFormat::FullWidthSelection)) return false;
    }
    const int length = line.length;
    // Room on both sides for what a glyph draws beyond its advance.
    const qreal room = 2 * line.height;
    const qreal left = clip.left() - offset.x() - room;
    const qreal right = clip.right() - offset.x() + room;
    const bool kept = m_slice && m_slice->line.sameAs(line) && (m_slice->left <= left || m_slice->from == 0) &&
                      (m_slice->right >= right || m_slice->to == length);
    if (!kept && !layOut(block, line, std::min(left, reach.left() - offset.x() - room),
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

std::optional<qreal> LineSlicer::cursorX(const SlicedLine& line, int cursor) const {
    if (!m_slice || !m_slice->line.sameAs(line) || cursor < m_slice->from || cursor > m_slice->to ||
        m_slice->to <= m_slice->from) {
        return std::nullopt;
    }
    return m_slice->document.firstBlock().layout()->lineAt(0).cursorToX(cursor - m_slice->from);
}

bool LineSlicer::layOut(const QTextBlock& block, const SlicedLine& line, qreal left, qreal right) {
    m_slice.reset();
    const int length = line.length;
    // Both ends on a cursor position, so that no character is cut.
    const int from = std::clamp(line.xToCursor(left), 0, length);
    const int to = std::clamp(line.xToCursor(right), from, length);

    auto slice = std::make_unique<Slice>();
    slice->line = line;
    slice->from = from;
    slice->to = to;
    if (to > from) {
        QTextLayout* part = layOutPart(slice->document, block, from, to, line, m_objects);
        if (!part) return false;
        QTextLine piece = part->lineAt(0);
        if (part->lineCount() != 1 || piece.textLength() != to - from || !same(piece.ascent(), line.ascent) ||
            !same(piece.descent(), line.descent) || !same(piece.height(), line.height)) {
            return false;
        }
        slice->left = line.cursorToX(from);
        slice->right = slice->left + piece.naturalTextWidth();
        piece.setPosition(QPointF(slice->left, line.y));
    }
    m_slice = std::move(slice);
    return true;
}

} // namespace tolvik
