// JSONHighlighter: colours JSON text for display, tests whether a text is JSON, and
// pretty-prints it. Pure functions; any thread.
//
// highlight() never changes the characters: every character of the input is in exactly
// one run (adjacent tokens of one colour share a run). Keys take palette[0] and the
// literals true/false/null palette[1] of the current theme (read once per call: pass the
// colours when calling off the GUI thread); strings, numbers and punctuation keep fixed
// colours. It accepts any text, valid JSON or not, in one pass.
//
//   AttributedText t = JSONHighlighter::highlight(json);
//   if (JSONHighlighter::isJSON(clip)) clip = JSONHighlighter::prettyPrint(clip);
#pragma once

#include "ui-kit/AttributedText.h"

namespace tolvik {

class JSONHighlighter {
public:
    JSONHighlighter() = delete;

    [[nodiscard]] static AttributedText highlight(const QString& text);
    [[nodiscard]] static AttributedText highlight(const QString& text, const QColor& keyColor, const QColor& literalColor);

    // Trimmed of white space and newlines, starts with "{" or "[" and parses as JSON.
    [[nodiscard]] static bool isJSON(const QString& text);
    // Indented by two spaces with sorted keys, or the input unchanged when it does not
    // parse as an object or array.
    [[nodiscard]] static QString prettyPrint(const QString& text);

    [[nodiscard]] static QColor stringColor() { return QColor::fromRgbF(0.45f, 0.82f, 0.50f); }
    [[nodiscard]] static QColor numberColor() { return QColor::fromRgbF(0.99f, 0.60f, 0.36f); }
    [[nodiscard]] static QColor punctuationColor() { return QColor::fromRgbF(1, 1, 1, 0.55f); }
    [[nodiscard]] static QColor plainColor() { return QColor::fromRgbF(1, 1, 1, 0.85f); }
};

} // namespace tolvik
