// PoolBodyWriter: assembles a large answer's body on the thread pool, piece by piece, so
// that the main thread never writes (and so never first-touches) the body's pages.
//
// The main thread reads the reply into batch buffers reused from answer to answer (their
// pages touched long ago) and hands each full batch over; a pool task appends the batches
// in order into one buffer that it grows itself, with `padding` bytes of spare capacity
// after the data, and gives the batch buffers back. finish() resumes the awaiting coroutine on the main
// thread once every piece is in. Owned by the reading coroutine; the pool task holds the
// shared state, so dropping the writer while pieces are still being appended is safe (the
// buffer is then freed on the pool).
//
//   PoolBodyWriter writer(expectedSize, ReplyReader::kBodyPadding);
//   writer.readFrom(*reply, kPieceSize);           // main thread, as bytes arrive
//   QByteArray body = co_await writer.finish(token);
#pragma once

#include "infra/async/Cancel.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QIODevice;

namespace tolvik {

class PoolBodyWriter {
public:
    // `expectedSize`: a hint for the first reservation (the answer's Content-Length), capped
    // at `largestReservation` so that a wrong header cannot reserve without bound.
    PoolBodyWriter(std::optional<qint64> expectedSize, qsizetype padding, qint64 largestReservation);
    PoolBodyWriter(const PoolBodyWriter&) = delete;
    PoolBodyWriter& operator=(const PoolBodyWriter&) = delete;
    ~PoolBodyWriter();

    // Queues a piece; it is appended after every byte queued before it.
    void append(QByteArray piece);
    // Reads at most `maxSize` bytes of `device` (on its thread) into the current batch;
    // what QIODevice::read returns.
    qint64 readFrom(QIODevice& device, qint64 maxSize);
    // Bytes queued so far.
    [[nodiscard]] qint64 size() const { return m_queued; }

    // The whole body, once every queued piece has been appended. Call once, after the last
    // append(). Throws CancellationError when `token` is cancelled first, or what the pool
    // task threw (std::bad_alloc).
    QCoro::Task<QByteArray> finish(CancelToken token);

    struct State;

private:
    // Hands the current batch over to the pool task.
    void flush();
    void send(QByteArray bytes, bool batch);

    std::shared_ptr<State> m_state;
    QByteArray m_batch; // being filled on the main thread
    qint64 m_queued = 0;
};

} // namespace tolvik
