#include "sim/ws/WebSocket.h"

#include "sim/Json.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/epoll.h>
#include <unistd.h>

namespace tolvik::sim {

namespace {
constexpr std::size_t kMaxMessage = 64u * 1024u * 1024u;
// Bytes read from the socket at once beyond what the current frame lacks.
constexpr std::size_t kReadAhead = 256u * 1024u;
constexpr qint64 kSocketReadAhead = 128 * 1024;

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
    : m_socket(socket), m_buffer(std::move(buffered)), m_end(m_buffer.size()), m_protocol(std::move(protocol)) {
    socket->setParent(this);
    // The socket reads from the network only as far ahead as this: a TLS socket moves its
    // whole undecrypted backlog on every read, so a large one costs more, not less.
    socket->setReadBufferSize(kSocketReadAhead);
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
    const auto written = [this] {
        // A copy: the callback may end the connection, which drops the callback.
        if (auto callback = m_onBytesWritten) callback();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, written);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) connect(ssl, &QSslSocket::encryptedBytesWritten, this, written);
    if (m_end > 0) {
        QPointer<WebSocket> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->parse();
        });
    }
}

qint64 WebSocket::bytesToWrite() const {
    if (!m_socket) return 0;
    qint64 n = m_socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) n += ssl->encryptedBytesToWrite();
    return n;
}

WebSocket::~WebSocket() { watchForReset(false); }

void WebSocket::setPaused(bool paused) {
    if (m_paused == paused) return;
    m_paused = paused;
    watchForReset(paused && !m_gone);
    // Inside parse() its loop goes on by itself; otherwise what waits is handed out now.
    if (!paused && !m_parsing) parse();
}

void WebSocket::watchForReset(bool on) {
    if (!on) {
        if (m_resetNotifier) {
            m_resetNotifier->setEnabled(false);
            m_resetNotifier->deleteLater(); // we may be inside its signal
            m_resetNotifier = nullptr;
        }
        if (m_resetWatch >= 0) ::close(m_resetWatch);
        m_resetWatch = -1;
        return;
    }
    if (m_resetWatch >= 0 || !m_socket || m_socket->socketDescriptor() < 0) return;
    m_resetWatch = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event none{}; // an error or a hang-up is reported without being asked for
    if (m_resetWatch < 0 ||
        ::epoll_ctl(m_resetWatch, EPOLL_CTL_ADD, static_cast<int>(m_socket->socketDescriptor()), &none) < 0) {
        watchForReset(false);
        return;
    }
    m_resetNotifier = new QSocketNotifier(m_resetWatch, QSocketNotifier::Read, this);
    connect(m_resetNotifier, &QSocketNotifier::activated, this, [this] {
        watchForReset(false);
        if (m_socket) m_socket->abort();
        finish();
    });
}

void WebSocket::onReadyRead() {
    // Inside parse() (a callback made the socket read), its loop reads on once it is back.
    if (!m_socket || m_parsing) return;
    parse();
}

namespace {

// XORs `data` in place with the 4-byte masking key, eight bytes at a time.
void unmask(char* data, std::size_t size, const char* key) {
    char keyBytes[8];
    for (int i = 0; i < 8; ++i) keyBytes[i] = key[i % 4];
    std::uint64_t wide;
    std::memcpy(&wide, keyBytes, 8);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= wide;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ key[i % 4]);
}

} // namespace

bool WebSocket::fill(std::size_t missing) {
    const qint64 available = m_socket ? m_socket->bytesAvailable() : 0;
    if (available <= 0) return false;
    // What is handled goes; the rest of an incomplete frame moves to the front once.
    if (m_parsed > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_parsed, m_end - m_parsed);
        m_end -= m_parsed;
        m_parsed = 0;
    }
    // At least what the frame lacks, and more up to a bound, into storage that is kept.
    const std::size_t take = std::min(static_cast<std::size_t>(available), std::max(missing, kReadAhead));
    if (m_buffer.size() < m_end + take) m_buffer.resize(m_end + take);
    const qint64 n = m_socket->read(m_buffer.data() + m_end, static_cast<qint64>(take));
    if (n <= 0) return false;
    m_end += static_cast<std::size_t>(n);
    return true;
}

