/*
 * Rewrites colour and style sequences in a byte stream with a three-state reader: plain text,
 * after ESC, and inside a CSI sequence. Bytes from ESC onward collect in m_held, which survives
 * between calls, so a sequence split across two pieces is still read whole. When a CSI sequence
 * ends in "m" and has plain parameters, rewriteSgr produces its replacement; other sequences are
 * released as they came.
 */
#include "app/terminal/FaintFilter.h"

#include <QList>

namespace tolvik {

namespace {

constexpr char kEsc = '\x1b';
// A select-graphic-rendition sequence longer than this is passed on unread.
constexpr qsizetype kMaxHeld = 512;

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3f; }

} // namespace

QByteArray FaintFilter::rewriteSgr(const QByteArray& params) {
    if (params.isEmpty()) return QByteArrayLiteral("\x1b[m");
    const QList<QByteArray> args = params.split(';');
    QList<QByteArray> out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        if (arg.contains(':')) { // sub-parameters: one colour or underline style, kept whole
            out.append(arg);
            continue;
        }
        const int n = arg.isEmpty() ? 0 : arg.toInt();
        // The arguments after 38, 48 or 58 belong to the colour and must skip the tests below. In
        // "38;5;2", form 5 gives extra 1, so "5" and "2" are both copied and the 2 is not taken
        // for faint. Form 2 copies four arguments, and a list that is cut short just ends the
        // loop.
        if (n == 38 || n == 48 || n == 58) {
            out.append(arg);
            if (i + 1 < args.size()) {
                const int form = args[i + 1].toInt();
                const qsizetype extra = form == 5 ? 1 : form == 2 ? 3 : 0;
                for (qsizetype k = 1; k <= extra + 1 && i + 1 < args.size(); ++k) out.append(args[++i]);
            }
            continue;
        }
        if (n == 2) {
            out.append(QByteArray::number(10 + kFaintFont));
        } else if (n == 22) {
            out.append(arg);
            out.append(QByteArrayLiteral("10"));
        } else if (n >= 10 && n <= 19) {
            // the remote side's font choices would read as faint: dropped
        } else {
            out.append(arg);
        }
    }
    // For example, "12" alone is dropped and leaves the list empty.
    if (out.isEmpty()) return {}; // "CSI m" would reset everything: send nothing instead
    return QByteArrayLiteral("\x1b[") + out.join(';') + 'm';
}

QByteArray FaintFilter::filter(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        switch (m_state) {
        case State::Text:
            if (c == kEsc) {
                m_held = QByteArray(1, c);
                m_state = State::Escape;
            } else {
                out.append(c);
            }
            break;
        case State::Escape:
            if (c == '[') {
                m_held.append(c);
                m_state = State::Csi;
            } else {
                out.append(m_held);
                m_held.clear();
                // A second ESC begins a new sequence, so the state stays Escape.
                if (c == kEsc) {
                    m_held = QByteArray(1, c);
                } else {
                    out.append(c);
                    m_state = State::Text;
                }
            }
            break;
        case State::Csi:
            // The size limit keeps an endless parameter list from growing m_held. Once it is
            // reached, the held bytes go out unchanged and the rest is read as text.
            if (isParameterByte(c) && m_held.size() < kMaxHeld) {
                m_held.append(c);
                break;
            }
            m_state = State::Text;
            if (c == 'm') {
                // Skips the two bytes ESC and "[".
                const QByteArray params = m_held.mid(2);
                bool plain = true; // digits, ';' and ':' only: no private leader
                for (const char p : params)
                    if (!(p >= '0' && p <= ':') && p != ';') plain = false;
                if (plain) out.append(rewriteSgr(params));
                else out.append(m_held + c);
            } else {
                out.append(m_held);
                // An ESC inside a sequence ends it and starts the next one, so this path leaves
                // before m_held is cleared below.
                if (c == kEsc) {
                    m_held = QByteArray(1, c);
                    m_state = State::Escape;
                    break;
                }
                out.append(c);
            }
            m_held.clear();
            break;
        }
    }
    return out;
}

} // namespace tolvik
