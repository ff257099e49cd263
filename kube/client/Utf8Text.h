// Byte-to-text decoding for answers of the API server, and the character cut of error texts.
//
//   strictUtf8(body)          // "" when the bytes are not valid UTF-8 (error bodies)
//   wholeUtf8Characters(head) // the first 4,096 bytes of a body, less a character cut in two
//   lossyUtf8(line)           // invalid sequences become U+FFFD (log lines)
//   graphemePrefix(text, 200) // the first 200 user-perceived characters
#pragma once

#include "infra/Graphemes.h" // graphemePrefix, used with these decoders

#include <QByteArrayView>
#include <QString>

namespace tolvik {

// The bytes as UTF-8 text, or the empty text when they are not valid UTF-8.
// A leading byte-order mark is dropped, as lossyUtf8 drops it.
[[nodiscard]] QString strictUtf8(QByteArrayView bytes);

// The bytes without a multi-byte UTF-8 sequence that begins in the last three bytes and
// is cut off by the end, as when a body was read up to a byte limit. Everything else,
// invalid bytes included, stays for the decoder to judge.
[[nodiscard]] QByteArrayView wholeUtf8Characters(QByteArrayView bytes);

// The bytes as UTF-8 text; every invalid sequence becomes U+FFFD.
[[nodiscard]] QString lossyUtf8(QByteArrayView bytes);

} // namespace tolvik
