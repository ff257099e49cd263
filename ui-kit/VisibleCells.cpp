/*
 * Decides which hidden characters a cell grid shows as escapes, and paints both those escapes and
 * ordinary runs of text. The decision looks at neighbours: a joiner or presentation selector is
 * tested by walking back over the text to a pictographic character, which is looked up in a sorted
 * range table. Text drawing runs the same test on its own input, so a run passed by mistake with a
 * marked character in it still shows the mark, at the cost of leaving the grid. Nothing is kept
 * between calls.
 */
#include "ui-kit/VisibleCells.h"

#include "ui-kit/VisibleText.h"

#include <QPainter>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <iterator>

namespace tolvik {

namespace {

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;

// Both ends are inclusive. The table of these must stay sorted and free of overlaps, because
// isPictographic() searches it by halving.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Extended_Pictographic in emoji-data.txt of Emoji 15.0, adjacent ranges merged.
constexpr CodePointRange kPictographic[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

// The emoji modifiers (skin tones), which follow the pictographic character they change.
bool isSkinTone(char32_t c) noexcept { return c >= 0x1F3FB && c <= 0x1F3FF; }

// The start of the code point that ends just before `at` (a lone surrogate as itself).
qsizetype previousCodePoint(QStringView text, qsizetype at) {
    // Needs `at` > 0; followsPictographic() checks that before each call.
    qsizetype start = at - 1;
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    return start;
}

// Whether the characters before `at` end in a pictographic character, past its skin tones
// and, when `selectorToo`, its presentation selector.
bool followsPictographic(QStringView text, qsizetype at, bool selectorToo) {
    // Steps back one code point at a time. For a joiner after U+1F469 U+1F3FD, the skin tone is
    // skipped and U+1F469 answers true; text that runs out first answers false.
    while (at > 0) {
        at = previousCodePoint(text, at);
        const char32_t before = codePointAt(text, at).first;
        if (isSkinTone(before) || (selectorToo && before == kEmojiPresentation)) continue;
        return isPictographic(before);
    }
    return false;
}

} // namespace

bool isPictographic(char32_t c) noexcept {
    // Below the first range the search would return the table's start, and std::prev() would step
    // before it.
    if (c < kPictographic[0].first) return false;
    // Finds the first range starting after `c`, so the one before it is the only candidate. U+2198
    // and U+219A both land on 2194–2199: the first is inside, the second is past its end.
    const auto* after = std::upper_bound(std::begin(kPictographic), std::end(kPictographic), c,
                                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return c <= std::prev(after)->last;
}

bool isMarkedInCells(QStringView text, qsizetype at) {
    const auto [c, units] = codePointAt(text, at);
    if (!isHiddenCharacter(c)) return false;
    // Passing false means a selector doesn't look past another one, so the second of two in a row
    // is marked.
    if (c == kEmojiPresentation) return !followsPictographic(text, at, false);
    if (c != kJoiner) return true;
    // Both neighbours are read from `text` alone: a joiner at either end of a slice is marked even
    // if the full line continues the emoji.
    const qsizetype next = at + units;
    return next >= text.size() || !isPictographic(codePointAt(text, next).first) || !followsPictographic(text, at, true);
}

void drawCellMark(QPainter& p, const QRectF& cells, qreal baseline, qreal cellWidth, char32_t c) {
    const QTextCharFormat look = visibleMarkFormat();
    p.fillRect(cells, look.background());
    const QPen pen = p.pen();
    p.setPen(look.foreground().color());
    // The escape is the program's own "⟨U+XXXX⟩". The brackets are drawn at their own cells:
    // a glyph from a fallback font cannot push the digits off the grid.
    const QString escape = visibleEscape(c);
    // With an eight-character escape `last` is 7: brackets go to cells 0 and 7, and the six
    // characters between are drawn as one run from cell 1, relying on the font's advance matching
    // `cellWidth`.
    const qsizetype last = escape.size() - 1;
    p.drawText(QPointF(cells.left(), baseline), escape.first(1));
    p.drawText(QPointF(cells.left() + cellWidth, baseline), escape.sliced(1, last - 1));
    p.drawText(QPointF(cells.left() + qreal(last) * cellWidth, baseline), escape.sliced(last));
    p.setPen(pen);
}

void drawCellText(QPainter& p, const QPointF& origin, QStringView text) {
    for (qsizetype at = 0; at < text.size();) {
        const char16_t u = text[at].unicode();
        if (u >= 0x20 && u < 0x7F) {  // printable ASCII: the common case
            ++at;
            continue;
        }
        if (isMarkedInCells(text, at)) {
            QTextLayout layout;
            layOutVisibleText(layout, visibleText(text), p.font());
            // A layout is drawn from its top, not its baseline, so the first line's ascent is
            // taken off: baseline 20 with ascent 12 draws from 8.
            if (layout.lineCount() > 0) layout.draw(&p, origin - QPointF(0, layout.lineAt(0).ascent()));
            return;
        }
        // Moves past both halves of a surrogate pair, so the low half is never tested as a lone
        // surrogate.
        at += codePointAt(text, at).second;
    }
    p.drawText(origin, text.toString());
}

} // namespace tolvik
