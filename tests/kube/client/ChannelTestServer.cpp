/*
 * Serves WebSocket connections over TLS on the loopback address, with certificates generated in
 * memory, and plays the remote end of exec and port-forward sessions. The constructor sets up TLS,
 * subprotocols and signal handlers, then listens; each accepted socket is recorded as a Request
 * and passed to the handler, which takes over its traffic. Messages carry a leading channel byte
 * in both directions. Later TLS changes edit a copy of the server's configuration and set it back,
 * so they must come before the client connects. All of it is driven by Qt signals and needs a
 * running event loop.
 */
#include "tests/kube/client/ChannelTestServer.h"

#include "sim/pki/CertFactory.h"

#include <QProcess>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace tolvik::test {

namespace {

struct Pki {
    pki::Issued ca;
    pki::Issued server;
    pki::Issued client;
    QSslCertificate serverCert;
    QSslKey serverKey;
};

// Built on the first call and then shared, so the server certificate, the client identity and the
// leaves from presentCertificateFor() all chain to the same authority.
const Pki& testPki() {
    static const Pki pki = [] {
        Pki p;
        p.ca = pki::CertFactory::makeCA("channel-test-ca");
        p.server = pki::CertFactory::issue(p.ca, {.commonName = "apiserver", .dnsNames = {"localhost"},
                                                  .ipAddresses = {"127.0.0.1"}});
        p.serverCert = QSslCertificate(QByteArray::fromStdString(p.server.certPem), QSsl::Pem);
        p.serverKey = QSslKey(QByteArray::fromStdString(p.server.keyPem), QSsl::Ec, QSsl::Pem);
        p.client = pki::CertFactory::issue(p.ca, {.commonName = "alice", .serverAuth = false, .clientAuth = true});
        return p;
    }();
    return pki;
}

} // namespace

// `channel` is a byte value, not a digit: frame(3, "x") gives the two bytes 0x03 and 'x'.
QByteArray frame(char channel, const QByteArray& payload) { return QByteArray(1, channel) + payload; }

ChannelTestServer::ChannelTestServer(QStringList subprotocols)
    : m_server(std::make_unique<QWebSocketServer>(QStringLiteral("channel-test"), QWebSocketServer::SecureMode)) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(testPki().serverCert);
    tls.setPrivateKey(testPki().serverKey);
    // With VerifyNone the server asks for no client certificate; requireClientCertificates()
    // changes that.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setAllowedNextProtocols({QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")});
    m_server->setSslConfiguration(tls);
    m_server->setSupportedSubprotocols(subprotocols);
    // m_refuse is read at each handshake, so refuseUpgrades() also takes effect on a server that
    // is already listening.
    QObject::connect(m_server.get(), &QWebSocketServer::originAuthenticationRequired,
                     [this](QWebSocketCorsAuthenticator* auth) { auth->setAllowed(!m_refuse); });
    QObject::connect(m_server.get(), &QWebSocketServer::newConnection, [this] {
        // Drains the queue, as several connections may be pending; null ends the loop.
        while (QWebSocket* ws = m_server->nextPendingConnection()) {
            // QWebSocketServer gives up ownership of the sockets it hands out, so the parent makes
            // sure they die with the server at the latest.
            ws->setParent(m_server.get());
            Request request;
            request.url = ws->requestUrl();
            // Kept apart from the value because an absent header and an empty one both read as an
            // empty array.
            request.hasAuthorization = ws->request().hasRawHeader("Authorization");
            request.authorization = ws->request().rawHeader("Authorization");
            request.clientCertificate = ws->sslConfiguration().peerCertificate();
            request.applicationProtocol = ws->sslConfiguration().nextNegotiatedProtocol();
            // Recorded before the handler runs, so tests see the request even with no handler set.
            m_requests.push_back(request);
            // Deletion is deferred because the signal is emitted by the socket itself; the
            // handlers' process or backend, being its child, goes too.
            QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            if (m_handler) m_handler(ws, request);
        }
    });
    // Port 0 lets the system pick a free port, which port() then reports, so servers can run side
    // by side.
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) qFatal("channel test server cannot listen");
}

// Defined here because the unique_ptr needs the complete QWebSocketServer, which the header only
// declares.
ChannelTestServer::~ChannelTestServer() = default;

void ChannelTestServer::presentCertificateFor(const std::vector<std::string>& dnsNames) {
    presentCertificate(pki::CertFactory::issue(testPki().ca, {.commonName = "127.0.0.1", .dnsNames = dnsNames}));
}

// Starting from the current configuration keeps the ALPN list and any client certificate demand.
// The rule in settings() still compares with the original server certificate, so it returns false
// for this leaf.
void ChannelTestServer::presentCertificate(const pki::Issued& leaf) {
    QSslConfiguration tls = m_server->sslConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(leaf.certPem), QSsl::Pem));
    tls.setPrivateKey(QSslKey(QByteArray::fromStdString(leaf.keyPem), QSsl::Ec, QSsl::Pem));
    m_server->setSslConfiguration(tls);
}

QByteArray ChannelTestServer::authorityPem() { return QByteArray::fromStdString(testPki().ca.certPem); }

