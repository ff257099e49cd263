/*
 * Grows a text and its coloured runs together, so that each appended piece lands where the text
 * ended, and reads the runs back by position or as Qt format ranges.
 */
#include "ui-kit/AttributedText.h"

#include <QTextCharFormat>

namespace tolvik {

// The pointer points into `runs`, so a later append() that reallocates the vector leaves it
// dangling.
const AttributedRun* AttributedText::runAt(qsizetype pos) const {
    for (const AttributedRun& r : runs) {
        if (pos >= r.start && pos < r.start + r.length) return &r;
    }
    return nullptr;
}

QList<QTextLayout::FormatRange> AttributedText::formats() const {
    QList<QTextLayout::FormatRange> out;
    out.reserve(qsizetype(runs.size()));
    for (const AttributedRun& r : runs) {
        QTextLayout::FormatRange f;
        f.start = int(r.start);
        f.length = int(r.length);
        if (r.foreground) f.format.setForeground(*r.foreground);
        if (r.background) f.format.setBackground(*r.background);
        out.append(f);
    }
    return out;
}

void AttributedText::append(const QString& piece, std::optional<QColor> fg, std::optional<QColor> bg) {
    if (piece.isEmpty()) return;
    const qsizetype start = text.size();
    text += piece;
    if (!fg && !bg) return; // unattributed: no run
    if (!runs.empty()) {
        AttributedRun& last = runs.back();
        // Equal colours alone are not enough: after red "ab" and plain "cd", a red "ef" starts at
        // 4 while the last run ends at 2, so it gets its own run.
        if (last.start + last.length == start && last.foreground == fg && last.background == bg) {
            last.length += piece.size();
            return;
        }
    }
    runs.push_back({start, piece.size(), fg, bg});
}

} // namespace tolvik
