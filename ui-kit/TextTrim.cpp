#include "ui-kit/TextTrim.h"

namespace tolvik {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// A cut at `k` that falls inside a surrogate pair, moved before the pair (`back`) or after it.
qsizetype cutOutsidePair(const QString& s, qsizetype k, bool back) {
    if (k > 0 && k < s.size() && s.at(k).isLowSurrogate()) return back ? k - 1 : k + 1;
    return k;
}

// The length of the last segment after a "-" or "." (none when the text has no such
// separator past its first character).
qsizetype lastSegment(const QString& s) {
    for (qsizetype i = s.size() - 1; i > 0; --i) {
        if (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('.')) return s.size() - 1 - i;
    }
    return 0;
}

// A start of at least this many characters is kept before the whole last segment.
constexpr qsizetype kLeadingKept = 3;

} // namespace

QString elideMiddle(const QFontMetricsF& metrics, const QString& s, qreal width) {
    if (metrics.horizontalAdvance(s) <= width) return s;
    if (metrics.horizontalAdvance(kEllipsis) > width) return {};
    const qsizetype n = s.size();
    auto fits = [&](qsizetype head, qsizetype tail) {
        return metrics.horizontalAdvance(s.left(head) + kEllipsis + s.right(tail)) <= width;
    };
    qsizetype head = 0, tail = 0, segment = lastSegment(s);
    if (segment > 0 && segment + kLeadingKept < n && fits(kLeadingKept, segment)) {
        head = cutOutsidePair(s, kLeadingKept, true);
        tail = segment;
    } else {
        segment = 0; // no room for it: start and end share the room from the first character
    }
    // Grow start and end in turn, one character at a time, while the result fits; when one
    // side can take no more, the other goes on alone.
    bool headOpen = true, tailOpen = true;
    while ((headOpen || tailOpen) && head + tail < n) {
        const bool growHead = headOpen && (head <= tail - segment || !tailOpen);
        if (growHead) {
            const qsizetype next = cutOutsidePair(s, head + 1, false);
            if (next + tail <= n && fits(next, tail)) head = next;
            else headOpen = false;
        } else {
            const qsizetype next = n - cutOutsidePair(s, n - tail - 1, true);
            if (head + next <= n && fits(head, next)) tail = next;
            else tailOpen = false;
        }
    }
    head = cutOutsidePair(s, head, true);
    tail = n - cutOutsidePair(s, n - tail, false);
    return s.left(head) + kEllipsis + s.right(tail);
}

} // namespace tolvik
