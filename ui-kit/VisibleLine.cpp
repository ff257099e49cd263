#include "ui-kit/VisibleLine.h"

#include <QPainter>
#include <QTextBoundaryFinder>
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
    if (drawnWidth(shown, font) <= width) return shown;
    const QFontMetricsF metrics(font);
    // Without right-to-left letters the font's measure is the drawn one: Qt's cut fits as it is.
    if (!holdsRightToLeft(shown.text)) return cutVisibleText(shown, logicalCut(shown, metrics, width, mode));
    // Qt cuts by the font's measure of the text in its logical order; a line drawn wider than
    // that (right-to-left letters joined otherwise under the override) is cut again, to a
    // width smaller by what it reached past its own.
    qreal target = width;
    for (;;) {
        const VisibleText cut = cutVisibleText(shown, logicalCut(shown, metrics, target, mode));
        const qreal drawn = drawnWidth(cut, font);
        if (drawn <= width || cut.text.isEmpty() || target <= 0) return cut;
        target -= std::max<qreal>(1, drawn - width);
    }
}

VisibleText visibleLineGoingOn(const VisibleText& shown, const QFont& font, qreal width) {
    if (drawnWidth(shown, font) > width) return elidedVisibleText(shown, font, width);
    const QChar ellipsis(kEllipsis);
    // Shorter by one character as shown at a time (a letter with its combining marks, a
    // surrogate pair), and by a mark whole, until the line and its "…" fit as drawn.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown.text);
    qsizetype keep = shown.text.size();
    for (;;) {
        VisibleText line = cutVisibleText(shown, shown.text.left(keep) + ellipsis);
        if (keep == 0 || drawnWidth(line, font) <= width) return line;
        characters.setPosition(keep);
        keep = std::max<qsizetype>(characters.toPreviousBoundary(), 0);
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
