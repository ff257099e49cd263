#include "sim/ws/WebSocket.h"

#include "sim/Json.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tolvik::sim {

namespace {
constexpr std::size_t kMaxMessage = 64u * 1024u * 1024u;

std::vector<std::string> splitProtocols(const std::string& header) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= header.size()) {
        auto end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string p = header.substr(start, end - start);
        while (!p.empty() && p.front() == ' ') p.erase(0, 1);
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (!p.empty()) out.push_back(p);
        start = end + 1;
    }
    return out;
}

bool containsToken(const std::string& header, std::string_view token) {
    for (const auto& part : splitProtocols(header))
        if (equalsIgnoreCase(part, token)) return true;
    return false;
}
} // namespace

bool WebSocket::isUpgrade(const HttpRequest& request) {
    const std::string* upgrade = request.header("Upgrade");
    return upgrade && equalsIgnoreCase(*upgrade, "websocket");
}

std::string WebSocket::acceptKey(const std::string& key) {
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                                 QCryptographicHash::Sha1);
    return digest.toBase64().toStdString();
}

WebSocket* WebSocket::accept(const HttpRequest& request, const ResponderPtr& responder,
                             const std::vector<std::string>& supported) {
    auto refuse = [&](const std::string& message) {
        responder->send(400, "application/json", ApiError::badRequest(message).status().dump());
        return nullptr;
    };
    const std::string* key = request.header("Sec-WebSocket-Key");
    if (!isUpgrade(request) || !key || !containsToken(request.headerOr("Connection"), "upgrade")) {
        return refuse("Upgrade request required");
    }
    if (request.headerOr("Sec-WebSocket-Version") != "13") return refuse("unsupported websocket version");
    auto offered = splitProtocols(request.headerOr("Sec-WebSocket-Protocol"));
    std::string chosen;
    if (!offered.empty()) {
        auto it = std::find_if(offered.begin(), offered.end(), [&](const std::string& p) {
            return std::find(supported.begin(), supported.end(), p) != supported.end();
        });
        if (it == offered.end()) {
            std::string client, server;
            for (const auto& p : offered) client += (client.empty() ? "" : " ") + p;
            for (const auto& p : supported) server += (server.empty() ? "" : " ") + p;
            return refuse("requested protocol(s) are not supported: [" + client + "]; supports [" + server + "]");
        }
        chosen = *it;
    }
    UpgradedSocket up = responder->upgrade();
    if (!up.socket) return nullptr;
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " + acceptKey(*key) + "\r\n";
    if (!chosen.empty()) answer += "Sec-WebSocket-Protocol: " + chosen + "\r\n";
    answer += "\r\n";
    up.socket->write(answer.data(), static_cast<qint64>(answer.size()));
    return new WebSocket(up.socket, std::move(up.buffered), chosen);
}

WebSocket::WebSocket(QTcpSocket* socket, std::string buffered, std::string protocol)
    : m_socket(socket), m_buffer(std::move(buffered)), m_protocol(std::move(protocol)) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
    if (!m_buffer.empty()) {
        QPointer<WebSocket> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->parse();
        });
    }
}

void WebSocket::onReadyRead() {
    if (!m_socket) return;
    QByteArray data = m_socket->readAll();
    m_buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
    parse();
}

