// ChannelTestServer: a WebSocket server over real TLS on 127.0.0.1 for channel-socket tests.
//
// It speaks "v4.channel.k8s.io" and hands every accepted connection to the test's handler,
// after recording the request (path, query, Authorization header). Ready-made handlers run
// a command through the real /bin/sh (exec), or relay channel 0 to a TCP backend
// (port-forward). Certificates are made once per process.
//
//   ChannelTestServer server;
//   server.setHandler(ChannelTestServer::shellExec(dir));
//   auto socket = runTask(ChannelSocket::open(server.settings("/exec", items)));
#pragma once

#include "kube/client/ChannelExec.h"
#include "kube/client/ChannelSocket.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace tolvik::pki {
struct Issued;
}

namespace tolvik::test {

class ChannelTestServer {
public:
    struct Request {
        QUrl url;                  // path and query as received
        bool hasAuthorization = false;
        QByteArray authorization;
        QSslCertificate clientCertificate; // null without one
        QByteArray applicationProtocol;    // negotiated by ALPN
    };
    using Handler = std::function<void(QWebSocket* socket, const Request& request)>;

    // `subprotocols`: what the server agrees to (empty: names none in its reply).
    explicit ChannelTestServer(QStringList subprotocols = {QString::fromLatin1(ChannelSocket::kSubprotocol)});
    ~ChannelTestServer();

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Makes the server refuse every upgrade.
    void refuseUpgrades() { m_refuse = true; }
    // Serves a certificate from the test authority whose alternative names are only `dnsNames`.
    void presentCertificateFor(const std::vector<std::string>& dnsNames);
    // Serves `leaf` (a P-256 certificate and key from any authority).
    void presentCertificate(const pki::Issued& leaf);
    // The test authority's certificate (PEM), for trust rules that anchor on it.
    [[nodiscard]] static QByteArray authorityPem();
    // Makes the server demand a client certificate issued by the test authority.
    void requireClientCertificates();
    // A client certificate and key from the test authority (common name "alice").
    [[nodiscard]] static QSslConfiguration withClientIdentity(QSslConfiguration tls);

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QUrl baseUrl() const; // https://127.0.0.1:<port>
    [[nodiscard]] QUrl url(const QString& path, const QueryItems& query = {}) const;
    // Settings that trust this server's certificate (by our own decision) and no other.
    [[nodiscard]] ChannelSocket::Settings settings(const QString& path, const QueryItems& query = {}) const;
    // An opener over settings(): what the API client does, minus credentials.
    [[nodiscard]] ChannelOpener opener() const;

    [[nodiscard]] const std::vector<Request>& requests() const { return m_requests; }
    [[nodiscard]] static QSslCertificate serverCertificate();

    // Runs the "command" query items as a process in `workingDirectory`: channel 0 feeds its
    // standard input, its output goes out on channels 1 and 2, then the status on channel 3
    // and a close message.
    static Handler shellExec(QString workingDirectory);
    // Relays channel 0 to a TCP backend on 127.0.0.1:backendPort after sending the port
    // headers (`header` on channels 0 and 1); closes when the backend does.
    static Handler portForward(quint16 backendPort, QByteArray header = QByteArray("\x50\x00", 2));

private:
    std::unique_ptr<QWebSocketServer> m_server;
    Handler m_handler;
    bool m_refuse = false;
    std::vector<Request> m_requests;
};

// Channel message helper: the channel byte followed by the payload.
[[nodiscard]] QByteArray frame(char channel, const QByteArray& payload);

} // namespace tolvik::test
