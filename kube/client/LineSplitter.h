// LineSplitter: cuts a byte stream that arrives in chunks into lines.
//
// A line ends at LF, at CR, or at CR LF (one break, also when the CR ends one chunk and the
// LF starts the next). The terminator is not part of the line. Two breaks in a row give an
// empty line. The bytes after the last break come out of finish() when the stream ends.
//
//   LineSplitter lines;
//   lines.feed(chunk, [&](QByteArrayView line) { handle(line); });
//   if (auto last = lines.finish()) handle(*last);
//
// A view handed to the callback is valid only during the call.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <optional>
#include <utility>

namespace tolvik {

class LineSplitter {
public:
    template <typename OnLine>
    void feed(QByteArrayView chunk, OnLine&& onLine) {
        const char* p = chunk.data();
        const char* end = p + chunk.size();
        if (p == end) return;
        if (m_afterCR) {
            m_afterCR = false;
            if (*p == '\n') ++p; // the LF of a CR LF split across chunks
        }
        while (p < end) {
            const char* brk = findBreak(p, end);
            if (!brk) {
                m_partial.append(p, end - p);
                return;
            }
            if (m_partial.isEmpty()) {
                onLine(QByteArrayView(p, brk - p));
            } else {
                m_partial.append(p, brk - p);
                onLine(QByteArrayView(m_partial));
                m_partial.clear();
            }
            if (*brk == '\r') {
                if (brk + 1 == end) {
                    m_afterCR = true;
                    return;
                }
                if (brk[1] == '\n') ++brk;
            }
            p = brk + 1;
        }
    }

    // The unterminated last line, if any bytes follow the last break.
    [[nodiscard]] std::optional<QByteArray> finish() {
        m_afterCR = false;
        if (m_partial.isEmpty()) return std::nullopt;
        return std::exchange(m_partial, QByteArray());
    }

private:
    static const char* findBreak(const char* p, const char* end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* limit = lf ? lf : end;
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', limit - p));
        return cr ? cr : lf;
    }

    QByteArray m_partial;
    bool m_afterCR = false;
};

} // namespace tolvik
