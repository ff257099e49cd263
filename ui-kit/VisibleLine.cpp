#include "ui-kit/VisibleLine.h"

#include "ui-kit/TextTrim.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tolvik {

namespace {
constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kZeroWidthJoiner = u'\u200D';

// Where the "…" of `cut` (a start of `shown`, "…" and an end of it) stands: after the longest
// start of the shown text that `cut` begins with and that leaves an end of it after the "…";
// -1 when `cut` is no such cut.
qsizetype ellipsisAt(const QString& shown, const QString& cut) {
    qsizetype common = 0;
    const qsizetype most = std::min(cut.size(), shown.size());
    while (common < most && cut[common] == shown[common]) ++common;
    for (qsizetype at = std::min(common, cut.size() - 1); at >= 0; --at) {
        if (cut[at] == kEllipsis && shown.endsWith(QStringView(cut).mid(at + 1))) return at;
    }
    return -1;
}

// Qt's cut of `shown` to `width` in the font's logical measure, with a mark kept whole or
// left out: the "…" never stands inside one ("⟨U+20…"), which would read as a piece of
// another character's escape. Leaving more out still fits.
QString logicalCut(const VisibleText& shown, const QFontMetricsF& metrics, qreal width, Qt::TextElideMode mode) {
    QString cut = metrics.elidedText(shown.text, mode, width);
    // Qt joins a cut Arabic letter to its "…" with a ZERO WIDTH JOINER; in a text that holds
    // none of its own (visibleText() marks every one), any there is Qt's.
    if (!shown.text.contains(QChar(kZeroWidthJoiner))) cut.remove(QChar(kZeroWidthJoiner));
    qsizetype start = ellipsisAt(shown.text, cut);
    if (start < 0) return cut;
    qsizetype endFrom = shown.text.size() - (cut.size() - start - 1);
    for (const VisibleText::Mark& m : shown.marks) {
        const qsizetype markEnd = m.start + m.length;
        if (m.start < start && start < markEnd) start = m.start;
        if (m.start < endFrom && endFrom < markEnd) endFrom = markEnd;
    }
    return shown.text.left(start) + QChar(kEllipsis) + shown.text.mid(endFrom);
}

// Whether `cut` (a start of `shown`, "…" and an end of it) starts and ends its parts
// between two characters as shown.
bool keepsWholeCharacters(const QString& shown, const QString& cut) {
    const qsizetype start = ellipsisAt(shown, cut);
    if (start < 0) return false;
    const CharacterEdges edges(shown);
    return edges.isEdge(start) && edges.isEdge(shown.size() - (cut.size() - start - 1));
}

// The places where a cut of `shown` may fall, in order from 0 to its end: between two
// characters as shown, and outside every mark.
QList<qsizetype> cutPlaces(const VisibleText& shown) {
    const CharacterEdges edges(shown.text);
    const qsizetype end = shown.text.size();
    QList<qsizetype> places;
    auto mark = shown.marks.begin();
    for (qsizetype at = 0;; at = edges.atOrAfter(at + 1)) {
        while (mark != shown.marks.end() && mark->start + mark->length <= at) ++mark;
        if (mark == shown.marks.end() || at <= mark->start) places.append(at);
        if (at == end) return places;
    }
}

// The shown characters [0, head) and [tailFrom, end) of `shown` with "…" between them.
VisibleText joinedAround(const VisibleText& shown, qsizetype head, qsizetype tailFrom) {
    VisibleText out = visibleTextPart(shown, 0, head);
    const VisibleText end = visibleTextPart(shown, tailFrom, shown.text.size());
    const qsizetype endAt = out.text.size() + 1;
    out.text += QChar(kEllipsis) + end.text;
    for (const VisibleText::Mark& m : end.marks) out.marks.append({m.start + endAt, m.length});
    return out;
}

// `shown` cut to `width` as drawn, with "…" where `mode` says, keeping as many characters as
// fit (a start and an end of about as many characters each in the middle), each whole as
// shown and every mark whole; only "…" when nothing more fits, nothing when not even it does.
VisibleText cutBetweenCharacters(const VisibleText& shown, const QFont& font, qreal width, Qt::TextElideMode mode) {
    const QList<qsizetype> places = cutPlaces(shown);
    const qsizetype characters = places.size() - 1;
    const qsizetype end = shown.text.size();
    auto keeping = [&](qsizetype kept) {
        switch (mode) {
        case Qt::ElideLeft: return joinedAround(shown, 0, places[characters - kept]);
        case Qt::ElideMiddle: return joinedAround(shown, places[(kept + 1) / 2], places[characters - kept / 2]);
        default: return joinedAround(shown, places[kept], end);
        }
    };
    auto fits = [&](qsizetype kept) { return drawnWidth(keeping(kept), font) <= width; };
    if (characters < 1 || !fits(0)) return {};
    qsizetype most = 0, fewestTooMany = characters; // the whole text does not fit
    while (fewestTooMany - most > 1) {
        const qsizetype kept = most + (fewestTooMany - most) / 2;
        if (fits(kept)) most = kept;
        else fewestTooMany = kept;
    }
    return keeping(most);
}

} // namespace

