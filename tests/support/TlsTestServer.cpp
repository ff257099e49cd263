/*
 * Serves one fixed reply over TLS and counts what reaches each stage: a connection when its
 * handshake starts, a handshake when the connection becomes pending, a request when its header
 * block ends, an end when the socket is destroyed. The constructor sets up TLS and the signals
 * before it listens; from then on the event loop drives everything, handing each encrypted socket
 * to serve().
 */
#include "tests/support/TlsTestServer.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <stdexcept>

namespace tolvik::test {

namespace {
// QSslKey must be told the algorithm and is null when the PEM does not fit it, so EC is tried
// first, then RSA; a key of neither kind throws.
QSslKey keyFromPem(const std::string& pem) {
    const QByteArray bytes = QByteArray::fromStdString(pem);
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        QSslKey key(bytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) return key;
    }
    throw std::runtime_error("TlsTestServer: unreadable key");
}
} // namespace

TlsTestServer::TlsTestServer(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_server(std::make_unique<QSslServer>()) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(QByteArray::fromStdString(m_options.chainPem));
    if (chain.isEmpty()) throw std::runtime_error("TlsTestServer: no certificate");
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(keyFromPem(m_options.keyPem));
    if (m_options.clientCaPem.empty()) {
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
    } else {
        config.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(m_options.clientCaPem)));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    m_server->setSslConfiguration(config);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server->hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection());
            if (socket) serve(socket);
        }
    });
    // Every connection's socket is deleted when it ends, whether its handshake failed or not.
    connect(m_server.get(), &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) {
        // Counted before the outcome is known, so a client that turns down the certificate still
        // shows up as a connection, though not as a handshake.
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { ++m_endedConnections; });
    });
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port)) throw std::runtime_error("TlsTestServer: cannot listen");
}

// The server's sockets go while the counters they report to still live.
TlsTestServer::~TlsTestServer() { m_server.reset(); }

quint16 TlsTestServer::port() const { return m_server->serverPort(); }

QUrl TlsTestServer::url(const QString& host) const {
    QUrl u;
    u.setScheme(QStringLiteral("https"));
    u.setHost(host);
    u.setPort(port());
    u.setPath(QStringLiteral("/"));
    return u;
}

void TlsTestServer::serve(QSslSocket* socket) {
    socket->setParent(this);
    // The handshake was completed by QSslServer before the connection became pending.
    ++m_handshakes;
    m_lastClientChain = socket->peerCertificateChain();
    // Shared by the copies of the lambda, so a header block split over several reads is put
    // together before it is answered.
    auto buffer = std::make_shared<QByteArray>();
    auto answer = [this, socket, buffer] {
        const QByteArray bytes = socket->readAll();
        m_receivedBytes += bytes.size();
        buffer->append(bytes);
        if (!buffer->contains("\r\n\r\n")) return;
        buffer->clear();
        ++m_requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(m_options.body.size()) + "\r\n\r\n" + m_options.body);
        // Closes only after the reply is written out; disconnected then leads to deleteLater, and
        // the deletion to the count of ended connections.
        socket->disconnectFromHost();
    };
    connect(socket, &QSslSocket::readyRead, this, answer);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came before readyRead was connected raise no new signal, so the first look is
    // made by hand.
    answer();
}

} // namespace tolvik::test
