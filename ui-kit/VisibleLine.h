// VisibleLine: one line of shown text (visibleText()) in a painted cell, as a list row or a
// pill shows it: cut to the cell's width and painted left to right in the order written,
// with its marks.
//
// A cut text keeps a start and an end of the shown text with "…" between them (as
// QFontMetricsF::elidedText() and elideMiddle() cut), measured as it is drawn: a line with
// right-to-left letters is drawn under an override, where they join and measure otherwise
// than in the font's logical measure, and letters from a fallback font measure otherwise
// whole than in pieces, so a cut line fits its width whatever its script. A cut falls
// between two characters as shown, never inside one (a letter and its combining marks, a
// surrogate pair, a flag, an emoji sequence).
// cutVisibleText() gives the marks of what is left, a mark cut in two marked in what is left
// of it, so a hidden character near the cut still shows as marked. drawVisibleLine() lays one
// line out and paints it; views that paint the same lines many times lay them out once
// (layOutVisibleText()) and keep them.
//
//   const VisibleText reason = visibleText(issue.reason);
//   drawVisibleLine(p, cell, reason, font, Qt::AlignRight);   // cut at the end when too long
#pragma once

#include "ui-kit/VisibleText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>

class QPainter;

namespace tolvik {

// `shown` as `cut` shows it: `cut` is shown.text itself or a start of it, "…" and an end.
// A cut counts no hidden characters (hiddenCount 0): the count is the whole text's.
[[nodiscard]] VisibleText cutVisibleText(const VisibleText& shown, const QString& cut);

// The shown characters [from, to) of `shown`, with the marks in them (a mark the range cuts
// marked in what is left of it). Counts no hidden characters (hiddenCount 0).
[[nodiscard]] VisibleText visibleTextPart(const VisibleText& shown, qsizetype from, qsizetype to);

// The width of `shown` (one line) in `font` as drawVisibleLine() and layOutVisibleText() draw it.
[[nodiscard]] qreal drawnWidth(const VisibleText& shown, const QFont& font);

// `shown` whole when it fits `width` as drawn in `font`, else cut to fit with "…" where `mode`
// says (at the end by default; Qt::ElideMiddle keeps a start and an end): Qt's cut when it
// fits as drawn and keeps every character whole, else a cut of the kit's own. A mark is kept
// whole or left out whole: the "…" never stands inside an escape. Only "…" when nothing more
// fits beside it, empty when not even it fits; Qt::ElideNone leaves `shown` whole.
[[nodiscard]] VisibleText elidedVisibleText(const VisibleText& shown, const QFont& font, qreal width,
                                            Qt::TextElideMode mode = Qt::ElideRight);

// The first `characters` characters of `shown` as shown and "…" after them, a mark counted
// as one character and kept whole: the shortest start a cut at the end should keep for the
// text to still be told. `shown` itself when it has no more characters than that.
[[nodiscard]] VisibleText visibleTextStart(const VisibleText& shown, qsizetype characters);

// `shown` as the last line shown of a text that goes on past it: ending in "…", within
// `width` as drawn in `font`. A line wider than `width` is cut as elidedVisibleText() cuts it
// at its end; one that fits keeps as much of its start as fits beside the "…", cut between
// two characters as shown (never inside one, nor inside a mark).
[[nodiscard]] VisibleText visibleLineGoingOn(const VisibleText& shown, const QFont& font, qreal width);

// Paints `shown` (one line) in `font` and the painter's pen, cut as `mode` says to the width
// of `cell`, centred vertically in it and aligned left, right or centred by `alignment`.
void drawVisibleLine(QPainter& p, const QRectF& cell, const VisibleText& shown, const QFont& font, Qt::Alignment alignment,
                     Qt::TextElideMode mode = Qt::ElideRight);

} // namespace tolvik
