// Byte-to-text decoding for answers of the API server, and the character cut of error texts.
//
//   strictUtf8(body)          // "" when the bytes are not valid UTF-8 (error bodies)
//   lossyUtf8(line)           // invalid sequences become U+FFFD (log lines)
//   graphemePrefix(text, 200) // the first 200 user-perceived characters
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tolvik {

// The bytes as UTF-8 text, or the empty text when they are not valid UTF-8.
// A leading byte-order mark is dropped, as lossyUtf8 drops it.
[[nodiscard]] QString strictUtf8(QByteArrayView bytes);

// The bytes as UTF-8 text; every invalid sequence becomes U+FFFD.
[[nodiscard]] QString lossyUtf8(QByteArrayView bytes);

// The first `count` characters (grapheme clusters) of `text`; the whole text when shorter.
[[nodiscard]] QString graphemePrefix(const QString& text, int count);

} // namespace tolvik
