// Strict UTF-8 decoding: bytes that are not valid UTF-8 (including a sequence cut off at
// the end) give nothing, where QString::fromUtf8 would put U+FFFD in their place.
//
//   if (auto text = tolvik::decodeStrictUtf8(bytes)) parse(*text);
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvik {

[[nodiscard]] std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);

} // namespace tolvik