VisibleText cutVisibleText(const VisibleText& shown, const QString& cut) {
    if (cut == shown.text) return shown;
    VisibleText out;
    out.text = cut;
    const qsizetype start = ellipsisAt(shown.text, cut);
    if (start < 0) return out; // not a cut of the shown text: nothing in it is known to be a mark
    const qsizetype endLength = cut.size() - start - 1;
    const qsizetype endFrom = shown.text.size() - endLength; // where the kept end starts in the shown text
    for (const VisibleText::Mark& m : shown.marks) {
        const qsizetype markEnd = m.start + m.length;
        if (m.start < start) out.marks.append({m.start, std::min(markEnd, start) - m.start});
        if (markEnd > endFrom) {
            const qsizetype from = std::max(m.start, endFrom);
            out.marks.append({start + 1 + (from - endFrom), markEnd - from});
        }
    }
    return out;
}

VisibleText visibleTextPart(const VisibleText& shown, qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, shown.text.size());
    to = std::clamp<qsizetype>(to, from, shown.text.size());
    VisibleText out;
    out.text = shown.text.mid(from, to - from);
    for (const VisibleText::Mark& m : shown.marks) {
        const qsizetype start = std::max(m.start, from);
        const qsizetype end = std::min(m.start + m.length, to);
        if (end > start) out.marks.append({start - from, end - start});
    }
    return out;
}

qreal drawnWidth(const VisibleText& shown, const QFont& font) {
    // A line without right-to-left letters is laid out as written, under no override: the
    // font's own measure is the drawn one.
    if (!holdsRightToLeft(shown.text)) return QFontMetricsF(font).horizontalAdvance(shown.text);
    QTextLayout layout;
    layOutVisibleText(layout, shown, font);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
}

VisibleText elidedVisibleText(const VisibleText& shown, const QFont& font, qreal width, Qt::TextElideMode mode) {
    if (mode == Qt::ElideNone || drawnWidth(shown, font) <= width) return shown;
    const QFontMetricsF metrics(font);
    VisibleText cut;
    qreal drawn = 0;
    if (!holdsRightToLeft(shown.text)) {
        cut = cutVisibleText(shown, logicalCut(shown, metrics, width, mode));
        drawn = drawnWidth(cut, font);
    } else {
        // Qt cuts by the font's measure of the text in its logical order; a line drawn wider
        // than that (right-to-left letters joined otherwise under the override) is cut again,
        // to a width smaller by what it reached past its own.
        for (qreal target = width;;) {
            cut = cutVisibleText(shown, logicalCut(shown, metrics, target, mode));
            drawn = drawnWidth(cut, font);
            if (drawn <= width || cut.text.isEmpty() || target <= 0) break;
            target -= std::max<qreal>(1, drawn - width);
        }
    }
    // Qt measures the pieces of its cut apart: where a fallback font draws the letters
    // (Devanagari, Thai, CJK, emoji) the cut line can be drawn wider than the width, and a
    // middle cut can end a piece inside a character. Its cut stays when it fits as drawn
    // and keeps every character whole; otherwise the line is cut between characters here.
    if (drawn <= width && keepsWholeCharacters(shown.text, cut.text)) return cut;
    return cutBetweenCharacters(shown, font, width, mode);
}

VisibleText visibleTextStart(const VisibleText& shown, qsizetype characters) {
    const QList<qsizetype> places = cutPlaces(shown);
    if (places.size() - 1 <= characters) return shown;
    return joinedAround(shown, places[std::max<qsizetype>(characters, 0)], shown.text.size());
}

VisibleText visibleLineGoingOn(const VisibleText& shown, const QFont& font, qreal width) {
    if (drawnWidth(shown, font) > width) return elidedVisibleText(shown, font, width);
    const QChar ellipsis(kEllipsis);
    // Shorter by one character as shown at a time (a letter with its combining marks, a
    // surrogate pair), and by a mark whole, until the line and its "…" fit as drawn.
    const CharacterEdges edges(shown.text);
    qsizetype keep = shown.text.size();
    for (;;) {
        VisibleText line = cutVisibleText(shown, shown.text.left(keep) + ellipsis);
        if (keep == 0 || drawnWidth(line, font) <= width) return line;
        keep = edges.atOrBefore(keep - 1);
        for (const VisibleText::Mark& m : shown.marks) {
            if (m.start < keep && keep < m.start + m.length) keep = m.start;
        }
    }
}

void drawVisibleLine(QPainter& p, const QRectF& cell, const VisibleText& shown, const QFont& font, Qt::Alignment alignment,
                     Qt::TextElideMode mode) {
    QTextLayout layout;
    layOutVisibleText(layout, elidedVisibleText(shown, font, cell.width(), mode), font);
    if (layout.lineCount() == 0) return;
    const QTextLine line = layout.lineAt(0);
    const qreal width = line.naturalTextWidth();
    qreal x = cell.left();
    if (alignment & Qt::AlignRight) x = cell.right() - width;
    else if (alignment & Qt::AlignHCenter) x = cell.center().x() - width / 2;
    layout.draw(&p, QPointF(x, cell.center().y() - line.height() / 2));
}

} // namespace tolvik
