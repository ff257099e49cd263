// Graphemes: cutting text by user-perceived characters (grapheme clusters), never by
// UTF-16 units or bytes, so an accented letter, a flag or an emoji is never split.
//
//   QString head = tolvik::graphemePrefix(message, 200); // the first 200 characters
#pragma once

#include <QString>

namespace tolvik {

// The first `count` characters (grapheme clusters) of `text`; the whole text when shorter,
// the empty text when `count` is 0 or less. Never ends between the two halves of a
// surrogate pair, even where Qt's boundary finder reports a boundary there (it does beside
// Devanagari or Thai letters).
[[nodiscard]] QString graphemePrefix(const QString& text, int count);

} // namespace tolvik
