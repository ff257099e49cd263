#include "ui-kit/TextTrim.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tolvik {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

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

// Below U+0300 every character is one unit that combines with nothing.
bool cutAnywhere(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300; });
}

} // namespace

CharacterEdges::CharacterEdges(const QString& text) : m_size(text.size()) {
    if (cutAnywhere(text)) return;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    m_edges.append(0);
    for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
        // Beside Devanagari or Thai letters Qt reports a boundary inside a surrogate pair too:
        // the pair is one character.
        if (at < m_size && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate()) continue;
        m_edges.append(at);
    }
    if (m_edges.back() != m_size) m_edges.append(m_size);
}

bool CharacterEdges::isEdge(qsizetype at) const {
    if (at < 0 || at > m_size) return false;
    return m_edges.isEmpty() || std::binary_search(m_edges.begin(), m_edges.end(), at);
}

qsizetype CharacterEdges::atOrBefore(qsizetype at) const {
    at = std::clamp<qsizetype>(at, 0, m_size);
    if (m_edges.isEmpty()) return at;
    return *(std::upper_bound(m_edges.begin(), m_edges.end(), at) - 1);
}

qsizetype CharacterEdges::atOrAfter(qsizetype at) const {
    at = std::clamp<qsizetype>(at, 0, m_size);
    if (m_edges.isEmpty()) return at;
    return *std::lower_bound(m_edges.begin(), m_edges.end(), at);
}

QString elideMiddle(const QFontMetricsF& metrics, const QString& s, qreal width) {
    if (metrics.horizontalAdvance(s) <= width) return s;
    if (metrics.horizontalAdvance(kEllipsis) > width) return {};
    const qsizetype n = s.size();
    auto fits = [&](qsizetype head, qsizetype tail) {
        return metrics.horizontalAdvance(s.left(head) + kEllipsis + s.right(tail)) <= width;
    };
    const CharacterEdges edges(s);
    qsizetype head = 0, tail = 0, segment = lastSegment(s);
    if (segment > 0 && segment + kLeadingKept < n) segment = n - edges.atOrAfter(n - segment);
    if (segment > 0 && segment + kLeadingKept < n && fits(edges.atOrBefore(kLeadingKept), segment)) {
        head = edges.atOrBefore(kLeadingKept);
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
            const qsizetype next = edges.atOrAfter(head + 1);
            if (next + tail <= n && fits(next, tail)) head = next;
            else headOpen = false;
        } else {
            const qsizetype next = n - edges.atOrBefore(n - tail - 1);
            if (head + next <= n && fits(head, next)) tail = next;
            else tailOpen = false;
        }
    }
    return s.left(head) + kEllipsis + s.right(tail);
}

} // namespace tolvik
