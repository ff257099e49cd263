#include "ui-kit/VisibleText.h"

#include "ui-kit/KitStyle.h"

#include <QTextBoundaryFinder>
#include <QTextCharFormat>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tolvik {

namespace {

constexpr char16_t kArrow = u'\u2192';


// Whether `text` shows as it is.
bool needsNoMarks(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Printable ASCII and the line feed are the common case; everything else is looked at.
        if ((u >= 0x20 && u < 0x7F) || u == u'\n') continue;
        return false;
    }
    return true;
}

// The code points of the Unicode Character Database's Default_Ignorable_Code_Point property
// in Unicode 15.0.0: the ranges of DerivedCoreProperties.txt, in order, adjacent ranges
// merged into one (the file lists them by general category). Assigned and reserved code
// points alike: a reserved one may be assigned later, and a program that knows it then
// draws nothing for it.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr CodePointRange kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t c) {
    if (c < kDefaultIgnorable[0].first) return false;
    const auto* after = std::upper_bound(std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable), c,
                                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return c <= std::prev(after)->last;
}

// Format characters (category Cf) that Qt's own tables do not know: Qt 6.4's are those of
// Unicode 14, where these code points are unassigned. Unicode 15.0 adds the Egyptian
// hieroglyph format controls U+13439..U+1343F beside U+13430..U+13438; 15.0 and 15.1 add no
// other Cf, Default_Ignorable_Code_Point or White_Space character (checked against the 15.0
// DerivedGeneralCategory.txt and DerivedCoreProperties.txt, and the 15.1 additions).
constexpr CodePointRange kFormatBeyondQt[] = {{0x13439, 0x1343F}};

bool isFormatBeyondQt(char32_t c) {
    return std::any_of(std::begin(kFormatBeyondQt), std::end(kFormatBeyondQt),
                       [c](const CodePointRange& range) { return c >= range.first && c <= range.last; });
}

// BRAILLE PATTERN BLANK: a symbol that draws an empty cell.
constexpr char32_t kBrailleBlank = 0x2800;

// How a code point shows.
enum class Shown : std::uint8_t { asItIs, lineFeed, tab, escape };

// The length of visibleEscape(c): "⟨U+", four hex digits or more, "⟩".
qsizetype escapeLength(char32_t c) {
    qsizetype digits = 4;
    for (char32_t rest = c >> 16; rest != 0; rest >>= 4) ++digits;
    return 4 + digits;
}

// Walks `text` as visibleText() shows it: `step(i, units, c, how, width)` for the code
// point `c` at `i` (`units` long), shown as `how` in `width` shown characters. Tab stops
// count the shown characters since the last line feed.
template <typename Step>
void walkShown(QStringView text, Step&& step) {
    qsizetype column = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (c == U'\n') {
            step(i, units, c, Shown::lineFeed, qsizetype(1));
            column = 0;
        } else if (c == U'\t') {
            const qsizetype width = visibleTabWidth - column % visibleTabWidth;
            step(i, units, c, Shown::tab, width);
            column += width;
        } else if (isHiddenCharacter(c)) {
            const qsizetype width = escapeLength(c);
            step(i, units, c, Shown::escape, width);
            column += width;
        } else {
            step(i, units, c, Shown::asItIs, units);
            ++column;
        }
        i += units;
    }
}

// Whether `text` holds a character of a right-to-left script: laid out by the bidirectional
// algorithm, such a character would reorder itself and the neutral characters around it.
// Qt's direction table is the one its layout reorders by; in Qt 6.4 it gives R, AL or AN to
// every code point Unicode 15.1 gives one of them, the unassigned code points of the
// right-to-left blocks included (by their default class).
bool turnsAnyRun(QStringView text) {
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (c >= 0x590) {
            const QChar::Direction d = QChar::direction(c);
            if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN) return true;
        }
        i += units;
    }
    return false;
}

// LEFT-TO-RIGHT OVERRIDE: the layout's own, never taken from the shown text (visibleText()
// turns every such character there into an escape).
constexpr char16_t kLeftToRightOverride = u'\u202D';

} // namespace

std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        return {QChar::surrogateToUcs4(unit, text[i + 1].unicode()), 2};
    }
    return {unit, 1};
}

QString visibleEscape(char32_t c) {
    return QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

bool isHiddenCharacter(char32_t c) {
    if (c == U'\n' || c == U'\t') return false;
    if (c > 0x10FFFF) return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    case QChar::Separator_Space:
        // With the controls and the separators above, the spaces make up White_Space:
        // the space itself is the one a shell splits words at.
        return c != U' ';
    default:
        return QChar::isNonCharacter(c) || isDefaultIgnorable(c) || isFormatBeyondQt(c) || c == kBrailleBlank;
    }
}

VisibleText visibleText(QStringView text) {
    VisibleText out;
    if (needsNoMarks(text)) {
        out.text = text.toString();
        return out;
    }
    out.text.reserve(text.size() + 16);
    walkShown(text, [&](qsizetype i, qsizetype units, char32_t c, Shown how, qsizetype width) {
        switch (how) {
        case Shown::lineFeed:
            out.text += QLatin1Char('\n');
            break;
        case Shown::tab:
            out.marks.append({out.text.size(), width});
            out.text += QChar(kArrow);
            out.text += QString(width - 1, QLatin1Char(' '));
            break;
        case Shown::escape:
            out.marks.append({out.text.size(), width});
            out.text += visibleEscape(c);
            ++out.hiddenCount;
            break;
        case Shown::asItIs:
            out.text += text.mid(i, units);
            break;
        }
    });
    return out;
}

