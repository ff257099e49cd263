// VisibleText: a text from outside the program as it is shown, with every character in it
// visible.
//
// Some characters draw nothing, draw as a blank, or change how what follows them is laid
// out, while a shell, a file system or a parser reads them as part of the text:
// - the control characters (C0, DEL and C1) but the line feed and the tab;
// - the format characters (Unicode category Cf: bidirectional embeddings, overrides,
//   isolates and marks, zero-width spaces and joiners, the soft hyphen, the byte order
//   mark, …), the line and paragraph separators, noncharacters and lone surrogates;
// - every Default_Ignorable_Code_Point of the Unicode Character Database (variation
//   selectors, Hangul fillers, the combining grapheme joiner, the Khmer inherent vowels,
//   the Mongolian variation selectors, the code points the property reserves, …);
// - every White_Space character but the space U+0020, the tab and the line feed (no-break,
//   ideographic and the other wide and narrow spaces, which a shell splits no word at);
// - U+2800 BRAILLE PATTERN BLANK, a symbol that draws an empty cell.
// Through them a command, a path or a file could show something other than what it holds:
// U+202E shows what follows backwards, U+200B shows nothing at all, "a\u3164# b" shows a
// comment where a shell reads none. visibleText() turns each of them into a marked escape
// "⟨U+202E⟩", and a tab into a marked arrow padded with spaces to the next tab stop; every
// other character, line feeds included, stays as it is. Only the shown text changes: callers
// keep the original text for whatever is written, run or copied (shownPartSource() gives
// the original of a part of the shown text).
//
// The result is laid out with layOutVisibleText() (or shown by VisibleTextLabel): left to
// right, the marks in a colour of their own. Never hand it to QPainter::drawText(QRect, …),
// which treats some characters as separators of alternative texts.
//
//   const VisibleText shown = visibleText(command);   // "echo ⟨U+202E⟩ x", one mark
//   if (shown.hiddenCount > 0) note->setText(…);
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <optional>
#include <utility>

namespace tolvik {

// Columns from one tab stop to the next in shown text.
inline constexpr int visibleTabWidth = 4;

struct VisibleText {
    // A marked piece of `text`: an escape or a tab's arrow and padding.
    struct Mark {
        qsizetype start;
        qsizetype length;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    QString text;          // what is shown
    QList<Mark> marks;     // in order, not overlapping
    int hiddenCount = 0;   // characters shown as escapes (tabs are not hidden ones)
    friend bool operator==(const VisibleText&, const VisibleText&) = default;
};

// The code point at `i` of `text` and its length in UTF-16 units; a lone surrogate is itself.
[[nodiscard]] std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i);

// Whether the code point `c` is shown as an escape (a lone surrogate is given as itself).
[[nodiscard]] bool isHiddenCharacter(char32_t c);

// The marked escape that shows the code point `c`: "⟨U+202E⟩".
[[nodiscard]] QString visibleEscape(char32_t c);

// `text` as shown. Tab stops count the shown characters since the last line feed.
[[nodiscard]] VisibleText visibleText(QStringView text);

// The part of `text` that the characters [from, to) of visibleText(text).text show: every
// character any of whose shown characters lies in that range, as written in `text`.
[[nodiscard]] QString shownPartSource(QStringView text, qsizetype from, qsizetype to);

// The number of characters of `text` that visibleText() shows as escapes.
[[nodiscard]] int hiddenCharacterCount(QStringView text);

// Whether `text` holds a character of a right-to-left script: left to the bidirectional
// algorithm, it would reorder itself and the neutral characters around it, so that
// layOutVisibleText() lays such a text out under an override.
[[nodiscard]] bool holdsRightToLeft(QStringView text);

// The look of a mark: a colour of its own, on a faint plate of it.
[[nodiscard]] QTextCharFormat visibleMarkFormat();

// Where a line of shown text that starts at `lineStart` and would end at `end` ends without
// cutting a mark of `marks` (in order) in two: `end` when it lies inside no mark, else the
// start of the mark it cuts, which then moves whole to the next line; a mark that begins the
// line stays whole on it (the mark's end), even when it is wider than the line.
[[nodiscard]] qsizetype lineEndOutsideMarks(const QList<VisibleText::Mark>& marks, qsizetype lineStart, qsizetype end);

// Lays `line` out to end at the last break at or before `end` (a position in `text`, the
// text of the line's layout; the spaces after a break hang after it, as Qt's lines keep
// them), within `width` (without one, as wide as it takes): what
// QTextLine::setNumColumns() does for a count of UTF-16 units in plain ASCII.
// setNumColumns() counts glyph clusters: a character above U+FFFF, a letter with its
// combining marks, a flag, an emoji with its modifier each count one, so a count of units
// would end the line further on.
void setLineEnd(QTextLine& line, QStringView text, qsizetype end, std::optional<qreal> width = std::nullopt);

// Lays `shown` (one paragraph: no line feed in it) out in `layout` in `font`, left to right
// in the order it is written (right-to-left letters included, under an override character
// that the layout puts before the text: positions in `layout` are then one further on),
// the marks formatted as visibleMarkFormat(). With `width` > 0 the lines wrap at it by `wrap`
// (by default after a word, inside one too long for a line; never inside a mark: see
// lineEndOutsideMarks()) and are aligned by `alignment` (left or centred); otherwise the
// text is one line. The lines are stacked from y = 0; returns their height.
qreal layOutVisibleText(QTextLayout& layout, const VisibleText& shown, const QFont& font, qreal width = -1,
                        Qt::Alignment alignment = Qt::AlignLeft,
                        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere);

} // namespace tolvik
