// AIText: small pure helpers that tidy an AI tool's answer.
//
// Lengths and cuts count user-perceived characters (grapheme clusters), never bytes or
// UTF-16 units. "Blanks and line breaks" are what QString::trimmed() removes: the Unicode
// space separators, tab, line feed, vertical tab, form feed, carriage return, U+0085,
// U+2028 and U+2029.
//
//   QString yaml = PandelAI::AIText::stripFences(answer);            // inside of ```yaml ... ```
//   QString cmd  = PandelAI::AIText::firstMeaningfulLine(answer);    // "kubectl get pods"
//   QString shown = PandelAI::AIText::truncated(log, 4000);
#pragma once

#include <QString>

namespace PandelAI::AIText {

// The inside of a Markdown code fence around the whole (trimmed) text, trimmed: the opening
// line (with any language tag) is dropped up to its line feed, and the last "```" with
// everything after it. A text that does not begin with "```" comes back only trimmed.
[[nodiscard]] QString stripFences(const QString& text);

// The first line that holds something other than spaces and tabs and is not a fence line
// ("```..."); the whole text when there is none. Trimmed of blanks and line breaks, then of
// every '"', '\'' and '`' at either end.
[[nodiscard]] QString firstMeaningfulLine(const QString& text);

// The first `limit` characters, a line feed and "…(truncated)…" when the text is longer
// than `limit`; otherwise the text unchanged. `limit` must not be negative.
[[nodiscard]] QString truncated(const QString& text, int limit);

} // namespace PandelAI::AIText