void ChannelTestServer::requireClientCertificates() {
    QSslConfiguration tls = m_server->sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setCaCertificates({QSslCertificate(QByteArray::fromStdString(testPki().ca.certPem), QSsl::Pem)});
    m_server->setSslConfiguration(tls);
}

// Only the identity is replaced; the caller's other TLS settings are carried over.
QSslConfiguration ChannelTestServer::withClientIdentity(QSslConfiguration tls) {
    tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(testPki().client.certPem), QSsl::Pem));
    tls.setPrivateKey(QSslKey(QByteArray::fromStdString(testPki().client.keyPem), QSsl::Ec, QSsl::Pem));
    return tls;
}

quint16 ChannelTestServer::port() const { return m_server->serverPort(); }

QUrl ChannelTestServer::baseUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port())); }

QUrl ChannelTestServer::url(const QString& path, const QueryItems& query) const {
    return *channelSocketUrl(baseUrl(), path, query);
}

QSslCertificate ChannelTestServer::serverCertificate() { return testPki().serverCert; }

ChannelSocket::Settings ChannelTestServer::settings(const QString& path, const QueryItems& query) const {
    ChannelSocket::Settings s;
    s.url = url(path, query);
    // Pins the exact leaf and the exact host: "localhost" is turned down although the certificate
    // names it. The empty check must come first, since front() needs an element.
    s.trust = [](const QList<QSslCertificate>& chain, const QString& host) {
        return !chain.isEmpty() && chain.front() == testPki().serverCert && host == QLatin1String("127.0.0.1");
    };
    return s;
}

ChannelOpener ChannelTestServer::opener() const {
    ChannelEndpoint endpoint;
    endpoint.baseUrl = baseUrl();
    endpoint.trust = settings(QStringLiteral("/")).trust;
    return makeChannelOpener(std::move(endpoint));
}

ChannelTestServer::Handler ChannelTestServer::shellExec(QString workingDirectory) {
    return [workingDirectory](QWebSocket* ws, const Request& request) {
        // Repeated items keep their order, so command=%2Fbin%2Fsh&command=-c becomes {"/bin/sh",
        // "-c"}.
        const QStringList command = QUrlQuery(request.url).allQueryItemValues(QStringLiteral("command"), QUrl::FullyDecoded);
        // As a child of the socket, a process still running is killed when the socket is deleted.
        auto* process = new QProcess(ws);
        process->setWorkingDirectory(workingDirectory);
        // Standard input is not closed after the data, so a command has to know how much to read,
        // as `head -c 12` does.
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, process, [process](const QByteArray& message) {
            if (!message.isEmpty() && message.at(0) == 0) process->write(message.mid(1));
        });
        QObject::connect(process, &QProcess::readyReadStandardOutput, ws,
                         [ws, process] { ws->sendBinaryMessage(frame(1, process->readAllStandardOutput())); });
        QObject::connect(process, &QProcess::readyReadStandardError, ws,
                         [ws, process] { ws->sendBinaryMessage(frame(2, process->readAllStandardError())); });
        // Sends leftover output first, so the status is the last message before the close. Exit
        // code 2, for example, gives a Failure whose message ends in "exit code: 2".
        QObject::connect(process, &QProcess::finished, ws, [ws, process](int code, QProcess::ExitStatus) {
            if (auto out = process->readAllStandardOutput(); !out.isEmpty()) ws->sendBinaryMessage(frame(1, out));
            if (auto err = process->readAllStandardError(); !err.isEmpty()) ws->sendBinaryMessage(frame(2, err));
            const QByteArray status =
                code == 0 ? QByteArray(R"({"metadata":{},"status":"Success"})")
                          : QByteArray(R"({"metadata":{},"status":"Failure","message":"command terminated with non-zero exit code: )") +
                                QByteArray::number(code) + R"(","reason":"NonZeroExitCode"})";
            ws->sendBinaryMessage(frame(3, status));
            ws->close();
        });
        if (command.isEmpty()) {
            ws->sendBinaryMessage(frame(3, R"({"status":"Failure","message":"no command"})"));
            ws->close();
            return;
        }
        // The first item is the program and the rest its arguments; no extra shell parses them
        // here.
        process->start(command.front(), command.mid(1));
    };
}

ChannelTestServer::Handler ChannelTestServer::portForward(quint16 backendPort, QByteArray header) {
    return [backendPort, header](QWebSocket* ws, const Request&) {
        auto* backend = new QTcpSocket(ws);
        // Sent before the backend is even connected, so the header is the first message on both
        // channels.
        ws->sendBinaryMessage(frame(0, header));
        ws->sendBinaryMessage(frame(1, header));
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, backend, [backend](const QByteArray& message) {
            if (!message.isEmpty() && message.at(0) == 0) backend->write(message.mid(1));
        });
        QObject::connect(backend, &QTcpSocket::readyRead, ws, [ws, backend] { ws->sendBinaryMessage(frame(0, backend->readAll())); });
        // Passes on bytes still buffered when the backend hangs up, before the close cuts the
        // channel.
        QObject::connect(backend, &QTcpSocket::disconnected, ws, [ws, backend] {
            if (auto rest = backend->readAll(); !rest.isEmpty()) ws->sendBinaryMessage(frame(0, rest));
            ws->close();
        });
        backend->connectToHost(QHostAddress(QHostAddress::LocalHost), backendPort);
    };
}

} // namespace tolvik::test
