// TextTrim: trimming of spaces and tabs only, as the search query and the Markdown lines
// want it (QString::trimmed() also removes line breaks and every other Unicode space).
#pragma once

#include <QString>

namespace tolvik {

[[nodiscard]] inline QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s.at(b))) ++b;
    while (e > b && blank(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

} // namespace tolvik
