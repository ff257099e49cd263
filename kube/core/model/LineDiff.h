// LineDiff: the line changes that turn one text into another, for the YAML editor's diff.
//
// The result is exactly that of the longest-common-subsequence table walked from the top:
// equal lines are kept, and where removing and adding are equally good the removal comes
// first, so a changed line shows as its old form removed, then its new form added.
// Lines are split at line feeds that do not follow a carriage return (a CRLF pair stays
// inside its line); a text ending with a line feed has an empty last line.
//
// It runs in time of about (lines x lines / 64) and never holds the whole table: the table
// is kept as one bit per cell, and beyond a few megabytes of that it is recomputed
// piece by piece in bounded memory. Pure; run it off the interface thread for large texts.
//
//   for (const auto& c : LineDiff::diff(stored, edited)) ...   // c.kind, c.text
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::LineDiff {

struct LineChange {
    enum class Kind { unchanged, added, removed };
    Kind kind;
    std::string text;  // the line, without its line break

    friend bool operator==(const LineChange&, const LineChange&) = default;
};

[[nodiscard]] std::vector<LineChange> diff(std::string_view oldText, std::string_view newText);

namespace detail {

// The lines of a text as the diff splits it.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);
// diff() with the memory for the bit table capped at `tableBytes` (tests force the
// piecewise path with a small cap).
[[nodiscard]] std::vector<LineChange> diff(std::string_view oldText, std::string_view newText, std::size_t tableBytes);

} // namespace detail

} // namespace tolvik::LineDiff
