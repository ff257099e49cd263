// LineSlice: draws what a clip shows of a very long one-line block of a plain-text editor,
// as the block's own layout would draw it, without going over the rest of the line.
//
// QTextLayout::draw() hands every glyph of a line to the paint engine, which places and
// clips each one: a line of 800,000 characters costs tens of milliseconds per paint, a caret
// blink included. LineSlicer lays out only the characters the clip shows (with a margin)
// in a small document of their own, each with its character format, the document's font,
// the layout's text option and the editor's object handler, placed where the whole line has
// them, and draws that with the selections and the caret cut to the slice. Glyph positions
// are the whole line's to the fixed-point unit, so the pixels are the same. The slice is kept
// for the next paint while the text and the line's layout stay as they were and the paint
// falls inside it, so a caret blink costs what it costs in a short line.
//
// It declines (returns false, drawing nothing) where the slice could look otherwise than the
// whole line: a layout of several lines, a composition or extra formats in it, a full-width
// selection, a tab in the slice (its stop depends on the line's start), or a slice whose
// line would have another ascent, descent or height than the whole line. The caller then
// draws the whole layout.
//
//   LineSlicer slicer({kObject, handler});                 // one per editor
//   if (!slicer.draw(painter, block, offset, selections, clip, viewportRect, cursor, 1))
//       block.layout()->draw(&painter, offset, selections, clip);
#pragma once

#include <QList>
#include <QTextLayout>

#include <memory>
#include <optional>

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

class LineSlicer {
public:
    explicit LineSlicer(SliceObjects objects);
    ~LineSlicer();
    LineSlicer(const LineSlicer&) = delete;  // holds a document of its own
    LineSlicer& operator=(const LineSlicer&) = delete;

    // Draws the part of `block`'s one line that `clip` shows, at `offset` (as
    // QTextLayout::draw(painter, offset, selections, clip) would), and the caret at block
    // position `cursor` (-1: none) `cursorWidth` wide. A slice laid out anew reaches over
    // `reach` (the viewport), so that later paints inside it (a caret blink) draw from it as
    // it is. Returns false, drawing nothing, where it declines (see above).
    [[nodiscard]] bool draw(QPainter& painter, const QTextBlock& block, QPointF offset,
                            const QList<QTextLayout::FormatRange>& selections, const QRectF& clip, const QRectF& reach,
                            int cursor, int cursorWidth);
    // The x (in the layout's coordinates) at which draw() puts the caret at block position
    // `cursor` of `block`'s one line, when the slice kept is still good for that line and
    // holds the position; otherwise nothing.
    [[nodiscard]] std::optional<qreal> cursorX(const QTextBlock& block, int cursor) const;
    // The text changed: the slice kept is stale.
    void forget();

private:
    // Lays the characters between layout x `left` and `right` out as the slice kept.
    bool layOut(const QTextBlock& block, qreal left, qreal right);

    struct Slice;
    SliceObjects m_objects;
    std::unique_ptr<Slice> m_slice;  // the slice last laid out, if still good
};

} // namespace tolvik
