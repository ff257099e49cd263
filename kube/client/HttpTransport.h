// HttpTransport: the HTTP connections of one API client.
//
// Buffered requests (lists, reads, writes) share one QNetworkAccessManager. Long-lived
// streams (watches, followed logs) never share its connections: they run on managers of
// their own, at most kStreamsPerManager streams each, so that no number of open streams
// can hold a buffered request in Qt's queue (Qt opens at most six HTTP/1.1 connections per
// host and manager and queues the rest). Managers left without streams are released.
//
// Every request carries the client's TLS configuration (client identity, no CA list of
// Qt's own); a server certificate Qt cannot verify reaches `TlsSettings::acceptPeer`,
// and the handshake goes on only when it answers true. Redirects are followed only to
// the same scheme, host and port, so a bearer token never leaves for another server.
//
//   HttpTransport transport(tls);
//   HttpAnswer a = co_await transport.fetch(request, "GET", std::nullopt, token);
//   auto stream = co_await transport.openStream(request, token);  // head arrived
//
// Owned by its K8sClient; lives on the main thread.
#pragma once

#include "infra/async/Cancel.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolvik {

class ReplyReader;

struct TlsSettings {
    // The client identity, protocols and an empty CA list (so that Qt verifies nothing).
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Decides on the server once Qt reported errors: the peer's chain (leaf first) and the
    // host of the request URL. True continues the handshake. Unset: every server is refused.
    std::function<bool(const QList<QSslCertificate>& chain, const QString& host)> acceptPeer;
};

// A whole answer with an HTTP status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

class HttpTransport {
public:
    static constexpr int kStreamsPerManager = 6;

    explicit HttpTransport(TlsSettings tls);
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

    [[nodiscard]] const TlsSettings& tls() const { return m_tls; }
    // Managers currently carrying streams (for tests of the connection layout).
    [[nodiscard]] int streamManagerCount() const { return int(m_streamManagers.size()); }

private:
    struct StreamManager {
        QNetworkAccessManager* manager = nullptr;
        int openStreams = 0;
    };

    QNetworkAccessManager* newManager();
    void prepare(QNetworkRequest& request) const;
    void watchTls(QNetworkReply* reply) const;
    QNetworkAccessManager* acquireStreamManager();
    void releaseStreamManager(QNetworkAccessManager* manager);

    TlsSettings m_tls;
    QNetworkAccessManager* m_buffered = nullptr;
    std::vector<StreamManager> m_streamManagers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tolvik
