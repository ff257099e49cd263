// FetchThread: buffered HTTP requests (lists, reads, writes) sent and read on a thread of
// their own, so that the calling (main) thread does the same small amount of work for an
// answer of any size: it hands the request over and takes the finished answer back.
//
// The thread starts with the first request. On it live one QNetworkAccessManager, judged
// by the cluster's TLSDelegate, and every reply; each answer's body is read there as it
// arrives into one buffer (BodyBuffer), checked against its Content-Length, and only the
// whole answer (or its error) is posted back. Qt's own network thread still does the
// socket and TLS work beneath.
//
//   FetchThread fetcher(tls);
//   HttpAnswer a = co_await fetcher.fetch(request, "GET", std::nullopt, token);
//
// Cancelling `token` ends the awaiting fetch at once with CancellationError and aborts the
// reply on its thread; nothing of it is delivered afterwards. Destroying the FetchThread
// (on the thread that made it) ends every fetch still waiting with TransportError, deletes
// the manager and its replies on their thread and stops the thread before it returns;
// the application's end does the same for one still alive then.
#pragma once

#include "infra/async/Cancel.h"
#include "kube/auth/TLSDelegate.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QThread;

namespace tolvik {

// A whole answer with an HTTP status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

namespace detail {
// Called on the thread that reads an answer's body, once per piece read, with the piece's
// size: tests check where bodies are read. Screens never set it; an empty function removes it.
using BodyReadObserver = std::function<void(qsizetype bytes)>;
void setBodyReadObserver(BodyReadObserver observer);
} // namespace detail

class FetchThread {
public:
    // Spare capacity after every body: the JSON parser may read this far past the end of
    // its input (simdjson's SIMDJSON_PADDING).
    static constexpr qsizetype kBodyPadding = 64;

    explicit FetchThread(TLSDelegate tls);
    FetchThread(const FetchThread&) = delete;
    FetchThread& operator=(const FetchThread&) = delete;
    ~FetchThread();

    // Sends the request (prepared by the caller) and reads the whole answer. Throws
    // TransportError when no HTTP answer arrives whole, CancellationError when `token` is
    // cancelled.
    QCoro::Task<HttpAnswer> fetch(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                  CancelToken token);

    struct Flight;

private:
    // Ends the waiting fetches, deletes what lives on the thread and stops it. Idempotent.
    void shutDown();
    static void shutDownAll();

    TLSDelegate m_tls;
    QThread* m_thread = nullptr;  // started with the first fetch
    QObject* m_home = nullptr;    // lives on m_thread; the manager is its child
    bool m_stopped = false;
    std::vector<std::weak_ptr<Flight>> m_flights;
};

} // namespace tolvik
