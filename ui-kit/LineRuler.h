// LineRuler: where each cursor position of a very long one-line block of a plain-text editor
// lies, measured in pieces, so that an edit of the line measures again only the piece it
// falls in rather than laying the whole line out.
//
// A QTextLayout lays its whole text out at once: a key typed into a line of 800,000
// characters costs tens of milliseconds however little changed. The ruler cuts the line into
// pieces of about kRulerPiece characters, each cut between two printable ASCII characters
// (where no shaping reaches across), lays each piece out alone as the slicer lays a slice out
// (LineSlice.h) and keeps its width. The x of a position is the widths of the pieces before
// it plus its x within its own piece. A measure is only taken where it gives the line as the
// block's layout lays it out: the pieces' widths must add up to the laid-out line's, to the
// fixed-point unit, or the ruler holds nothing. A line with a tab is never measured (a tab's
// stop depends on where it stands).
//
// The metrics of the line (its height, ascent, width, font) are the laid-out line's; an
// edit measures again the pieces it touches, so the ruler stays good while typed characters
// leave the metrics as they were (characters of the line's own font). The caller checks
// that; holds() checks the rest (the same block, length, font and margin). The line's width
// (the viewport's, which a line this long overflows anyway) is the one at the measure.
//
//   LineRuler ruler({kObject, handler});
//   if (ruler.measure(block)) { /* block laid out as one line */ }
//   ...  // the block changed at from: removed characters gone, added come
//   if (!ruler.update(block, from, removed, added)) ruler.forget();
//   const SlicedLine line = ruler.line();   // line.cursorToX(position), line.xToCursor(x)
#pragma once

#include "ui-kit/LineSlice.h"

#include <QTextBlock>

#include <memory>
#include <vector>

namespace tolvik {

// About the number of characters of a measured piece.
inline constexpr int kRulerPiece = 2048;
// The most characters an update measures again; a larger change lets the ruler go.
inline constexpr int kRulerRemeasure = 8 * kRulerPiece;

class LineRuler {
public:
    explicit LineRuler(SliceObjects objects);
    ~LineRuler();
    LineRuler(const LineRuler&) = delete;
    LineRuler& operator=(const LineRuler&) = delete;

    // Measures `block`, whose layout must be laid out as one line (SlicedLine::of()) in a
    // QPlainTextDocumentLayout. Returns false, holding nothing, where it cannot: a tab, a
    // composition or extra formats, or pieces that do not add up to the line as laid out.
    bool measure(const QTextBlock& block);
    // Whether the ruler holds `block` as it stands: measured, with the length it has now, in
    // the document's font and margin of the measure.
    [[nodiscard]] bool holds(const QTextBlock& block) const;
    // Whether the ruler holds a block at all.
    [[nodiscard]] bool holdsAny() const { return m_block.isValid(); }
    // The block held.
    [[nodiscard]] QTextBlock block() const { return m_block; }
    // `block`, held, changed at `from` (counted from the block's start): `removed` characters
    // went and `added` came. Measures again the pieces the change touches. Returns false where
    // it cannot (another block, a tab, metrics changed) or the pieces hold more than
    // kRulerRemeasure characters: the caller then forgets.
    bool update(const QTextBlock& block, int from, int removed, int added);
    void forget();

    // The line as measured now, for a slicer.
    [[nodiscard]] SlicedLine line() const;
    // The line's natural width, as QTextLine::naturalTextWidth() gives it.
    [[nodiscard]] qreal naturalWidth() const;
    // What QPlainTextDocumentLayout::blockBoundingRect() gives for the block laid out as it is now.
    [[nodiscard]] QRectF blockRect() const;
    // The width the block asks of the document, as the plain layout counts it.
    [[nodiscard]] qreal documentWidth() const;

private:
    struct Piece {
        int length = 0;
        qreal width = 0;
    };
    // Cuts `text` (starting at line position `at`) into pieces and measures each; false where
    // a piece cannot be laid out.
    bool measurePieces(const QTextBlock& block, const QString& text, int at, std::vector<Piece>& out) const;
    // The pieces' starts and the widths before them, after a change of the pieces.
    void sum();
    // The index of the piece holding line position `position` (its end counting as its own).
    [[nodiscard]] int pieceAt(int position) const;
    // The layout of piece `index`, laid out alone at x 0 (kept for the next asks).
    [[nodiscard]] const QTextLayout* pieceLayout(int index) const;
    [[nodiscard]] qreal xAt(int position) const;
    [[nodiscard]] int positionAt(qreal x) const;

    struct Kept;
    SliceObjects m_objects;
    QTextBlock m_block;
    SlicedLine m_line;  // the metrics of the line laid out when measured
    int m_length = 0;
    qreal m_margin = 0;
    QFont m_documentFont;
    qreal m_rectHeight = 0;  // the block's bounding rectangle's height
    quint64 m_revision = 0;
    std::vector<Piece> m_pieces;
    std::vector<int> m_starts;  // of each piece, and the line's length after the last
    std::vector<qreal> m_before;  // the widths of the pieces before each, and the whole after the last
    mutable std::unique_ptr<Kept> m_kept[2];  // the pieces last laid out
};

} // namespace tolvik
