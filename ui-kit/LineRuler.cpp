#include "ui-kit/LineRuler.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

// Whether two widths are the same (sums of the same fixed-point advances).
bool same(qreal a, qreal b) { return std::abs(a - b) < 1.0 / 128; }

// A line width of QTextLine::width() this large stands for "no width" (the layout's largest).
constexpr qreal kUnbounded = 1 << 24;

bool printableAscii(QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }

} // namespace

struct LineRuler::Kept {
    int index = -1;
    quint64 revision = 0;
    QTextDocument document;
    QTextLayout* layout = nullptr;
};

LineRuler::LineRuler(SliceObjects objects) : m_objects(objects) {}

LineRuler::~LineRuler() = default;

void LineRuler::forget() {
    m_block = QTextBlock();
    m_pieces.clear();
    m_starts.clear();
    m_before.clear();
    m_kept[0].reset();
    m_kept[1].reset();
    ++m_revision;
}

bool LineRuler::measure(const QTextBlock& block) {
    forget();
    const std::optional<SlicedLine> laid = SlicedLine::of(block);
    const QTextDocument* document = block.document();
    if (!laid || !document) return false;
    const QString text = block.text();
    if (text.contains(u'\t') || laid->length != text.size()) return false;
    m_line = *laid;
    m_line.source = this;
    m_length = int(text.size());
    m_margin = document->documentMargin();
    m_documentFont = document->defaultFont();
    m_block = block;
    if (!measurePieces(block, text, 0, m_pieces)) {
        forget();
        return false;
    }
    sum();
    const QRectF rect = document->documentLayout()->blockBoundingRect(block);
    m_rectHeight = rect.height();
    // The pieces give the line as laid out, or the ruler holds nothing.
    if (!same(m_before.back(), laid->cursorToX(m_length) - laid->x) || !same(naturalWidth(), laid->naturalWidth) ||
        !same(blockRect().width(), rect.width()) || rect.topLeft() != QPointF()) {
        forget();
        return false;
    }
    m_line.revision = ++m_revision;
    return true;
}

bool LineRuler::holds(const QTextBlock& block) const {
    if (!m_block.isValid() || !(block == m_block) || block.length() - 1 != m_length) return false;
    const QTextDocument* document = block.document();
    return document->documentMargin() == m_margin && document->defaultFont() == m_documentFont;
}

bool LineRuler::update(const QTextBlock& block, int from, int removed, int added) {
    if (!m_block.isValid() || !(block == m_block) || m_pieces.empty() || m_length - removed + added != block.length() - 1 ||
        from < 0 || from + removed > m_length) {
        return false;
    }
    const QTextDocument* document = block.document();
    if (document->documentMargin() != m_margin || document->defaultFont() != m_documentFont) {
        return false;
    }
    // The pieces the change touches, and a neighbour whose cut the change reaches.
    int first = pieceAt(from);
    int last = pieceAt(from + removed);
    if (first > 0 && from == m_starts[first]) --first;
    if (last + 1 < int(m_pieces.size()) && from + removed == m_starts[last + 1]) ++last;
    const int start = m_starts[first];
    const int end = m_starts[last + 1] - removed + added;
    // A change over much of the line (a paste, a composition or new formats marking the whole
    // block): measured anew when next typed into, rather than now beside its layout.
    if (end - start > kRulerRemeasure) return false;
    const QString text = blockCharacters(block, start, end);
    if (text.size() != end - start || text.contains(u'\t')) return false;
    std::vector<Piece> pieces;
    m_length = block.length() - 1;
    if (!measurePieces(block, text, start, pieces)) return false;
    if (pieces.empty() && int(m_pieces.size()) == last - first + 1) return false;  // the line emptied
    m_pieces.erase(m_pieces.begin() + first, m_pieces.begin() + last + 1);
    m_pieces.insert(m_pieces.begin() + first, pieces.begin(), pieces.end());
    sum();
    m_line.length = m_length;
    m_line.naturalWidth = naturalWidth();
    m_line.revision = ++m_revision;
    return true;
}

