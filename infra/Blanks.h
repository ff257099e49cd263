// Blanks: the Unicode space separators and the horizontal tab, and trimming by them alone.
// Line breaks are not blanks: a text trimmed here keeps its leading and trailing newlines.
//
//   QString word = tolvik::trimBlanks(QStringLiteral("\u00A0 ls\t")); // "ls"
#pragma once

#include <QString>

namespace tolvik {

[[nodiscard]] inline bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// `text` without the blanks at both ends.
[[nodiscard]] inline QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) ++begin;
    while (end > begin && isBlank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

} // namespace tolvik
