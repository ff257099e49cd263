// ReplyReader: awaits one QNetworkReply piece by piece: its head, each chunk of its body,
// its end. It owns the reply and deletes it (later) when it goes; an unfinished reply is
// aborted first, once its connection is up (never while that connection is being set up).
//
//   ReplyReader reader(manager.get(request));
//   co_await reader.waitForHead(token);             // status and headers known
//   while (auto chunk = co_await reader.read(token)) consume(*chunk);
//
// Streams (watches, logs) read through it on the thread their reply lives on; whole
// answers are read on the fetch thread (FetchThread).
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

    [[nodiscard]] QNetworkReply* reply() const { return m_reply.data(); }

private:
    // Resolves when the reply has news (bytes, head, end) or is gone.
    QCoro::Task<void> waitForActivity(CancelToken token);
    void throwIfFailed() const;

    QPointer<QNetworkReply> m_reply;
};

// True when the reply ended with a failure of the connection rather than an HTTP status.
[[nodiscard]] bool isTransportFailure(const QNetworkReply& reply);
// The TransportError of a failed reply.
[[nodiscard]] std::exception_ptr transportErrorOf(const QNetworkReply& reply, bool cancelledByUs);
// The answer's Content-Length once its head arrived, when that is the body's length (a body
// is due and no content coding applies).
[[nodiscard]] std::optional<qint64> plainContentLength(const QNetworkReply& reply);

} // namespace tolvik
