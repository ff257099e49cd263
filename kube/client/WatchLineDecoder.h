// WatchLineDecoder: the lines of one watch answer, decoded into WatchEvents on the thread
// pool while the answer still arrives, handed back in the answer's order.
//
// The main thread only finds line breaks and queues pieces; the JSON decoding of each
// piece runs on QThreadPool::globalInstance(). Lines that are no event (not JSON, an
// unknown type, empty) are dropped there. An ERROR event keeps the "code" of its Status.
//
//   WatchLineDecoder lines;
//   while (auto chunk = co_await reader->read(token)) {
//       lines.feed(*chunk);
//       while (lines.hasReadyBatch()) for (auto& d : co_await lines.nextBatch()) use(d);
//   }
//   lines.finish();
//   while (lines.hasBatches()) for (auto& d : co_await lines.nextBatch()) use(d);
//
// Lives on the main thread (results come back through the application's event loop);
// destroying it drops whatever is still being decoded.
#pragma once

#include "kube/core/model/WatchEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvik {

class WatchLineDecoder {
public:
    struct Decoded {
        WatchEvent event;
        // For an ERROR event: the "code" of its Status object (0 when it has none).
        std::optional<std::int64_t> errorCode;
    };

    WatchLineDecoder();
    WatchLineDecoder(const WatchLineDecoder&) = delete;
    WatchLineDecoder& operator=(const WatchLineDecoder&) = delete;
    ~WatchLineDecoder();

    // Queues the complete lines of the body read so far; keeps an unfinished last line.
    void feed(const QByteArray& chunk);
    // Queues the last line when the body ended without a break after it.
    void finish();

    // True when the oldest batch is decoded, or when so many batches are queued that the
    // reader should wait for the oldest before reading on.
    [[nodiscard]] bool hasReadyBatch() const;
    [[nodiscard]] bool hasBatches() const { return !m_batches.empty(); }
    // The oldest batch's events, in the body's order (waits for its decoding).
    QCoro::Task<std::vector<Decoded>> nextBatch();

    // One line, decoded on the calling thread (nothing when it is no event).
    [[nodiscard]] static std::optional<Decoded> decodeLine(std::string_view line);

    struct Batch;

private:
    void submit(QByteArray prefix, QByteArray chunk, qsizetype end);

    QByteArray m_partial;
    std::deque<std::shared_ptr<Batch>> m_batches;
};

} // namespace tolvik
