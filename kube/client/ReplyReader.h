// ReplyReader: awaits one QNetworkReply piece by piece: its head, each chunk of its body,
// its end. It owns the reply and deletes it (later) when it goes; an unfinished reply is
// aborted first, once its connection is up (never while that connection is being set up).
//
//   ReplyReader reader(manager.get(request));
//   co_await reader.waitForHead(token);             // status and headers known
//   while (auto chunk = co_await reader.read(token)) consume(*chunk);
//
// Every wait is cancellable through its token: cancelling aborts the reply (as above) and
// the wait throws CancellationError at once. A failure of the connection throws TransportError.
#pragma once

#include "infra/async/Cancel.h"

#include <QByteArray>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkReply;

namespace tolvik {

class ReplyReader {
public:
    explicit ReplyReader(QNetworkReply* reply);
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;
    ~ReplyReader();

    // Waits until the status line and headers have arrived (or the reply ended).
    // Throws TransportError when the reply ended without an HTTP answer.
    QCoro::Task<void> waitForHead(CancelToken token);

    // The HTTP status; 0 before the head.
    [[nodiscard]] int status() const;
    [[nodiscard]] QByteArray header(const QByteArray& name) const;

    // The next piece of the body (at most 64 KiB), or nothing at its end. Throws
    // TransportError when the connection fails before the body ended.
    QCoro::Task<std::optional<QByteArray>> read(CancelToken token);

    // Body bytes that have arrived and can be read without waiting.
    [[nodiscard]] qint64 bytesAvailable() const;

    // Up to `limit` bytes of the body (fewer when it ends first); stops reading there.
    QCoro::Task<QByteArray> readUpTo(qsizetype limit, CancelToken token);

    // The whole body, read piece by piece as it arrives into one buffer with kBodyPadding
    // bytes of spare capacity after the data. A large body (by its Content-Length, or once
    // it has grown large) is assembled on the thread pool, so that its pages are never
    // first written on this thread. Throws TransportError when the connection fails, or
    // the body ends short of its Content-Length, before it is whole.
    QCoro::Task<QByteArray> readAll(CancelToken token);

    // Spare capacity after a body from readAll: the JSON parser may read this far past the
    // end of its input (simdjson's SIMDJSON_PADDING).
    static constexpr qsizetype kBodyPadding = 64;

    [[nodiscard]] QNetworkReply* reply() const { return m_reply.data(); }

private:
    // Resolves when the reply has news (bytes, head, end) or is gone.
    QCoro::Task<void> waitForActivity(CancelToken token);
    void throwIfFailed() const;
    // The answer's Content-Length when it is the body's length (no content coding).
    [[nodiscard]] std::optional<qint64> plainContentLength() const;

    QPointer<QNetworkReply> m_reply;
};

// True when the reply ended with a failure of the connection rather than an HTTP status.
[[nodiscard]] bool isTransportFailure(const QNetworkReply& reply);
// The TransportError of a failed reply.
[[nodiscard]] std::exception_ptr transportErrorOf(const QNetworkReply& reply, bool cancelledByUs);

} // namespace tolvik
