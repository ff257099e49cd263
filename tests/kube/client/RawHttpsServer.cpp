/*
 * Runs a small HTTPS server on loopback that splits the byte stream into requests itself and
 * leaves the answers to the test. Each accepted TLS socket gets a RawConnection, which buffers
 * input and calls onRequest for each complete request; the server records it and hands it to the
 * handler with the connection to answer on. An answer goes out whole through respond(), or as
 * startChunked(), chunk() calls and endChunked(), in that order. A connection is a child of its
 * socket and is deleted with it.
 */
#include "tests/kube/client/RawHttpsServer.h"

#include "sim/HttpTypes.h"
#include "sim/pki/CertFactory.h"

#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace tolvik::test {

namespace {

struct HttpsPki {
    pki::Issued ca;
    pki::Issued server;
};

// Made once, on first use, and shared by all servers in the process, so the CA from caPem()
// matches each server's certificate.
const HttpsPki& httpsPki() {
    static const HttpsPki pki = [] {
        HttpsPki p;
        p.ca = pki::CertFactory::makeCA("raw-test-ca");
        p.server = pki::CertFactory::issue(p.ca, {.commonName = "raw", .dnsNames = {"localhost"}, .ipAddresses = {"127.0.0.1"}});
        return p;
    }();
    return pki;
}

} // namespace

// Gives the first match, ignoring case. A missing header and an empty one look the same here;
// hasHeader() tells them apart.
QByteArray RawRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

bool RawRequest::hasHeader(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

RawConnection::RawConnection(QSslSocket* socket, int id) : QObject(socket), m_socket(socket), m_id(id) {
    connect(socket, &QSslSocket::readyRead, this, &RawConnection::readMore);
}

// One read may bring part of a request or several at once. An incomplete request stays in the
// buffer and is parsed again from its start when more arrives.
void RawConnection::readMore() {
    m_buffer += m_socket->readAll();
    for (;;) {
        const int headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        RawRequest rq;
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        rq.method = first.value(0);
        rq.target = first.value(1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Skips lines without a colon and lines with nothing before it.
            if (colon <= 0) continue;
            rq.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
                length = line.mid(colon + 1).trimmed().toLongLong();
            }
        }
        // With the head ending at 50 and a body of 10, 50 + 4 + 10 = 64 bytes are needed; the 4
        // are the blank line's separator.
        if (m_buffer.size() < headEnd + 4 + length) return;
        rq.body = m_buffer.mid(headEnd + 4, length);
        rq.connection = m_id;
        // Removed before the callback runs, so anything the callback sets off finds only the bytes
        // after this request.
        m_buffer.remove(0, headEnd + 4 + length);
        if (onRequest) onRequest(std::move(rq));
        if (!m_socket) return;
    }
}

void RawConnection::respond(int status, const QByteArray& body, const QByteArray& contentType,
                            const QList<std::pair<QByteArray, QByteArray>>& extraHeaders) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + sim::reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [k, v] : extraHeaders) head += k + ": " + v + "\r\n";
    head += "\r\n";
    writeRaw(head + body);
}

void RawConnection::startChunked(int status, const QByteArray& contentType) {
    writeRaw("HTTP/1.1 " + QByteArray::number(status) + ' ' + sim::reasonPhrase(status) + "\r\nContent-Type: " + contentType +
             "\r\nTransfer-Encoding: chunked\r\n\r\n");
}

void RawConnection::chunk(const QByteArray& data) {
    // A chunk of size zero ends a chunked body, so empty data must not be written as one.
    if (data.isEmpty()) return;
    // The size is written in hexadecimal: 26 bytes are announced as "1a".
    writeRaw(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

void RawConnection::endChunked() { writeRaw("0\r\n\r\n"); }

void RawConnection::writeRaw(const QByteArray& bytes) {
    if (!m_socket) return;
    m_socket->write(bytes);
    m_socket->flush();
}

void RawConnection::close() {
    if (m_socket) m_socket->disconnectFromHost();
}

bool RawConnection::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

RawHttpsServer::RawHttpsServer() : m_server(new QSslServer(this)) {
    const HttpsPki& p = httpsPki();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(p.server.certPem)));
    config.setPrivateKey(QSslKey(QByteArray::fromStdString(p.server.keyPem), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(config);
    // QSslServer queues a connection once its TLS handshake is done, and this signal comes after
    // the queueing, so accept() finds a socket that is ready for use.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &RawHttpsServer::accept);
    m_server->setMaxPendingConnections(1000);
    m_server->listen(QHostAddress::LocalHost, 0);
}

RawHttpsServer::~RawHttpsServer() = default;

quint16 RawHttpsServer::port() const { return m_server->serverPort(); }

QUrl RawHttpsServer::url(const QString& path) const {
    QUrl u(QStringLiteral("https://127.0.0.1:%1").arg(port()));
    u.setPath(path);
    return u;
}

QByteArray RawHttpsServer::caPem() { return QByteArray::fromStdString(httpsPki().ca.certPem); }

void RawHttpsServer::accept() {
    while (m_server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection());
        if (!socket) continue;
        auto* connection = new RawConnection(socket, m_nextId++);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<RawConnection> guard(connection);
        // The callback is stored in the connection it refers to; the guarded pointer becomes null
        // if that connection is deleted.
        connection->onRequest = [this, guard](RawRequest rq) {
            // Recorded before the handler runs, so the handler already finds its own request in
            // the list, and requests are kept even when no handler is set.
            m_requests.push_back(rq);
            if (m_handler && guard) m_handler(rq, guard.data());
        };
    }
}

} // namespace tolvik::test
