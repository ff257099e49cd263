#include "kube/client/PoolBodyWriter.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>
#include <QThreadPool>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvik {

namespace {

// Pages of the buffer are mapped in runs of this size just before pieces are copied in.
constexpr qsizetype kMapAhead = qsizetype{1} << 20;
// The first reservation when the answer announced no length.
constexpr qsizetype kFirstReservation = qsizetype{4} << 20;
// Bytes read on the main thread travel to the pool in batches this large, in buffers that
// are reused from body to body (their pages are first touched once, not per answer).
constexpr qsizetype kBatchSize = qsizetype{256} << 10;
constexpr std::size_t kKeptBatches = 8;

// The first write to a fresh page is expensive on virtual machines: measured here, copying
// 75 MB into fresh 4 KB pages takes 0.3-0.8 s (the hypervisor fills its own tables page by
// page), into fresh 2 MB pages 30-60 ms, into pages already used a few milliseconds. So the
// buffer asks for large pages and maps its pages in bulk ahead of the copies. The contents
// never change; both are hints that kernels without them ignore.
std::pair<std::uintptr_t, std::uintptr_t> pageRange(const char* begin, const char* end) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return {std::uintptr_t(begin) & ~(page - 1), (std::uintptr_t(end) + page - 1) & ~(page - 1)};
}

