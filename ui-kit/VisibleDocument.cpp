#include "ui-kit/VisibleDocument.h"

#include <algorithm>

namespace tolvik {

namespace {

// LEFT-TO-RIGHT OVERRIDE: the document's own (any in the source shows as an escape).
constexpr char16_t kLeftToRightOverride = u'\u202D';

} // namespace

VisibleDocument visibleDocument(const QString& text) {
    VisibleDocument out;
    out.source = text;
    VisibleText shown = visibleText(text);
    out.hiddenCount = shown.hiddenCount;
    const bool turns = holdsRightToLeft(shown.text);
    if (!turns && shown.marks.isEmpty()) {
        out.text = std::move(shown.text);
        return out;
    }
    const QString& v = shown.text;
    out.text.reserve(v.size() + 16);
    qsizetype at = 0;     // in v
    qsizetype source = 0; // in the source, where `at` is
    qsizetype mark = 0;
    for (;;) {
        qsizetype lineEnd = v.indexOf(QLatin1Char('\n'), at);
        if (lineEnd < 0) lineEnd = v.size();
        if (turns && holdsRightToLeft(QStringView(v).mid(at, lineEnd - at))) {
            out.pieces.push_back({out.text.size(), 1, source, 0});
            out.text += QChar(kLeftToRightOverride);
        }
        // Marks never hold a line feed: each lies within its line.
        for (; mark < shown.marks.size() && shown.marks[mark].start < lineEnd; ++mark) {
            const VisibleText::Mark& m = shown.marks[mark];
            out.text += QStringView(v).mid(at, m.start - at);
            source += m.start - at;
            const qsizetype units = codePointAt(out.source, source).second;
            out.marks.append({out.text.size(), m.length});
            out.pieces.push_back({out.text.size(), m.length, source, units});
            out.text += QStringView(v).mid(m.start, m.length);
            source += units;
            at = m.start + m.length;
        }
        out.text += QStringView(v).mid(at, lineEnd - at);
        source += lineEnd - at;
        if (lineEnd == v.size()) break;
        out.text += QLatin1Char('\n');
        at = lineEnd + 1;
        ++source;
    }
    return out;
}

QString VisibleDocument::sourceOf(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    if (from == to) return {};
    const auto byShown = [](qsizetype p, const Piece& piece) { return p < piece.shown; };
    // The source position of shown position `p`, a piece that `p` falls in taken whole
    // (from its start when `p` begins the stretch, to its end when `p` ends it).
    const auto sourceAt = [&](qsizetype p, bool ends) {
        auto after = ends ? std::lower_bound(pieces.begin(), pieces.end(), p,
                                             [](const Piece& piece, qsizetype q) { return piece.shown < q; })
                          : std::upper_bound(pieces.begin(), pieces.end(), p, byShown);
        if (after == pieces.begin()) return p;
        const Piece& piece = *(after - 1);
        const qsizetype pieceEnd = piece.shown + piece.shownLength;
        if (ends ? p <= pieceEnd : p < pieceEnd) return ends ? piece.source + piece.sourceLength : piece.source;
        return piece.source + piece.sourceLength + (p - pieceEnd);
    };
    const qsizetype start = sourceAt(from, false);
    return source.mid(start, sourceAt(to, true) - start);
}

} // namespace tolvik
