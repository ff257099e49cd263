#include "kube/auth/StrictBase64.h"

namespace tolvik {

namespace {
bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
} // namespace

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text) {
    const qsizetype n = text.size();
    if (n % 4 != 0) return std::nullopt;
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == '=') ++padding;
    if (n > 1 && text[n - 2] == '=') ++padding;
    for (qsizetype i = 0; i < n - padding; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

} // namespace tolvik
