// LineSlice: draws what a clip shows of a very long one-line block of a plain-text editor,
// as the block's own layout would draw it, without going over the rest of the line.
//
// QTextLayout::draw() hands every glyph of a line to the paint engine, which places and
// clips each one: a line of 800,000 characters costs tens of milliseconds per paint, a caret
// blink included. drawLineSlice() lays out only the characters the clip shows (with a margin)
// in a small document of their own, each with its character format, the document's font,
// the layout's text option and the editor's object handler, placed where the whole line has
// them, and draws that with the selections and the caret cut to the slice. Glyph positions
// are the whole line's to the fixed-point unit, so the pixels are the same.
//
// It declines (returns false, drawing nothing) where the slice could look otherwise than the
// whole line: a layout of several lines, a composition or extra formats in it, a full-width
// selection, a tab in the slice (its stop depends on the line's start), or a slice whose
// line would have another ascent, descent or height than the whole line. The caller then
// draws the whole layout.
//
//   if (!drawLineSlice(painter, block, offset, selections, clip, {kObject, handler}, cursor, 1))
//       block.layout()->draw(&painter, offset, selections, clip);
#pragma once

#include <QList>
#include <QTextLayout>

class QPainter;
class QTextBlock;
class QObject;

namespace tolvik {

// A line from this many characters on is drawn a slice at a time by editors that can.
inline constexpr int kLongLineLength = 4096;

// The object characters an editor draws itself: their object type and handler (a QObject
// that implements QTextObjectInterface; not owned).
struct SliceObjects {
    int type = 0;
    QObject* handler = nullptr;
};

// Draws the part of `block`'s one line that `clip` shows, at `offset` (as
// QTextLayout::draw(painter, offset, selections, clip) would), and the caret at block
// position `cursor` (-1: none) `cursorWidth` wide. Returns false, drawing nothing, where it
// declines (see above).
[[nodiscard]] bool drawLineSlice(QPainter& painter, const QTextBlock& block, QPointF offset,
                                 const QList<QTextLayout::FormatRange>& selections, const QRectF& clip,
                                 SliceObjects objects, int cursor, int cursorWidth);

} // namespace tolvik
