#include "kube/client/WatchLineDecoder.h"

#include "kube/client/LineSplitter.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <cstring>

namespace tolvik {

namespace {

// Batches decoding at once before the reader waits for the oldest one.
constexpr std::size_t kMaxQueuedBatches = 8;

// The "code" of an ERROR event's Status object, read from the line itself (the object has
// no name, so the event carries none).
std::int64_t errorEventCode(std::string_view line) {
    try {
        const AnyCodable json = parseJson(line);
        const AnyCodable* object = json["object"];
        const AnyCodable* code = object ? (*object)["code"] : nullptr;
        if (code) {
            if (auto n = code->intValue()) return *n;
        }
    } catch (const JsonError&) {
    }
    return 0;
}

const char* lastBreak(const char* data, qsizetype size) {
    const auto* lf = static_cast<const char*>(memrchr(data, '\n', std::size_t(size)));
    const auto* cr = static_cast<const char*>(memrchr(data, '\r', std::size_t(size)));
    return std::max(lf, cr);
}

} // namespace

struct WatchLineDecoder::Batch {
    bool done = false;
    std::vector<Decoded> lines;
    std::coroutine_handle<> waiter;
};

namespace {

class BatchAwaiter {
public:
    explicit BatchAwaiter(std::shared_ptr<WatchLineDecoder::Batch> batch) : m_batch(std::move(batch)) {}
    bool await_ready() const noexcept { return m_batch->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_batch->waiter = h; }
    std::vector<WatchLineDecoder::Decoded> await_resume() { return std::move(m_batch->lines); }

private:
    std::shared_ptr<WatchLineDecoder::Batch> m_batch;
};

} // namespace

WatchLineDecoder::WatchLineDecoder() = default;
WatchLineDecoder::~WatchLineDecoder() = default;

std::optional<WatchLineDecoder::Decoded> WatchLineDecoder::decodeLine(std::string_view line) {
    auto event = decodeEvent(line);
    if (!event) return std::nullopt;
    Decoded decoded{std::move(*event), std::nullopt};
    if (decoded.event.type == WatchEvent::EventType::error) decoded.errorCode = errorEventCode(line);
    return decoded;
}

void WatchLineDecoder::feed(const QByteArray& chunk) {
    const char* brk = lastBreak(chunk.constData(), chunk.size());
    if (!brk) {
        m_partial += chunk;
        return;
    }
    // Everything up to the last break goes to the pool; a CR LF cut between two chunks
    // leaves an empty line at the start of the next piece, which decodes to nothing.
    submit(std::exchange(m_partial, QByteArray()), chunk, brk - chunk.constData() + 1);
    m_partial = chunk.mid(brk - chunk.constData() + 1);
}

void WatchLineDecoder::finish() {
    if (!m_partial.isEmpty()) submit(std::exchange(m_partial, QByteArray()), QByteArray(), 0);
}

void WatchLineDecoder::submit(QByteArray prefix, QByteArray chunk, qsizetype end) {
    auto batch = std::make_shared<Batch>();
    m_batches.push_back(batch);
    QThreadPool::globalInstance()->start([batch, prefix, chunk, end]() {
        std::vector<Decoded> lines;
        LineSplitter splitter;
        const auto decode = [&lines](QByteArrayView line) {
            if (auto d = decodeLine(std::string_view(line.data(), std::size_t(line.size())))) lines.push_back(std::move(*d));
        };
        splitter.feed(prefix, decode);
        splitter.feed(QByteArrayView(chunk.constData(), end), decode);
        if (auto last = splitter.finish()) decode(*last);
        // Back on the main thread: the waiting reader resumes from the event loop. A batch
        // nobody waits for any more (the decoder is gone) is simply dropped.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [batch, lines = std::move(lines)]() mutable {
            batch->lines = std::move(lines);
            batch->done = true;
            if (auto h = std::exchange(batch->waiter, {})) h.resume();
        });
    });
}

bool WatchLineDecoder::hasReadyBatch() const {
    return !m_batches.empty() && (m_batches.front()->done || m_batches.size() > kMaxQueuedBatches);
}

QCoro::Task<std::vector<WatchLineDecoder::Decoded>> WatchLineDecoder::nextBatch() {
    std::shared_ptr<Batch> batch = m_batches.front();
    m_batches.pop_front();
    co_return co_await BatchAwaiter(batch);
}

} // namespace tolvik
