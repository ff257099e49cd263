#include "infra/Graphemes.h"

#include <QTextBoundaryFinder>

namespace tolvik {

QString graphemePrefix(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count;) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        // A boundary inside a surrogate pair is none: the pair is one character.
        if (text[next - 1].isHighSurrogate() && next < text.size() && text[next].isLowSurrogate()) continue;
        end = next;
        ++i;
    }
    return text.left(end);
}

} // namespace tolvik
