#include "kube/client/ReplyReader.h"

#include "infra/async/ReplyAbort.h"
#include "kube/auth/TLSDelegate.h"
#include "kube/client/ClientError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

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

std::optional<qint64> plainContentLength(const QNetworkReply& reply) {
    // Answers that never carry a body, whatever their Content-Length says.
    const int code = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code == 204 || code == 304 || (code >= 100 && code < 200)) return std::nullopt;
    if (reply.operation() == QNetworkAccessManager::HeadOperation ||
        reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "HEAD") {
        return std::nullopt;
    }
    // A compressed answer's length is not its body's (Qt drops the header when it inflates).
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return std::nullopt;
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

} // namespace tolvik
