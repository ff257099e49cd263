// TextTrim: the kit's text trimming.
//
// - trimSpacesAndTabs(): trimming of spaces and tabs only, as the search query and the
//   Markdown lines want it (QString::trimmed() also removes line breaks and every other
//   Unicode space).
// - elideMiddle(): a one-line text cut in the middle to a width, keeping its start and its
//   distinctive end (the last "-" or "." segment of a generated name, as in
//   "frontend-6c9…-wq5xz"), so names that differ only at the end stay apart.
//
//   const QString shown = elideMiddle(QFontMetricsF(font), name, cell.width());
#pragma once

#include <QFontMetricsF>
#include <QString>

namespace tolvik {

[[nodiscard]] inline QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s.at(b))) ++b;
    while (e > b && blank(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

// `s` unchanged when it fits `width`; otherwise its start, "…" and its end, together at
// most `width` wide. The end keeps the text's last segment (after the last "-" or ".")
// whole while that segment and a few leading characters fit, and the rest of the room is
// shared evenly between start and end. Only "…" when nothing else fits beside it, empty
// when not even that fits. Never cuts a surrogate pair.
[[nodiscard]] QString elideMiddle(const QFontMetricsF& metrics, const QString& s, qreal width);

} // namespace tolvik
