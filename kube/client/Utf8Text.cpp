#include "kube/client/Utf8Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace tolvik {

QString strictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text;
}

QString lossyUtf8(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

QString graphemePrefix(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        end = next;
    }
    return text.left(end);
}

} // namespace tolvik
