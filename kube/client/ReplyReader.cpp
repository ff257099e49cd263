#include "kube/client/ReplyReader.h"

#include "infra/async/ReplyAbort.h"
#include "kube/auth/TLSDelegate.h"
#include "kube/client/ClientError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

namespace tolvik {

namespace {

// The reply's news, awaited once: any of readyRead, metaDataChanged, finished or the
// reply's destruction resumes the coroutine; cancelling the token aborts the reply first.
// State is shared so that copies of the awaiter (QCoro copies lvalue awaiters) agree.
class ActivityAwaiter {
    struct State {
        QPointer<QNetworkReply> reply;
        CancelToken token;
        std::coroutine_handle<> handle;
        bool fired = false;
        std::vector<QMetaObject::Connection> connections;
        CancelRegistration registration;

        void fire() {
            if (fired) return;
            fired = true;
            for (auto& c : connections) QObject::disconnect(c);
            connections.clear();
            if (auto h = std::exchange(handle, {})) h.resume();
        }
    };

public:
    ActivityAwaiter(QNetworkReply* reply, CancelToken token) : m_state(std::make_shared<State>()) {
        m_state->reply = reply;
        m_state->token = std::move(token);
    }

    bool await_ready() const {
        const auto& r = m_state->reply;
        return m_state->token.isCancelled() || !r || r->isFinished() || r->bytesAvailable() > 0;
    }

    void await_suspend(std::coroutine_handle<> h) {
        auto state = m_state;
        state->handle = h;
        QNetworkReply* reply = state->reply.data();
        std::weak_ptr<State> weak = state;
        auto wake = [weak] {
            if (auto s = weak.lock()) s->fire();
        };
        state->connections.push_back(QObject::connect(reply, &QNetworkReply::readyRead, reply, wake));
        state->connections.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, wake));
        state->connections.push_back(QObject::connect(reply, &QNetworkReply::finished, reply, wake));
        state->connections.push_back(QObject::connect(reply, &QObject::destroyed, wake));
        state->registration = state->token.onCancel([weak] {
            auto s = weak.lock();
            if (!s || s->fired) return;
            QPointer<QNetworkReply> r = s->reply;
            if (r) abortWhenSafe(r); // may fire through `finished`
            s->fire();
        });
    }

    void await_resume() {
        m_state->registration.reset();
        m_state->token.throwIfCancelled();
    }

private:
    std::shared_ptr<State> m_state;
};

constexpr qint64 kPieceSize = 64 * 1024;
constexpr qint64 kReadBufferSize = 4 * kPieceSize;
// A body's buffer is reserved whole up to this size from its Content-Length (address space:
// pages cost only once written); beyond it, it grows as bytes arrive, so that a wrong header
// cannot reserve without bound. Growing a buffer of hundreds of megabytes moves it, which
// costs far more than reserving: measured here, 50k pods (389 MB) took 1.7x the main-thread
// time per pod with a 256 MB limit than with this one.
constexpr qint64 kLargestReservation = qint64{1} << 30;

// Pages of a body's buffer are mapped in runs of this size just before bytes are read into
// them.
constexpr qsizetype kMapAhead = qsizetype{1} << 20;

// The first write to a fresh page is expensive on virtual machines: measured here, copying
// 75 MB into fresh 4 KB pages takes 0.3-0.8 s (the hypervisor fills its own tables page by
// page), into fresh 2 MB pages 30-60 ms, into pages already used a few milliseconds. So a
// body's buffer asks for large pages and maps its pages in bulk ahead of the reads. The
// contents never change; both are hints that kernels without them ignore.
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

bool hasHttpStatus(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

bool isTransportFailure(const QNetworkReply& reply) {
    const auto code = reply.error();
    if (code == QNetworkReply::NoError) return false;
    if (!hasHttpStatus(reply)) return true;
    // Below these, Qt reports an HTTP status as an error code; these are failures of the
    // connection or of the protocol itself, even after a status line arrived.
    return (code >= 1 && code < 200) || code == QNetworkReply::ProtocolUnknownError ||
           code == QNetworkReply::ProtocolFailure;
}

std::exception_ptr transportErrorOf(const QNetworkReply& reply, bool cancelledByUs) {
    const auto code = reply.error();
    if (cancelledByUs) return std::make_exception_ptr(CancellationError());
    // An abort we did not ask for is the transfer time-out of the request.
    if (code == QNetworkReply::OperationCanceledError || code == QNetworkReply::TimeoutError) {
        return std::make_exception_ptr(TransportError(code, QStringLiteral("The request timed out.")));
    }
    // A handshake our trust rules refused: their reason, not the TLS library's text.
    if (code == QNetworkReply::SslHandshakeFailedError) {
        if (const QString refusal = TLSDelegate::refusalOf(reply); !refusal.isEmpty()) {
            return std::make_exception_ptr(TransportError(code, refusal));
        }
    }
    return std::make_exception_ptr(TransportError(code, reply.errorString()));
}

ReplyReader::ReplyReader(QNetworkReply* reply) : m_reply(reply) {
    if (reply) watchConnection(reply);
}

ReplyReader::~ReplyReader() {
    if (m_reply) deleteWhenSafe(m_reply.data());
}

QCoro::Task<void> ReplyReader::waitForActivity(CancelToken token) {
    co_await ActivityAwaiter(m_reply.data(), std::move(token));
}

void ReplyReader::throwIfFailed() const {
    if (!m_reply) throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("The connection was closed."));
    if (isTransportFailure(*m_reply)) std::rethrow_exception(transportErrorOf(*m_reply, false));
}