QString shownPartSource(QStringView text, qsizetype from, qsizetype to) {
    from = std::max<qsizetype>(from, 0);
    if (to <= from) return {};
    if (needsNoMarks(text)) return text.mid(std::min(from, text.size()), to - from).toString();
    QString out;
    qsizetype shownAt = 0;
    walkShown(text, [&](qsizetype i, qsizetype units, char32_t, Shown, qsizetype width) {
        if (shownAt < to && shownAt + width > from) out += text.mid(i, units);
        shownAt += width;
    });
    return out;
}

bool holdsRightToLeft(QStringView text) { return turnsAnyRun(text); }

int hiddenCharacterCount(QStringView text) {
    if (needsNoMarks(text)) return 0;
    int count = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (isHiddenCharacter(c)) ++count;
        i += units;
    }
    return count;
}

QTextCharFormat visibleMarkFormat() {
    const QColor mark = systemColor(SystemColor::yellow);
    QColor plate = mark;
    plate.setAlphaF(0.16f);
    QTextCharFormat format;
    format.setForeground(mark);
    format.setBackground(plate);
    return format;
}

qsizetype lineEndOutsideMarks(const QList<VisibleText::Mark>& marks, qsizetype lineStart, qsizetype end) {
    // The first mark that ends after `end`: the only one that can hold it inside.
    const auto mark = std::upper_bound(marks.begin(), marks.end(), end,
                                       [](qsizetype at, const VisibleText::Mark& m) { return at < m.start + m.length; });
    if (mark == marks.end() || mark->start >= end) return end;
    return mark->start > lineStart ? mark->start : mark->start + mark->length;
}

void setLineEnd(QTextLine& line, QStringView text, qsizetype end, std::optional<qreal> width) {
    const qsizetype start = line.textStart();
    const auto endWith = [&](int columns) {
        // A width of many millions overflows Qt's fixed-point width: no width is unbounded.
        if (width) {
            line.setNumColumns(columns, *width);
        } else {
            line.setNumColumns(columns);
        }
        // Spaces after the last column join the line; past `end` they hang after it.
        qsizetype lineEnd = line.textStart() + line.textLength();
        while (lineEnd > end && text.at(lineEnd - 1).isSpace()) --lineEnd;
        return lineEnd;
    };
    // A cluster holds one code point or more: one column a code point reaches `end` at least,
    // as far as the breaks allow; a line that still ends there or before ends at the last
    // break at or before `end`.
    int points = 0;
    for (qsizetype i = start; i < end; i += codePointAt(text, i).second) ++points;
    if (endWith(points) <= end) return;
    // Fewer clusters than code points. A cluster is most often a character as shown.
    int characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data() + start, end - start);
    while (finder.toNextBoundary() != -1) ++characters;
    if (characters < points && endWith(characters) == end) return;
    // Else the greatest count that ends the line at `end` or before: the line's end grows
    // with the count.
    int fits = 1, over = points;
    while (over - fits > 1) {
        const int middle = fits + (over - fits) / 2;
        (endWith(middle) <= end ? fits : over) = middle;
    }
    endWith(fits);
}

qreal layOutVisibleText(QTextLayout& layout, const VisibleText& shown, const QFont& font, qreal width,
                        Qt::Alignment alignment, QTextOption::WrapMode wrap) {
    layout.clearLayout();
    // Every character shows in the order it is written, the first on the left: text with
    // right-to-left letters is laid out under an override, so that no run of it, and no
    // neutral character next to it, is shown reversed.
    const int shift = turnsAnyRun(shown.text) ? 1 : 0;
    layout.setText(shift ? QString(QChar(kLeftToRightOverride)) + shown.text : shown.text);
    layout.setFont(font);
    QTextOption option(width > 0 && (alignment & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft);
    // The shown text reads left to right whatever its first strong character is.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(width > 0 ? wrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (!shown.marks.isEmpty()) {
        const QTextCharFormat format = visibleMarkFormat();
        formats.reserve(shown.marks.size());
        for (const VisibleText::Mark& mark : shown.marks) formats.append({int(mark.start) + shift, int(mark.length), format});
    }
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const qreal lineWidth = width > 0 ? width : 1e6;
        line.setLineWidth(lineWidth);
        if (width > 0 && !shown.marks.isEmpty()) {
            // Qt wraps a word too long for the line anywhere, a mark's inside included.
            const qsizetype start = std::max<qsizetype>(line.textStart() - shift, 0);
            const qsizetype end = line.textStart() + line.textLength() - shift;
            const qsizetype kept = lineEndOutsideMarks(shown.marks, start, end);
            if (kept < end) {
                setLineEnd(line, layout.text(), kept + shift, lineWidth);
            } else if (kept > end) {
                // A mark wider than the line, on a line of its own: laid out unbounded first,
                // as a line of the given width lays out no more than fits.
                setLineEnd(line, layout.text(), kept + shift);
                setLineEnd(line, layout.text(), kept + shift, std::max(lineWidth, line.naturalTextWidth()));
            }
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace tolvik