bool LineRuler::measurePieces(const QTextBlock& block, const QString& text, int at, std::vector<Piece>& out) const {
    int start = 0;
    const int size = int(text.size());
    while (start < size) {
        // A cut between two printable ASCII characters from kRulerPiece on, or the end.
        int end = std::min(size, start + kRulerPiece);
        while (end < size && !(printableAscii(text[end - 1]) && printableAscii(text[end]))) ++end;
        QTextDocument document;
        const QTextLayout* layout =
            layOutPart(document, block, at + start, at + end, m_line, m_objects, QStringView(text).mid(start, end - start));
        if (!layout || layout->lineCount() != 1 || layout->lineAt(0).textLength() != end - start) return false;
        out.push_back({end - start, layout->lineAt(0).cursorToX(end - start)});
        start = end;
    }
    return true;
}

void LineRuler::sum() {
    m_starts.assign(1, 0);
    m_before.assign(1, 0);
    for (const Piece& piece : m_pieces) {
        m_starts.push_back(m_starts.back() + piece.length);
        m_before.push_back(m_before.back() + piece.width);
    }
    m_kept[0].reset();
    m_kept[1].reset();
}

int LineRuler::pieceAt(int position) const {
    if (m_pieces.empty()) return 0;
    // The last piece whose start is at or before the position.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end() - 1, position);
    return std::clamp(int(it - m_starts.begin()) - 1, 0, int(m_pieces.size()) - 1);
}

const QTextLayout* LineRuler::pieceLayout(int index) const {
    for (auto& kept : m_kept) {
        if (kept && kept->index == index && kept->revision == m_revision) return kept->layout;
    }
    std::swap(m_kept[0], m_kept[1]);
    m_kept[0] = std::make_unique<Kept>();
    m_kept[0]->index = index;
    m_kept[0]->revision = m_revision;
    m_kept[0]->layout = layOutPart(m_kept[0]->document, m_block, m_starts[index], m_starts[index + 1], m_line, m_objects);
    return m_kept[0]->layout;
}

qreal LineRuler::xAt(int position) const {
    position = std::clamp(position, 0, m_length);
    if (m_pieces.empty()) return m_line.x;
    const int index = pieceAt(position);
    const QTextLayout* layout = pieceLayout(index);
    const qreal within = layout ? layout->lineAt(0).cursorToX(position - m_starts[index]) : 0;
    return m_line.x + m_before[index] + within;
}

int LineRuler::positionAt(qreal x) const {
    const qreal along = x - m_line.x;
    if (m_pieces.empty() || along <= 0) return 0;
    if (along >= m_before.back()) return m_length;
    // The piece the x falls in.
    const auto it = std::upper_bound(m_before.begin(), m_before.end() - 1, along);
    const int index = std::clamp(int(it - m_before.begin()) - 1, 0, int(m_pieces.size()) - 1);
    const QTextLayout* layout = pieceLayout(index);
    const int within = layout ? layout->lineAt(0).xToCursor(along - m_before[index]) : 0;
    return m_starts[index] + within;
}

SlicedLine LineRuler::line() const {
    SlicedLine out = m_line;
    out.cursorToX = [this](int position) { return xAt(position); };
    out.xToCursor = [this](qreal x) { return positionAt(x); };
    return out;
}

qreal LineRuler::naturalWidth() const { return m_before.empty() ? 0 : m_before.back(); }

QRectF LineRuler::blockRect() const {
    // The plain layout's rectangle: the line from the left margin as wide as its line width or
    // its text, whichever is wider, and the right margin.
    const qreal text = naturalWidth();
    const qreal line = m_line.width < kUnbounded ? std::max(m_line.width, text) : text;
    return {0, 0, m_line.x + line + m_margin, m_rectHeight};
}

qreal LineRuler::documentWidth() const { return naturalWidth() + 2 * m_margin; }

} // namespace tolvik