QCoro::Task<void> ReplyReader::waitForHead(CancelToken token) {
    for (;;) {
        token.throwIfCancelled();
        if (!m_reply) throwIfFailed();
        if (hasHttpStatus(*m_reply)) co_return;
        if (m_reply->isFinished()) {
            throwIfFailed();
            co_return;
        }
        co_await waitForActivity(token);
    }
}

int ReplyReader::status() const {
    if (!m_reply) return 0;
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray ReplyReader::header(const QByteArray& name) const { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }

qint64 ReplyReader::bytesAvailable() const { return m_reply ? m_reply->bytesAvailable() : 0; }

QCoro::Task<std::optional<QByteArray>> ReplyReader::read(CancelToken token) {
    for (;;) {
        token.throwIfCancelled();
        if (!m_reply) throwIfFailed();
        // Bounded pieces: small buffers are reused by the allocator, where one piece of
        // everything that has arrived would be a fresh, page-faulted block each time.
        if (m_reply->bytesAvailable() > 0) co_return m_reply->read(kPieceSize);
        if (m_reply->isFinished()) {
            throwIfFailed();
            co_return std::nullopt;
        }
        co_await waitForActivity(token);
    }
}

QCoro::Task<QByteArray> ReplyReader::readUpTo(qsizetype limit, CancelToken token) {
    QByteArray out;
    while (out.size() < limit) {
        token.throwIfCancelled();
        if (!m_reply) throwIfFailed();
        if (m_reply->bytesAvailable() > 0) {
            out += m_reply->read(limit - out.size());
            continue;
        }
        if (m_reply->isFinished()) {
            throwIfFailed();
            break;
        }
        co_await waitForActivity(token);
    }
    co_return out;
}

std::optional<qint64> ReplyReader::plainContentLength() const {
    // Answers that never carry a body, whatever their Content-Length says.
    const int code = status();
    if (code == 204 || code == 304 || (code >= 100 && code < 200)) return std::nullopt;
    if (m_reply->operation() == QNetworkAccessManager::HeadOperation ||
        m_reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "HEAD") {
        return std::nullopt;
    }
    // A compressed answer's length is not its body's (Qt drops the header when it inflates).
    const QByteArray encoding = header("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return std::nullopt;
    bool ok = false;
    const qint64 length = header("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

QCoro::Task<QByteArray> ReplyReader::readAll(CancelToken token) {
    // Qt's network thread hands the body over in pieces no larger than this buffer, small
    // enough for its allocator to reuse them: unbounded, it takes whatever the socket holds,
    // megabytes at a time in fresh memory.
    if (m_reply) m_reply->setReadBufferSize(kReadBufferSize);
    co_await waitForHead(token);
    // A size hint only: a redirect followed later brings another head.
    const std::optional<qint64> hint = plainContentLength();
    // Reading as the pieces arrive keeps Qt's own buffers small and reused, and the body
    // is written once, into memory touched for the first time only there.
    QByteArray body;
    body.reserve(qsizetype(std::min<qint64>(hint.value_or(kPieceSize), kLargestReservation)) + kBodyPadding);
    preferLargePages(body.constData(), body.constData() + body.capacity());
    qsizetype mapped = 0; // bytes of the buffer whose pages are mapped
    for (;;) {
        token.throwIfCancelled();
        if (!m_reply) throwIfFailed();
        if (const qint64 available = m_reply->bytesAvailable(); available > 0) {
            const qsizetype size = body.size();
            const qsizetype piece = qsizetype(std::min(available, kPieceSize));
            if (size + piece + kBodyPadding > body.capacity()) {
                body.reserve(std::max(body.capacity() * 2, size + piece + kBodyPadding));
                preferLargePages(body.constData(), body.constData() + body.capacity());
                mapped = std::min(mapped, size); // the buffer may have moved
            }
            if (size + piece > mapped) {
                const qsizetype to = std::min(body.capacity(), std::max(size + piece, mapped + kMapAhead));
                mapPages(body.constData() + mapped, body.constData() + to);
                mapped = to;
            }
            body.resize(size + piece);
            const qint64 got = m_reply->read(body.data() + size, piece);
            if (got <= 0) {
                throwIfFailed();
                throw TransportError(QNetworkReply::UnknownNetworkError, QStringLiteral("The connection was closed."));
            }
            body.resize(size + qsizetype(got));
            continue;
        }
        if (m_reply->isFinished()) break;
        co_await waitForActivity(token);
    }
    throwIfFailed();
    if (const auto expected = plainContentLength(); expected && body.size() != *expected) {
        throw TransportError(QNetworkReply::RemoteHostClosedError,
                             QStringLiteral("The connection closed before the whole answer arrived."));
    }
    co_return body;
}

} // namespace tolvik
