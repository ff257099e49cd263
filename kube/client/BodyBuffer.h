// BodyBuffer: one answer's body, assembled where it is read, with `padding` bytes of spare
// capacity after the data (the JSON parser reads up to that far past the end).
//
// A large body lives in fresh memory, whose first touch is costly on virtual machines: its
// buffer asks for large pages and maps its pages in runs ahead of the writes. A body that
// announced no length starts small and jumps to a few megabytes once it outgrows that.
//
//   BodyBuffer body(contentLength, kBodyPadding, kLargestReservation);
//   char* at = body.prepare(n);                  // room for n more bytes, pages mapped
//   body.commit(device.read(at, n));             // the bytes actually written there
//   QByteArray whole = body.take();
//
// Not thread-safe: one thread writes it at a time.
#pragma once

#include <QByteArray>

#include <optional>

namespace tolvik {

class BodyBuffer {
public:
    // `expectedSize`: a hint for the first reservation (the answer's Content-Length), capped
    // at `largestReservation` so that a wrong header cannot reserve without bound.
    BodyBuffer(std::optional<qint64> expectedSize, qsizetype padding, qint64 largestReservation);

    // Room for `size` more bytes after the data; valid until the next call. Follow it with
    // commit() of the bytes written there (0 to `size`).
    char* prepare(qsizetype size);
    void commit(qsizetype written);

    [[nodiscard]] qsizetype size() const { return m_body.size(); }
    // The body, with at least `padding` bytes of spare capacity; the buffer is empty after.
    QByteArray take();

private:
    QByteArray m_body;
    std::optional<qint64> m_expectedSize;
    qsizetype m_padding = 0;
    qint64 m_largestReservation = 0;
    qsizetype m_mapped = 0;   // bytes of the buffer whose pages are mapped
    qsizetype m_prepared = 0; // the data's size before the last prepare()
};

} // namespace tolvik
