// TlsTestServer: a small HTTPS server on 127.0.0.1 for TLS tests.
//
// It presents a chosen certificate chain and key, optionally requires a client
// certificate issued by a given CA, and answers every request with one fixed HTTP reply
// ("200 OK", the body given) before closing the connection. It records what it saw, so
// tests can tell whether a request was sent at all and which client certificate came with it.
// It may listen on a chosen port, so that it can take the place of a server that stopped.
//
//   TlsTestServer server({.chainPem = leaf.certPem + ca.certPem, .keyPem = leaf.keyPem});
//   QUrl url = server.url("localhost");           // https://localhost:<port>/
//   ... run the client ...
//   EXPECT_EQ(server.requestCount(), 0);          // rejected before anything was sent
//
// Lives on the test's thread; the event loop must run for it to serve.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <memory>
#include <string>

class QSslServer;
class QSslSocket;

namespace tolvik::test {

class TlsTestServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string chainPem;          // leaf first, then any intermediates
        std::string keyPem;            // the leaf's private key
        std::string clientCaPem;       // non-empty: a client certificate from this CA is required
        QByteArray body = "ok";
        quint16 port = 0;              // 0: a port the system chooses
    };

    explicit TlsTestServer(Options options, QObject* parent = nullptr);
    ~TlsTestServer() override;

    [[nodiscard]] quint16 port() const;
    // https://<host>:<port>/ for a host that resolves to 127.0.0.1 ("localhost", "127.0.0.1").
    [[nodiscard]] QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const;

    // Complete requests received (their header block read).
    [[nodiscard]] int requestCount() const { return m_requests; }
    // Handshakes that completed.
    [[nodiscard]] int handshakeCount() const { return m_handshakes; }
    // Connections that reached the server, and those of them that have ended (their
    // handshake failed, or they closed).
    [[nodiscard]] int connectionCount() const { return m_connections; }
    [[nodiscard]] int endedConnectionCount() const { return m_endedConnections; }
    // Bytes received after a handshake, on every connection (any part of a request).
    [[nodiscard]] qint64 receivedBytes() const { return m_receivedBytes; }
    // The client certificate chain presented in the last completed handshake.
    [[nodiscard]] const QList<QSslCertificate>& lastClientChain() const { return m_lastClientChain; }

private:
    void serve(QSslSocket* socket);

    Options m_options;
    std::unique_ptr<QSslServer> m_server;
    int m_requests = 0;
    int m_handshakes = 0;
    int m_connections = 0;
    int m_endedConnections = 0;
    qint64 m_receivedBytes = 0;
    QList<QSslCertificate> m_lastClientChain;
};

} // namespace tolvik::test
