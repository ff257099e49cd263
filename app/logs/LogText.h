// LogText: the values and pure rules behind LogTextView, the read-only surface of both log
// views: one line (optional tinted prefix, text), the update plan that decides between
// appending the new lines and rendering the whole list anew, the plain text of a list,
// the layout of a line into the cells of the monospaced log font, and the six pod tints.
//
// Cells: most characters take one cell; East Asian wide and fullwidth characters and emoji
// (also a pictographic character followed by the emoji presentation selector U+FE0F) take
// two, combining marks none (they join the character before them), and a tab reaches the
// next stop of 8 cells. A hidden character (isMarkedInCells(): zero-width, format, direction
// and blank-looking characters) is a character of its own, as many cells wide as its escape
// "⟨U+200B⟩", and is painted as that escape, marked; only the joiner U+200D between two
// pictographic characters and U+FE0F after one stay inside their emoji sequence. A line wraps
// at word boundaries: a row ends after a run of spaces or tabs where the next word would not
// fit, the spaces staying at the end of that row; a word longer than the row breaks at the
// row's edge. Characters that take no cell never start a row.
//
// The line-break rule is the same for both roads: every line at a position above 0 of the
// list is preceded by one line break, whether the line arrives in a full render or in an
// append. Appending the plan's lines to the text of the old list therefore gives exactly
// the text of the new one, also when the list starts with empty lines.
//
//   LogUpdatePlan plan = planLogUpdate(rendered, next);
//   if (plan.kind == LogUpdatePlan::Kind::append) text += LogText::plainText(next, plan.firstAppended);
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace tolvik {

// One line of a log view. Equal when prefix, text and tint are all equal (an absent prefix
// or tint equals only an absent one).
struct LogTextLine {
    std::optional<QString> prefix;  // shown before the text, followed by two spaces
    QString text;
    std::optional<QColor> tint;     // colour of the prefix; none: the log colour

    friend bool operator==(const LogTextLine&, const LogTextLine&) = default;
};

// What one update of a log view does with the list handed down.
struct LogUpdatePlan {
    enum class Kind {
        unchanged,  // same lines: nothing to draw (a following view still scrolls to the end)
        append,     // the old lines are the front of the new list: add the lines from firstAppended on
        renderAll,  // anything else (trimmed, shorter, an earlier line changed): render everything
    };
    Kind kind = Kind::unchanged;
    qsizetype firstAppended = 0;  // append: position of the first new line in the new list

    friend bool operator==(const LogUpdatePlan&, const LogUpdatePlan&) = default;
};

// Compares the old lines with the front of the new list, line by line (linear in the old
// list; lines that share their text data compare at pointer speed).
[[nodiscard]] LogUpdatePlan planLogUpdate(const QList<LogTextLine>& rendered, const QList<LogTextLine>& next);

namespace LogText {

// A line is preceded by a line break exactly when its position in the list is above 0.
[[nodiscard]] constexpr bool breakBefore(qsizetype position) noexcept { return position > 0; }

// The characters a line shows: the prefix and two spaces (when it has a prefix), then the text.
[[nodiscard]] QString displayText(const LogTextLine& line);
// The length of displayText() without building it.
[[nodiscard]] qsizetype displayLength(const LogTextLine& line) noexcept;

// The plain text of lines[from...] as rendered: a line break before each line whose
// position is above 0, then its display text. from 0 gives the whole list's text.
[[nodiscard]] QString plainText(const QList<LogTextLine>& lines, qsizetype from = 0);

// The cells a character takes drawn as itself: 0, 1 or 2 (a tab counts 1 here; see tabCells;
// a hidden character is drawn as its escape instead: see clusterAt).
[[nodiscard]] int cellWidth(char32_t c) noexcept;

inline constexpr int tabStop = 8;
// The cells a tab at `cell` of a row `columns` wide takes: to the next stop of 8, at most
// to the row's edge.
[[nodiscard]] constexpr int tabCells(int cell, int columns) noexcept {
    const int toStop = tabStop - cell % tabStop;
    return cell < columns && columns - cell < toStop ? columns - cell : toStop;
}

// One character as laid out: its first code unit and how many it spans (a surrogate pair,
// the marks that follow it, an emoji sequence joined by U+200D), and its cells (a tab: 0,
// see tabCells). A marked cluster is a hidden character (and any combining marks after it)
// shown as the escape of its first code point, one cell for each character of the escape.
struct LogCluster {
    qsizetype length = 1;
    int cells = 1;
    bool tab = false;
    bool marked = false;
};
[[nodiscard]] LogCluster clusterAt(QStringView text, qsizetype at) noexcept;

// One row of a wrapped line: the code units [from, to) of its display text.
struct LogRow {
    qsizetype from = 0;
    qsizetype to = 0;
    friend bool operator==(const LogRow&, const LogRow&) = default;
};
// The rows of `text` in rows `columns` cells wide; an empty text is one empty row.
[[nodiscard]] std::vector<LogRow> wrapRows(QStringView text, int columns);
// wrapRows(text, columns).size() without keeping the rows.
[[nodiscard]] qsizetype rowCount(QStringView text, int columns);

// The tints of pod-name prefixes; the pod at position i of a pod list takes entry i % 6.
[[nodiscard]] const std::array<QColor, 6>& podTintPalette();
[[nodiscard]] QColor podTint(qsizetype podIndex);

} // namespace LogText

} // namespace tolvik
