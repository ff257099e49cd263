#include "infra/StrictUtf8.h"

#include <QStringDecoder>

namespace tolvik {

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes) {
    // Stateless: an incomplete sequence at the end is an error, not held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace tolvik
