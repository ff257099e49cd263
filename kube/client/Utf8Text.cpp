/*
 * Decodes bytes strictly or leniently, and trims a character cut off at the end, which strict
 * decoding would reject.
 */
#include "kube/client/Utf8Text.h"

#include <QStringDecoder>

namespace tolvik {

QString strictUtf8(QByteArrayView bytes) {
    // Stateless makes an incomplete final sequence an error instead of input held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return text;
}

QByteArrayView wholeUtf8Characters(QByteArrayView bytes) {
    // Walk back over at most three continuation bytes to the byte that leads them.
    qsizetype lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 4) {
        --lead;
        const auto byte = static_cast<unsigned char>(bytes[lead]);
        if ((byte & 0xC0) != 0x80) {
            qsizetype length = 0;
            if ((byte & 0xE0) == 0xC0) length = 2;
            else if ((byte & 0xF0) == 0xE0) length = 3;
            else if ((byte & 0xF8) == 0xF0) length = 4;
            // A tail of E2 82 needs three bytes but has two, so both go; ASCII or an invalid lead
            // leaves length 0 and cuts nothing.
            if (length > bytes.size() - lead) return bytes.first(lead);
            break;
        }
    }
    return bytes;
}

QString lossyUtf8(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

} // namespace tolvik