// Only the whole 2 MB pages inside the buffer: a hint on a smaller range would split the
// heap's mappings for nothing.
void preferLargePages(const char* begin, const char* end) {
    constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
    const std::uintptr_t first = (std::uintptr_t(begin) + large - 1) & ~(large - 1);
    const std::uintptr_t last = std::uintptr_t(end) & ~(large - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void mapPages(const char* begin, const char* end) {
#ifdef MADV_POPULATE_WRITE
    const auto [first, last] = pageRange(begin, end);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

// The reusable batch buffers of every body, handed back by the pool task once appended.
struct BatchBuffers {
    std::mutex mutex;
    std::vector<QByteArray> kept;

    QByteArray take() {
        {
            const std::lock_guard lock(mutex);
            if (!kept.empty()) {
                QByteArray buffer = std::move(kept.back());
                kept.pop_back();
                return buffer;
            }
        }
        QByteArray buffer;
        buffer.reserve(kBatchSize);
        return buffer;
    }

    void give(QByteArray buffer) {
        buffer.resize(0); // keeps the capacity
        const std::lock_guard lock(mutex);
        if (kept.size() < kKeptBatches) kept.push_back(std::move(buffer));
    }
};

// Never destroyed: a pool task may still hand a buffer back while the process exits.
BatchBuffers& batchBuffers() {
    static auto* buffers = new BatchBuffers;
    return *buffers;
}

// A piece on its way to the pool task; a batch buffer goes back for reuse once appended.
struct Piece {
    QByteArray bytes;
    bool batch = false;
};

} // namespace

struct PoolBodyWriter::State {
    // Fixed at construction.
    std::optional<qint64> expectedSize;
    qsizetype padding = 0;
    qint64 largestReservation = 0;

    std::mutex mutex;
    // Guarded by the mutex.
    std::deque<Piece> pending;
    bool draining = false;               // a pool task is appending
    std::coroutine_handle<> waiter;      // finish(), waiting for the pool task to end

    // Written only by the pool task while `draining`, read by the main thread once it is not.
    QByteArray body;
    qsizetype mapped = 0;                // bytes of `body`'s buffer whose pages are mapped
    std::exception_ptr error;

    void appendPiece(const QByteArray& piece) {
        const qsizetype size = body.size();
        const qsizetype needed = size + piece.size() + padding;
        if (needed > body.capacity()) {
            qsizetype want = std::max(body.capacity() * 2, needed);
            if (body.capacity() == 0) {
                const qint64 first = std::min<qint64>(expectedSize.value_or(kFirstReservation), largestReservation);
                want = std::max(needed, qsizetype(first) + padding);
            }
            body.reserve(want);
            preferLargePages(body.constData(), body.constData() + body.capacity());
            mapped = std::min(mapped, size); // the buffer may have moved
        }
        if (size + piece.size() > mapped) {
            const qsizetype to = std::min(body.capacity(), std::max(size + piece.size(), mapped + kMapAhead));
            mapPages(body.constData() + mapped, body.constData() + to);
            mapped = to;
        }
        body.append(piece);
    }

    // The pool task: appends until nothing is pending, then wakes finish() if it waits.
    static void drain(const std::shared_ptr<State>& s) {
        for (;;) {
            std::deque<Piece> batch;
            std::coroutine_handle<> wake;
            {
                const std::lock_guard lock(s->mutex);
                if (s->pending.empty()) {
                    s->draining = false;
                    wake = std::exchange(s->waiter, {});
                } else {
                    batch.swap(s->pending);
                }
            }
            if (batch.empty()) {
                if (wake && QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [wake] { wake.resume(); });
                }
                return;
            }
            for (Piece& piece : batch) {
                if (!s->error) {
                    try {
                        s->appendPiece(piece.bytes);
                    } catch (...) {
                        s->error = std::current_exception();
                    }
                }
                if (piece.batch) batchBuffers().give(std::move(piece.bytes));
            }
        }
    }
};

namespace {

// Resumes once the pool task has appended everything (at once when none runs), or when
// the token is cancelled. Resumed exactly once: whoever takes the waiter handle wakes it.
struct Drained {
    std::shared_ptr<PoolBodyWriter::State> state;
    CancelToken token;
    CancelRegistration* registration;

    bool await_ready() const {
        if (token.isCancelled()) return true;
        const std::lock_guard lock(state->mutex);
        return !state->draining;
    }
    bool await_suspend(std::coroutine_handle<> h) {
        {
            const std::lock_guard lock(state->mutex);
            if (!state->draining) return false;
            state->waiter = h;
        }
        std::weak_ptr<PoolBodyWriter::State> weak = state;
        *registration = token.onCancel([weak] {
            const auto s = weak.lock();
            if (!s) return;
            std::coroutine_handle<> wake;
            {
                const std::lock_guard lock(s->mutex);
                wake = std::exchange(s->waiter, {});
            }
            if (wake) wake.resume();
        });
        return true;
    }
    void await_resume() const noexcept {}
};

} // namespace

PoolBodyWriter::PoolBodyWriter(std::optional<qint64> expectedSize, qsizetype padding, qint64 largestReservation)
    : m_state(std::make_shared<State>()) {
    m_state->expectedSize = expectedSize;
    m_state->padding = padding;
    m_state->largestReservation = largestReservation;
}

PoolBodyWriter::~PoolBodyWriter() {
    if (!m_batch.isEmpty()) batchBuffers().give(std::move(m_batch));
}

void PoolBodyWriter::append(QByteArray piece) {
    if (piece.isEmpty()) return;
    flush();
    m_queued += piece.size();
    send(std::move(piece), false);
}

qint64 PoolBodyWriter::readFrom(QIODevice& device, qint64 maxSize) {
    maxSize = std::min<qint64>(maxSize, kBatchSize);
    if (m_batch.capacity() - m_batch.size() < maxSize) {
        flush();
        m_batch = batchBuffers().take();
    }
    const qsizetype size = m_batch.size();
    m_batch.resize(size + qsizetype(maxSize)); // within the capacity: no new memory
    const qint64 got = device.read(m_batch.data() + size, maxSize);
    m_batch.resize(size + qsizetype(std::max<qint64>(got, 0)));
    if (got > 0) m_queued += got;
    if (m_batch.capacity() - m_batch.size() < maxSize) flush();
    return got;
}

void PoolBodyWriter::flush() {
    if (m_batch.isEmpty()) return;
    send(std::exchange(m_batch, QByteArray()), true);
}

void PoolBodyWriter::send(QByteArray bytes, bool batch) {
    bool start = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->pending.push_back({std::move(bytes), batch});
        start = !std::exchange(m_state->draining, true);
    }
    if (start) {
        QThreadPool::globalInstance()->start([state = m_state] { State::drain(state); });
    }
}

QCoro::Task<QByteArray> PoolBodyWriter::finish(CancelToken token) {
    flush();
    const std::shared_ptr<State> state = m_state;
    CancelRegistration registration;
    Drained drained{state, token, &registration}; // named: see Drained's use of shared state
    co_await drained;
    registration.reset();
    token.throwIfCancelled(); // the pool task may still be appending: leave the body to it
    if (state->error) std::rethrow_exception(state->error);
    if (state->body.capacity() - state->body.size() < state->padding) state->body.reserve(state->body.size() + state->padding);
    co_return std::move(state->body);
}

} // namespace tolvik
