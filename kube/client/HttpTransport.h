// HttpTransport: the HTTP connections of one API client.
//
// Buffered requests (lists, reads, writes) run on a thread of their own (FetchThread), so
// that however large an answer is, the calling thread only hands the request over and takes
// the whole answer back. Long-lived streams (watches, followed logs) never share their
// connections: they run on managers of their own on this thread, at most kStreamsPerManager
// streams each, so that no number of open streams can hold a buffered request in Qt's
// queue (Qt opens at most six HTTP/1.1 connections per host and manager and queues the
// rest). Managers left without streams are released.
//
// Every request carries the cluster's TLS configuration (client identity, no CA list of
// Qt's own), and every manager is judged by the cluster's TLSDelegate: the handshake goes
// on only when its trust rules accept the server. Redirects are followed only to the
// same scheme, host and port, so a bearer token never leaves for another server.
//
//   HttpTransport transport(TLSDelegate(caPem, insecure, identity));
//   HttpAnswer a = co_await transport.fetch(request, "GET", std::nullopt, token);
//   auto stream = co_await transport.openStream(request, token);  // head arrived
//
// Owned by its K8sClient; lives on the main thread (its fetch thread is stopped when it goes).
#pragma once

#include "infra/async/Cancel.h"
#include "kube/auth/TLSDelegate.h"
#include "kube/client/FetchThread.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace tolvik {

class ReplyReader;

class HttpTransport {
public:
    static constexpr int kStreamsPerManager = 6;

    explicit HttpTransport(TLSDelegate tls);
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;
    ~HttpTransport();

    // Sends the request and reads the whole answer. Throws TransportError when no HTTP
    // answer arrives whole, CancellationError when `token` is cancelled (the request is
    // aborted).
    QCoro::Task<HttpAnswer> fetch(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                  CancelToken token);

    // Starts a GET on a stream connection and returns once the answer's head arrived.
    QCoro::Task<std::unique_ptr<ReplyReader>> openStream(QNetworkRequest request, CancelToken token);

    [[nodiscard]] const TLSDelegate& tls() const { return m_tls; }
    // Managers currently carrying streams (for tests of the connection layout).
    [[nodiscard]] int streamManagerCount() const { return int(m_streamManagers.size()); }

private:
    struct StreamManager {
        QNetworkAccessManager* manager = nullptr;
        int openStreams = 0;
    };

    QNetworkAccessManager* newManager();
    void prepare(QNetworkRequest& request) const;
    QNetworkAccessManager* acquireStreamManager();
    void releaseStreamManager(QNetworkAccessManager* manager);

    TLSDelegate m_tls;
    QSslConfiguration m_sslConfiguration;
    FetchThread m_fetcher;
    std::vector<StreamManager> m_streamManagers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tolvik
