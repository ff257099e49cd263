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
// Where the whole line stands comes from a SlicedLine: the block's own layout once laid out
// (SlicedLine::of()), or a LineRuler that measured it in pieces (LineRuler.h).
//
// It declines (returns false, drawing nothing) where the slice could look otherwise than the
// whole line: a layout of several lines, a composition or extra formats in it, a full-width
// selection, a tab in the slice (its stop depends on the line's start), or a slice whose
// line would have another ascent, descent or height than the whole line. The caller then
// draws the whole layout.
//
//   LineSlicer slicer({kObject, handler});                 // one per editor
//   const auto line = SlicedLine::of(block);
//   if (!line || !slicer.draw(painter, block, *line, offset, selections, clip, viewportRect, cursor, 1))
//       block.layout()->draw(&painter, offset, selections, clip);
#pragma once

#include <QFont>
#include <QList>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextBlock;
class QTextDocument;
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

// The one line of a block, as a slicer places its slices: where the line stands, its metrics
// and where each of its cursor positions lies.
struct SlicedLine {
    const void* source = nullptr;  // what measured it (a layout, a ruler)
    quint64 revision = 0;  // the source's measure of it
    QFont font;
    QTextOption option;
    bool leadingIncluded = false;
    qreal x = 0, y = 0, width = 0, naturalWidth = 0, ascent = 0, descent = 0, height = 0;
    int length = 0;  // the characters of the line
    std::function<qreal(int)> cursorToX;  // as QTextLine::cursorToX(), in the layout's coordinates
    std::function<int(qreal)> xToCursor;  // as QTextLine::xToCursor()

    // The line of `block`'s own layout, when it is laid out as one line with no composition
    // or extra formats in it.
    [[nodiscard]] static std::optional<SlicedLine> of(const QTextBlock& block);
    // Whether both stand for the same line, placed and shaped alike.
    [[nodiscard]] bool sameAs(const SlicedLine& other) const;
};

// The characters [from, to) of `block` (counted from its start) as the document holds them.
[[nodiscard]] QString blockCharacters(const QTextBlock& block, int from, int to);

// Lays the characters [from, to) of `block` out alone, with their formats and `objects`, as one
// line shaped like `like` (its font, text option and leading) at x 0, in `document`, a new
// document the caller owns. Returns the laid-out layout, or nothing where the characters hold
// a tab (whose stop depends on where the line starts). `characters`, where given, are those
// characters, read already.
[[nodiscard]] QTextLayout* layOutPart(QTextDocument& document, const QTextBlock& block, int from, int to,
                                      const SlicedLine& like, SliceObjects objects,
                                      std::optional<QStringView> characters = std::nullopt);

class LineSlicer {
public:
    explicit LineSlicer(SliceObjects objects);
    ~LineSlicer();
    LineSlicer(const LineSlicer&) = delete;  // holds a document of its own
    LineSlicer& operator=(const LineSlicer&) = delete;

    // Draws the part of `block`'s one line `line` that `clip` shows, at `offset` (as
    // QTextLayout::draw(painter, offset, selections, clip) would), and the caret at block
    // position `cursor` (-1: none) `cursorWidth` wide. A slice laid out anew reaches over
    // `reach` (the viewport), so that later paints inside it (a caret blink) draw from it as
    // it is. Returns false, drawing nothing, where it declines (see above).
    [[nodiscard]] bool draw(QPainter& painter, const QTextBlock& block, const SlicedLine& line, QPointF offset,
                            const QList<QTextLayout::FormatRange>& selections, const QRectF& clip, const QRectF& reach,
                            int cursor, int cursorWidth);
    // The x (in the layout's coordinates) at which draw() puts the caret at block position
    // `cursor` of `line`, when the slice kept is still good for that line and holds the
    // position; otherwise nothing.
    [[nodiscard]] std::optional<qreal> cursorX(const SlicedLine& line, int cursor) const;
    // The text changed: the slice kept is stale.
    void forget();

private:
    // Lays the characters between layout x `left` and `right` out as the slice kept.
    bool layOut(const QTextBlock& block, const SlicedLine& line, qreal left, qreal right);

    struct Slice;
    SliceObjects m_objects;
    std::unique_ptr<Slice> m_slice;  // the slice last laid out, if still good
};

} // namespace tolvik