void WebSocket::parse() {
    QPointer<WebSocket> self(this);
    while (self && !m_gone) {
        if (m_buffer.size() < 2) return;
        auto b0 = static_cast<unsigned char>(m_buffer[0]);
        auto b1 = static_cast<unsigned char>(m_buffer[1]);
        bool fin = b0 & 0x80;
        int opcode = b0 & 0x0f;
        bool masked = b1 & 0x80;
        std::uint64_t length = b1 & 0x7f;
        std::size_t pos = 2;
        if (length == 126) {
            if (m_buffer.size() < 4) return;
            length = (static_cast<unsigned char>(m_buffer[2]) << 8) | static_cast<unsigned char>(m_buffer[3]);
            pos = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10) return;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(m_buffer[2 + i]);
            pos = 10;
        }
        if (length > kMaxMessage) {
            close(1009, "message too big");
            return;
        }
        std::size_t maskPos = pos;
        if (masked) pos += 4;
        if (m_buffer.size() < pos + length) return;
        std::string payload = m_buffer.substr(pos, static_cast<std::size_t>(length));
        if (masked)
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ m_buffer[maskPos + i % 4]);
        m_buffer.erase(0, pos + static_cast<std::size_t>(length));
        if (!masked) {
            // Clients must mask their frames (RFC 6455 5.1).
            close(1002, "unmasked frame");
            return;
        }
        switch (opcode) {
        case 0x9:
            sendFrame(0xA, payload, true);
            break;
        case 0xA:
            break;
        case 0x8: {
            int code = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]) : 1000;
            if (!m_closeSent) close(code == 1005 ? 1000 : code);
            if (m_socket) m_socket->disconnectFromHost();
            return;
        }
        case 0x0:
        case 0x1:
        case 0x2:
            if (opcode != 0) {
                m_message.clear();
                m_messageOpcode = opcode;
            }
            m_message += payload;
            if (m_message.size() > kMaxMessage) {
                close(1009, "message too big");
                return;
            }
            if (fin) {
                std::string message = std::move(m_message);
                m_message.clear();
                bool binary = m_messageOpcode == 0x2;
                if (m_onMessage) m_onMessage(message, binary);
            }
            break;
        default:
            close(1002, "unknown opcode");
            return;
        }
    }
}

void WebSocket::sendFrame(int opcode, std::string_view payload, bool fin) {
    if (!m_socket || m_gone) return;
    std::string frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0f)));
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xffff) {
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>((payload.size() >> 8) & 0xff));
        frame.push_back(static_cast<char>(payload.size() & 0xff));
    } else {
        frame.push_back(static_cast<char>(127));
        for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> (8 * i)) & 0xff));
    }
    frame.append(payload.data(), payload.size());
    m_socket->write(frame.data(), static_cast<qint64>(frame.size()));
}

void WebSocket::sendBinary(std::string_view data) {
    if (m_closeSent) return;
    sendFrame(0x2, data, true);
}

void WebSocket::sendText(std::string_view data) {
    if (m_closeSent) return;
    sendFrame(0x1, data, true);
}

void WebSocket::close(int code, std::string_view reason) {
    if (m_closeSent || m_gone) return;
    std::string payload;
    payload.push_back(static_cast<char>((code >> 8) & 0xff));
    payload.push_back(static_cast<char>(code & 0xff));
    payload.append(reason.data(), reason.size());
    sendFrame(0x8, payload, true);
    m_closeSent = true;
    if (m_socket) {
        m_socket->flush();
        // Give the peer a moment to answer the close, then end the TCP connection.
        QPointer<QTcpSocket> socket(m_socket);
        QTimer::singleShot(2000, this, [socket] {
            if (socket) socket->disconnectFromHost();
        });
    }
}

void WebSocket::abort() {
    // A TCP close right after the data (not a reset, which may discard what the peer has not read yet).
    if (m_socket) {
        m_socket->flush();
        m_socket->disconnectFromHost();
    }
    finish();
}

void WebSocket::finish() {
    if (m_gone) return;
    m_gone = true;
    auto callback = std::move(m_onClosed);
    m_onClosed = nullptr;
    m_onMessage = nullptr;
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // Deleting a connected socket resets it, which can drop data the peer has not read yet.
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(5000, this, &QObject::deleteLater);
        if (m_socket->state() != QAbstractSocket::ClosingState) m_socket->disconnectFromHost();
    } else {
        deleteLater();
    }
    if (callback) callback();
}

} // namespace tolvik::sim
