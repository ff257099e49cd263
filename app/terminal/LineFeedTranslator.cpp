/*
 * Puts a carriage return before each bare line feed, remembering across calls whether the last
 * byte was one.
 */
#include "app/terminal/LineFeedTranslator.h"

namespace tolvik {

QByteArray LineFeedTranslator::translate(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        if (c == '\n' && !m_afterCarriageReturn) out.append('\r');
        out.append(c);
        m_afterCarriageReturn = c == '\r';
    }
    return out;
}

} // namespace tolvik
