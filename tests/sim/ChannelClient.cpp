/*
 * Drives one WebSocket connection and records what arrives, so that a test can wait for a state
 * and then inspect it. The constructor only stores the target and connects the signal handlers;
 * open makes the connection, and sending comes after that. The handlers fill messages and the
 * flags as Qt delivers events, and the wait methods poll those same fields. text and status are
 * computed from the recorded messages on each call.
 */
#include "tests/sim/ChannelClient.h"

#include "tests/support/RunTask.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocketHandshakeOptions>

namespace tolvik::sim::test {

ChannelClient::ChannelClient(ApiServer& server, const std::string& target, QStringList protocols,
                             std::optional<std::string> token)
    : m_server(server), m_socket(std::make_unique<QWebSocket>()), m_target(target), m_protocols(std::move(protocols)),
      m_token(std::move(token)) {
    // The first byte goes through unsigned char so that 0xff becomes channel 255 and not -1, which
    // marks an empty message.
    QObject::connect(m_socket.get(), &QWebSocket::binaryMessageReceived, [this](const QByteArray& data) {
        Message m;
        if (!data.isEmpty()) {
            m.channel = static_cast<unsigned char>(data[0]);
            m.payload = data.mid(1).toStdString();
        }
        messages.push_back(m);
    });
    // UTF-8 keeps a channel number below 128 as one byte, so "\x01hi" gives channel 1 and "hi",
    // just as in a binary message.
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        QByteArray data = text.toUtf8();
        Message m;
        m.text = true;
        if (!data.isEmpty()) {
            m.channel = static_cast<unsigned char>(data[0]);
            m.payload = data.mid(1).toStdString();
        }
        messages.push_back(m);
    });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, [this] {
        closed = true;
        closeCode = m_socket->closeCode();
    });
    QObject::connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [this](QAbstractSocket::SocketError) {
        error = m_socket->errorString();
        failed = true;
    });
    QObject::connect(m_socket.get(), &QWebSocket::connected, [this] { connected = true; });
}

// abort can emit disconnected, so the handlers are detached first and cannot run on an object
// being destroyed.
ChannelClient::~ChannelClient() {
    m_socket->disconnect();
    m_socket->abort();
}

// True means the handshake succeeded, even if the server has closed since. A refusal sets failed
// or closed and ends the wait early.
bool ChannelClient::open(std::chrono::milliseconds timeout) {
    std::string scheme = m_server.options().tls ? "wss" : "ws";
    QUrl url(QString::fromStdString(scheme + "://127.0.0.1:" + std::to_string(m_server.port()) +
                                    m_server.options().pathPrefix + m_target));
    QNetworkRequest request(url);
    if (m_token) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *m_token));
    if (m_server.options().tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // This replaces the default anchors, so the server's own CA is accepted with verification
        // still on.
        config.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(m_server.caPem()), QSsl::Pem));
        m_socket->setSslConfiguration(config);
    }
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(m_protocols);
    m_socket->open(request, options);
    waitFor([this] { return connected || closed || failed; }, timeout);
    return connected;
}

void ChannelClient::send(int channel, const std::string& payload) {
    QByteArray data;
    data.append(static_cast<char>(channel));
    data.append(payload.data(), static_cast<qsizetype>(payload.size()));
    m_socket->sendBinaryMessage(data);
}

void ChannelClient::sendRaw(const std::string& bytes) {
    m_socket->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool ChannelClient::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return tolvik::test::waitUntil(condition, timeout);
}

bool ChannelClient::waitForClose(std::chrono::milliseconds timeout) {
    return waitFor([this] { return closed; }, timeout);
}

// The search runs over the joined payloads, so a needle split across messages is found.
bool ChannelClient::waitForText(int channel, const std::string& needle, std::chrono::milliseconds timeout) {
    return waitFor([&] { return text(channel).find(needle) != std::string::npos; }, timeout);
}

std::string ChannelClient::text(int channel) const {
    std::string out;
    for (const auto& m : messages)
        if (m.channel == channel) out += m.payload;
    return out;
}

// Searches from the end, so the latest status wins. Invalid JSON gives a discarded value instead
// of an exception; no status gives null.
Json ChannelClient::status() const {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->channel == 3) return Json::parse(it->payload, nullptr, false);
    return nullptr;
}

} // namespace tolvik::sim::test
