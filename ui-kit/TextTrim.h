// TextTrim: the kit's text trimming.
//
// - trimSpacesAndTabs(): trimming of spaces and tabs only, as the search query and the
//   Markdown lines want it (QString::trimmed() also removes line breaks and every other
//   Unicode space).
// - elideMiddle(): a one-line text cut in the middle to a width, keeping its start and its
//   distinctive end (the last "-" or "." segment of a generated name, as in
//   "frontend-6c9…-wq5xz"), so names that differ only at the end stay apart.
//
// - lineEndAtBreak(): where a wrapped line ends when it should end at a break the caller
//   allows (after a hyphen, a dot, a space…) rather than wherever it is full.
// - CharacterEdges: where a cut may fall in a text: between two characters as shown, never
//   inside one (a letter with its combining marks, a surrogate pair, a flag, an emoji
//   sequence).
//
//   const QString shown = elideMiddle(QFontMetricsF(font), name, cell.width());
#pragma once

#include <QFontMetricsF>
#include <QList>
#include <QString>

namespace tolvik {

[[nodiscard]] inline QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s.at(b))) ++b;
    while (e > b && blank(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

// The end of a line of `text` that starts at `from` and can hold the characters up to
// `fitEnd` (exclusive): just after the last character in [from, fitEnd) after which
// `mayBreakAfter(text, i)` allows a break, when that leaves the rest of the text to a next
// line; `fitEnd` when there is none (the line is cut where it is full) or when the whole
// rest fits. Never ends between the halves of a surrogate pair.
template <class MayBreakAfter>
[[nodiscard]] qsizetype lineEndAtBreak(QStringView text, qsizetype from, qsizetype fitEnd, MayBreakAfter mayBreakAfter) {
    if (fitEnd >= text.size()) return text.size();
    for (qsizetype end = fitEnd; end > from; --end) {
        if (mayBreakAfter(text, end - 1) && !text.at(end - 1).isHighSurrogate()) return end;
    }
    return fitEnd;
}

// The places of a text between two characters as shown (grapheme clusters), from 0 to its
// size. A text of Latin letters without combining marks has one between every two units.
class CharacterEdges {
public:
    explicit CharacterEdges(const QString& text);
    [[nodiscard]] bool isEdge(qsizetype at) const;
    // The last place at or before `at` (0 at least), the first at or after it (the size at most).
    [[nodiscard]] qsizetype atOrBefore(qsizetype at) const;
    [[nodiscard]] qsizetype atOrAfter(qsizetype at) const;

private:
    qsizetype m_size;
    QList<qsizetype> m_edges; // in order; empty when every place is one
};

// `s` unchanged when it fits `width`; otherwise its start, "…" and its end, together at
// most `width` wide. The end keeps the text's last segment (after the last "-" or ".")
// whole while that segment and a few leading characters fit, and the rest of the room is
// shared evenly between start and end. Only "…" when nothing else fits beside it, empty
// when not even that fits. Never cuts a character as shown (CharacterEdges).
[[nodiscard]] QString elideMiddle(const QFontMetricsF& metrics, const QString& s, qreal width);

} // namespace tolvik