void WebSocket::parse() {
    QPointer<WebSocket> self(this);
    m_parsing = true;
    const auto done = [&] {
        if (self) m_parsing = false;
    };
    while (self && !m_gone && !m_paused) {
        const std::size_t have = m_end - m_parsed;
        const char* frame = m_buffer.data() + m_parsed;
        const auto byte = [frame](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
        // A whole frame is at hand, or more is read from the socket, or the loop waits for it.
        const auto need = [&](std::size_t bytes) { return have < bytes; };
        if (need(2)) {
            if (fill(2 - have)) continue;
            return done();
        }
        bool fin = byte(0) & 0x80;
        int opcode = byte(0) & 0x0f;
        bool masked = byte(1) & 0x80;
        std::uint64_t length = byte(1) & 0x7f;
        std::size_t pos = 2;
        if (length == 126) {
            if (need(4)) {
                if (fill(4 - have)) continue;
                return done();
            }
            length = (byte(2) << 8) | byte(3);
            pos = 4;
        } else if (length == 127) {
            if (need(10)) {
                if (fill(10 - have)) continue;
                return done();
            }
            length = 0;
            for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
            pos = 10;
        }
        if (length > kMaxMessage) {
            close(1009, "message too big");
            return done();
        }
        std::size_t maskPos = pos;
        if (masked) pos += 4;
        if (need(pos + length)) {
            if (fill(pos + static_cast<std::size_t>(length) - have)) continue;
            return done();
        }
        char* payload = m_buffer.data() + m_parsed + pos;
        if (masked) unmask(payload, static_cast<std::size_t>(length), m_buffer.data() + m_parsed + maskPos);
        m_parsed += pos + static_cast<std::size_t>(length);
        const std::string_view data(payload, static_cast<std::size_t>(length));
        if (!masked) {
            // Clients must mask their frames (RFC 6455 5.1).
            close(1002, "unmasked frame");
            return done();
        }
        switch (opcode) {
        case 0x9:
            sendFrame(0xA, data, true);
            break;
        case 0xA:
            break;
        case 0x8: {
            const int code =
                data.size() >= 2 ? (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]) : 1005;
            if (auto callback = m_onCloseReceived) callback(code);
            if (!self) return;
            if (!m_answersClose) break;
            // Everything before the close has been handed out: answer it and end the
            // connection, as the server of a closing handshake does first.
            if (!m_closeSent) close(code == 1005 ? 1000 : code);
            if (m_socket) m_socket->disconnectFromHost();
            return done();
        }
        case 0x0:
        case 0x1:
        case 0x2:
            if (opcode != 0) {
                m_message.clear();
                m_messageOpcode = opcode;
            }
            if (fin && opcode != 0) {
                // A message in one frame is handed out where it lies.
                if (m_onMessage) m_onMessage(data, m_messageOpcode == 0x2);
                break;
            }
            m_message += data;
            if (m_message.size() > kMaxMessage) {
                close(1009, "message too big");
                return done();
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
            return done();
        }
    }
    done();
}

void WebSocket::sendFrame(int opcode, std::string_view payload, bool fin) { sendFrame(opcode, {}, payload, fin); }

void WebSocket::sendFrame(int opcode, std::string_view head, std::string_view body, bool fin) {
    if (!m_socket || m_gone) return;
    const std::size_t size = head.size() + body.size();
    // The header and the head go out in one write, the body in another: no frame is assembled.
    m_frame.clear();
    m_frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0f)));
    if (size < 126) {
        m_frame.push_back(static_cast<char>(size));
    } else if (size <= 0xffff) {
        m_frame.push_back(static_cast<char>(126));
        m_frame.push_back(static_cast<char>((size >> 8) & 0xff));
        m_frame.push_back(static_cast<char>(size & 0xff));
    } else {
        m_frame.push_back(static_cast<char>(127));
        for (int i = 7; i >= 0; --i) m_frame.push_back(static_cast<char>((static_cast<std::uint64_t>(size) >> (8 * i)) & 0xff));
    }
    m_frame.append(head.data(), head.size());
    m_socket->write(m_frame.data(), static_cast<qint64>(m_frame.size()));
    if (!body.empty()) m_socket->write(body.data(), static_cast<qint64>(body.size()));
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
    watchForReset(false);
    auto callback = std::move(m_onClosed);
    m_onClosed = nullptr;
    m_onCloseReceived = nullptr;
    m_onMessage = nullptr;
    m_onBytesWritten = nullptr;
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
