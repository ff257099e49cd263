// VisibleCells: text painted on a fixed-pitch grid of cells (the log view lays its lines out
// so), with every character visible.
//
// On a grid a hidden character (isHiddenCharacter()) takes the cells of its escape
// (visibleEscape(), one cell a character) and shows as that escape in the mark's look
// (visibleMarkFormat(): its own colour on a faint plate over its cells). Two hidden
// characters belong to the emoji sequence around them and are drawn with it instead: the
// joiner U+200D between two pictographic characters (the one before it may carry skin tones
// and U+FE0F) and the emoji presentation selector U+FE0F after a pictographic character.
// isMarkedInCells() tells the two apart; drawCellMark() paints a mark, drawCellText() the
// rest, and never draws a marked character as itself, whatever it is handed.
//
//   if (isMarkedInCells(text, i)) drawCellMark(p, cells, baseline, cellWidth, c);
//   else drawCellText(p, QPointF(x, baseline), text.mid(i, n));
#pragma once

#include <QPointF>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace tolvik {

// Whether `c` is an Extended_Pictographic character of the Unicode emoji data.
[[nodiscard]] bool isPictographic(char32_t c) noexcept;

// Whether the code point at `at` of `text` (a lone surrogate as itself) shows as a marked
// escape on a grid: a hidden character that is not part of an emoji sequence (see above).
[[nodiscard]] bool isMarkedInCells(QStringView text, qsizetype at);

// Paints the code point `c` as its escape in the mark's look: the plate over `cells` (a row's
// height, as many cells as the escape has characters, each `cellWidth` wide) and each
// character of the escape at its own cell on `baseline`. The painter's pen is kept.
void drawCellMark(QPainter& p, const QRectF& cells, qreal baseline, qreal cellWidth, char32_t c);

// Paints `text` from `origin` (its left end on the baseline) in the painter's font and pen.
// A text holding a marked character (isMarkedInCells()) is drawn as visibleText() shows it,
// with its marks; a grid lays such characters out as cells of their own (drawCellMark()).
void drawCellText(QPainter& p, const QPointF& origin, QStringView text);

} // namespace tolvik
