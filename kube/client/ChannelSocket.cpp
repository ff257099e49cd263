#include "kube/client/ChannelSocket.h"

#include "kube/client/WakeList.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>

#include <cstring>
#include <deque>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace tolvik {

namespace detail {

// Shared between the socket object, its Qt connections and the coroutines awaiting it, so
// that a coroutine resumed after the socket object is gone still finds consistent state.
//
// The WebSocket protocol is spoken here over the TLS socket directly: the opening handshake,
// then frames read straight from the transport into the message that receive() hands out
// (one copy out of the TLS layer, no per-frame assembly), and frames written from one reused
// buffer. Reading stops while too much is held for receive(), so a slow reader makes the
// server wait instead of this process growing.
struct ChannelSocketState {
    enum class End { Open, Closed, Failed };

    QSslSocket* transport = nullptr;      // owned; released with deleteLater()
    std::unique_ptr<QObject> guard;       // context of every connection made here
    std::deque<QByteArray> messages;      // received, not yet taken
    qint64 queuedBytes = 0;               // their total size
    bool connected = false;               // the server agreed to the upgrade
    bool closeFrameSeen = false;          // the server's close message arrived
    bool cancelled = false;
    bool closing = false;                 // our close message is sent: what comes is dropped
    bool paused = false;                  // reading stopped until receive() takes messages
    CancelSource graceEnd;                // ends the closing grace's wait once the session ends
    End end = End::Open;
    QString errorText;                    // the transport's description of the failure
    QString refusal;                      // why our trust rules refused the server, if they did
    std::optional<int> upgradeStatus;     // the server's status when it refused the upgrade
    QString subprotocol;                  // what the server agreed to
    WakeList changes;

    // Opening handshake.
    QByteArray key;                       // our Sec-WebSocket-Key
    QList<QByteArray> answer;             // the server's answer lines so far

    // The frame being read.
    QByteArray message;                   // payload of the message being read
    int messageOpcode = -1;               // its opcode; -1 between messages
    qint64 frameLeft = 0;                 // payload bytes of the current data frame still to read
    bool inFrame = false;
    bool frameFinal = false;

    // Set once the transport has ended (disconnected or failed); the failure is reported only
    // after everything it delivered before has been read, so a close message still counts.
    bool transportGone = false;
    QString goneText;

    QByteArray outgoing;                  // reused buffer of the frame being sent

    void wake() { changes.wake(); }

    // A refused handshake ends the connection however Qt reports it: the refusal is the why.
    void fail(const QString& text) {
        if (end != End::Open) return;
        end = End::Failed;
        errorText = refusal.isEmpty() ? text : refusal;
        wake();
    }

    [[nodiscard]] qint64 held() const {
        qint64 bytes = queuedBytes + message.size();
        if (transport) bytes += transport->bytesAvailable() + transport->encryptedBytesAvailable();
        return bytes;
    }
};

} // namespace detail

namespace {

using detail::ChannelSocketState;
using End = ChannelSocketState::End;

// Suspends until the state changes (the caller holds `state`, so the list outlives the wait).
detail::WakeList::Awaiter changed(const std::shared_ptr<ChannelSocketState>& state) { return state->changes.wait(); }

std::string text(const QString& prefix, const QString& description) { return (prefix + description).toStdString(); }

const QString kCancelled = QStringLiteral("Operation canceled");

// Decrypted and encrypted bytes the TLS socket may hold before it stops reading the network.
// Larger buffers cost more, not less: the TLS layer then keeps a backlog of encrypted bytes
// that it moves again on every read from the network (measured with 64 KiB to 4 MiB).
constexpr qint64 kTransportReadBuffer = 128 * 1024;
// The longest answer to the upgrade request we read.
constexpr qsizetype kMaxAnswer = 64 * 1024;

enum Opcode : int { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// Copies `size` bytes from `from` to `to`, XORed with the 4-byte masking key (network order).
void maskCopy(char* to, const char* from, qsizetype size, const uchar key[4]) {
    quint64 wide;
    uchar keyBytes[8];
    for (int i = 0; i < 8; ++i) keyBytes[i] = key[i % 4];
    std::memcpy(&wide, keyBytes, 8);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, from + i, 8);
        word ^= wide;
        std::memcpy(to + i, &word, 8);
    }
    for (; i < size; ++i) to[i] = char(from[i] ^ char(key[i % 4]));
}

// Writes one whole client frame (masked, as the protocol requires of clients).
void writeFrame(ChannelSocketState& s, int opcode, const char* payload, qsizetype size) {
    uchar key[4];
    const quint32 random = QRandomGenerator::global()->generate();
    std::memcpy(key, &random, 4);
    const qsizetype lengthBytes = size <= 125 ? 0 : size <= 0xFFFF ? 2 : 8;
    const qsizetype headerSize = 2 + lengthBytes + 4;
    s.outgoing.resize(headerSize + size);
    auto* out = reinterpret_cast<uchar*>(s.outgoing.data());
    out[0] = uchar(0x80 | opcode);
    if (lengthBytes == 0) {
        out[1] = uchar(0x80 | size);
    } else {
        out[1] = uchar(0x80 | (lengthBytes == 2 ? 126 : 127));
        for (qsizetype i = 0; i < lengthBytes; ++i) out[2 + i] = uchar(quint64(size) >> (8 * (lengthBytes - 1 - i)));
    }
    std::memcpy(out + 2 + lengthBytes, key, 4);
    maskCopy(s.outgoing.data() + headerSize, payload, size, key);
    s.transport->write(s.outgoing.constData(), s.outgoing.size());
}

void deliver(ChannelSocketState& s) {
    s.messageOpcode = -1;
    if (s.closing) {
        s.message.resize(0); // nobody takes it any more; the storage is kept for the next
        return;
    }
    s.queuedBytes += s.message.size();
    s.messages.push_back(std::exchange(s.message, QByteArray()));
    if (s.queuedBytes >= ChannelSocket::kReceiveBacklog) s.paused = true;
    s.wake();
}

// A protocol violation by the server ends the connection.
void violation(ChannelSocketState& s, const QString& why) {
    s.fail(why);
    if (s.transport) s.transport->abort();
}

void control(ChannelSocketState& s, int opcode, const QByteArray& payload) {
    if (s.closing) {
        // Our close is sent, so nothing more is: the server's close answers it, and the
        // server then ends the connection, which ends the closing.
        if (opcode == Close) s.closeFrameSeen = true;
        return;
    }
    if (opcode == Ping) {
        writeFrame(s, Pong, payload.constData(), payload.size());
    } else if (opcode == Close) {
        // Answer with the server's code, then let the transport close; what came before the
        // close message stays for receive(), then it reports the end.
        s.closeFrameSeen = true;
        writeFrame(s, Close, payload.constData(), qMin<qsizetype>(payload.size(), 2));
        s.transport->disconnectFromHost();
        if (s.end == End::Open) s.end = End::Closed;
        s.wake();
    }
    // A pong answers nothing we sent: ignored.
}

// Reads whole frames while data is available; stops while paused.
void readFrames(ChannelSocketState& s) {
    QSslSocket* t = s.transport;
    while (t && !s.cancelled && s.end == End::Open && !s.paused) {
        if (s.inFrame) {
            if (s.frameLeft > 0) {
                const qint64 n = t->read(s.message.data() + (s.message.size() - s.frameLeft), s.frameLeft);
                if (n <= 0) return;
                s.frameLeft -= n;
                if (s.frameLeft > 0) return;
            }
            s.inFrame = false;
            if (s.frameFinal) deliver(s);
            continue;
        }
        const qint64 available = t->bytesAvailable();
        uchar h[14];
        if (available < 2 || t->peek(reinterpret_cast<char*>(h), 2) != 2) return;
        const bool final = (h[0] & 0x80) != 0;
        const int opcode = h[0] & 0x0F;
        const bool masked = (h[1] & 0x80) != 0;
        const int shortLength = h[1] & 0x7F;
        const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        const qsizetype headerSize = 2 + lengthBytes + (masked ? 4 : 0);
        if (available < headerSize) return;
        t->peek(reinterpret_cast<char*>(h), headerSize);
        quint64 length = quint64(shortLength);
        if (lengthBytes > 0) {
            length = 0;
            for (qsizetype i = 0; i < lengthBytes; ++i) length = (length << 8) | h[2 + i];
        }
        if ((h[0] & 0x70) != 0) return violation(s, QStringLiteral("The server used a reserved frame bit"));
        // Servers never mask their frames.
        if (masked) return violation(s, QStringLiteral("The server sent a masked frame"));
        if (opcode & 0x8) {
            if (!final || length > 125) return violation(s, QStringLiteral("The server sent an invalid control frame"));
            if (available < headerSize + qint64(length)) return;
            t->skip(headerSize);
            control(s, opcode, t->read(qint64(length)));
            continue;
        }
        if (opcode == Continuation ? s.messageOpcode < 0 : (opcode != Text && opcode != Binary) || s.messageOpcode >= 0)
            return violation(s, QStringLiteral("The server sent frames out of order"));
        if (quint64(s.message.size()) + length > quint64(ChannelSocket::kMaxMessageSize))
            return violation(s, QStringLiteral("A message exceeded the maximum size of 16 MiB"));
        t->skip(headerSize);
        if (opcode != Continuation) s.messageOpcode = opcode;
        // The payload is read straight into the message; its bytes are filled before use.
        s.message.resize(s.message.size() + qsizetype(length));
        s.frameLeft = qint64(length);
        s.frameFinal = final;
        s.inFrame = true;
    }
}

// The server's answer to the upgrade request, line by line; true once it is complete.
bool readAnswer(ChannelSocketState& s) {
    QSslSocket* t = s.transport;
    while (t->canReadLine()) {
        QByteArray line = t->readLine(kMaxAnswer);
        if (!line.endsWith('\n')) break;
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        if (line.isEmpty()) return true;
        s.answer.push_back(line);
    }
    if (t->bytesAvailable() >= kMaxAnswer) s.fail(QStringLiteral("The server's answer to the upgrade is too long"));
    return false;
}

// Checks a complete answer; fails the socket when it does not accept the upgrade.
void acceptAnswer(ChannelSocketState& s) {
    const QList<QByteArray> status = s.answer.isEmpty() ? QList<QByteArray>() : s.answer.front().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) return s.fail(QStringLiteral("The server's answer is not HTTP"));
    if (status[1] != "101") {
        bool numeric = false;
        if (const int code = status[1].toInt(&numeric); numeric) s.upgradeStatus = code;
        const QByteArray reason = s.answer.front().mid(status[0].size() + status[1].size() + 2);
        return s.fail(QStringLiteral("The server refused the WebSocket upgrade: HTTP %1 %2")
                          .arg(QString::fromLatin1(status[1]), QString::fromLatin1(reason))
                          .trimmed());
    }
    QByteArray upgrade, connection, accept;
    for (qsizetype i = 1; i < s.answer.size(); ++i) {
        const QByteArray& line = s.answer[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade") upgrade = value.toLower();
        else if (name == "connection") connection += value.toLower() + ',';
        else if (name == "sec-websocket-accept") accept = value;
        else if (name == "sec-websocket-protocol") s.subprotocol = QString::fromLatin1(value);
    }
    bool upgradeToken = false;
    for (const QByteArray& token : connection.split(',')) upgradeToken = upgradeToken || token.trimmed() == "upgrade";
    const QByteArray expected =
        QCryptographicHash::hash(s.key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    if (upgrade != "websocket" || !upgradeToken || accept != expected)
        return s.fail(QStringLiteral("The server's answer does not complete the WebSocket upgrade"));
    s.answer.clear();
    s.connected = true;
    s.wake();
}

// Everything that reading the transport can do now: the answer to the upgrade, frames, and
// the end of a transport that is gone once nothing readable is left.
void readAvailable(ChannelSocketState& s) {
    if (!s.transport || s.cancelled || s.end != End::Open) return;
    if (!s.connected) {
        if (!readAnswer(s)) {
            if (s.transportGone) s.fail(s.goneText);
            return;
        }
        acceptAnswer(s);
        if (!s.connected) return;
    }
    readFrames(s);
    if (s.transportGone && !s.paused) s.fail(s.goneText);
}

// Aborts the transport, resetting the connection when the system still holds bytes for the
// server: an ordinary close would wait behind them, for good when the server reads nothing
// (its window is closed), and the server would never learn of the end.
void abortTransport(QSslSocket& transport) {
    const int fd = int(transport.socketDescriptor());
    int waiting = 0;
    if (fd >= 0 && ::ioctl(fd, SIOCOUTQ, &waiting) == 0 && waiting > 0) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    transport.abort();
}

// Ends the session at once: the transport is aborted, waiters wake to find it cancelled.
void cancelNow(ChannelSocketState& s) {
    if (s.cancelled) return;
    s.cancelled = true;
    s.messages.clear();
    s.queuedBytes = 0;
    s.graceEnd.cancel();
    if (s.transport) abortTransport(*s.transport);
    s.wake();
}

// A closing socket whose server has not ended the connection kCloseGrace after our close
// message: the connection is aborted. Ends early when the session does.
QCoro::Task<void> abortAfterCloseGrace(std::weak_ptr<ChannelSocketState> weak, std::shared_ptr<Clock> clock,
                                       CancelToken token) {
    try {
        co_await clock->sleep(ChannelSocket::kCloseGrace, std::move(token));
    } catch (const CancellationError&) {
        co_return;
    }
    auto st = weak.lock();
    if (!st || st->cancelled || st->end != End::Open) co_return;
    st->fail(QStringLiteral("The server did not end the connection after the close"));
    if (st->transport) abortTransport(*st->transport);
}

void sendUpgradeRequest(ChannelSocketState& s, const ChannelSocket::Settings& settings) {
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(nonce.data()),
                                         reinterpret_cast<quint32*>(nonce.data() + nonce.size()));
    s.key = nonce.toBase64();
    QByteArray resource = settings.url.path(QUrl::FullyEncoded).toLatin1();
    if (resource.isEmpty()) resource = "/";
    if (settings.url.hasQuery()) resource += '?' + settings.url.query(QUrl::FullyEncoded).toLatin1();
    const bool secure = settings.url.scheme() == QLatin1String("wss");
    const int port = settings.url.port(secure ? 443 : 80);
    QByteArray host = settings.url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    QByteArray request = "GET " + resource + " HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(port) +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + s.key +
                         "\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: " + ChannelSocket::kSubprotocol + "\r\n";
    if (settings.bearerToken) request += "Authorization: Bearer " + settings.bearerToken->toUtf8() + "\r\n";
    request += "\r\n";
    s.transport->write(request);
}

} // namespace

ChannelSocket::ChannelSocket(Settings settings)
    : m_settings(std::move(settings)), m_state(std::make_shared<detail::ChannelSocketState>()) {
    auto& s = *m_state;
    s.transport = new QSslSocket();
    s.guard = std::make_unique<QObject>();
    // Bounded, so that a paused reader makes the server wait on TCP flow control.
    s.transport->setReadBufferSize(kTransportReadBuffer);

    std::weak_ptr<ChannelSocketState> weak = m_state;
    QObject* ctx = s.guard.get();
    QObject::connect(s.transport, &QSslSocket::readyRead, ctx, [weak] {
        if (auto st = weak.lock()) readAvailable(*st);
    });
    // Our side of the connection is set up (after the TLS handshake for wss): ask to upgrade.
    const auto ready = [weak, settings = &m_settings] {
        auto st = weak.lock();
        if (!st || st->cancelled) return;
        // Keystrokes and small forwarded packets go out at once, not after Nagle's delay.
        st->transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        sendUpgradeRequest(*st, *settings);
    };
    if (m_settings.url.scheme() == QLatin1String("wss")) {
        QObject::connect(s.transport, &QSslSocket::encrypted, ctx, ready);
    } else {
        QObject::connect(s.transport, &QSslSocket::connected, ctx, ready);
    }
    // The transport ended. Qt may report the failure (connection refused, reset) only after
    // `disconnected`: the end is decided one event loop pass later, so its description wins,
    // and only once what arrived before it has been read.
    const auto gone = [weak](const QString& why) {
        auto st = weak.lock();
        if (!st || st->cancelled) return;
        if (st->goneText.isEmpty()) st->goneText = why;
        std::weak_ptr<ChannelSocketState> later = st;
        QMetaObject::invokeMethod(
            st->guard.get(),
            [later] {
                auto again = later.lock();
                if (!again || again->cancelled) return;
                again->transportGone = true;
                readAvailable(*again);
            },
            Qt::QueuedConnection);
    };
    QObject::connect(s.transport, &QSslSocket::errorOccurred, ctx, [weak, gone](QAbstractSocket::SocketError) {
        auto st = weak.lock();
        // After the server's close the end of the transport is expected (unless we are the
        // closing side, which waits for exactly that end).
        if (!st || st->cancelled || (st->closeFrameSeen && !st->closing)) return;
        st->goneText.clear(); // the transport's own description replaces a generic one
        gone(st->transport->errorString());
    });
    QObject::connect(s.transport, &QSslSocket::disconnected, ctx,
                     [gone] { gone(QStringLiteral("The connection was lost")); });
    QObject::connect(s.transport, &QSslSocket::sslErrors, ctx, [weak, trust = m_settings.trust, host = m_settings.url.host()](
                                                                  const QList<QSslError>& errors) {
        auto st = weak.lock();
        if (!st || !trust) return;
        QList<QSslCertificate> chain = st->transport->peerCertificateChain();
        if (chain.isEmpty()) {
            for (const auto& e : errors) {
                if (!e.certificate().isNull() && !chain.contains(e.certificate())) chain.push_back(e.certificate());
            }
        }
        const TrustVerdict verdict = chain.isEmpty() ? TrustVerdict(false) : trust(chain, host);
        if (verdict.trusted()) {
            // These errors of this certificate only, as everywhere the rules decide.
            st->transport->ignoreSslErrors(errors);
        } else {
            st->refusal = verdict.description();
        }
    });
    // The transport's progress wakes senders waiting for their message to be taken.
    const auto progress = [weak](qint64) {
        if (auto st = weak.lock()) st->wake();
    };
    QObject::connect(s.transport, &QSslSocket::bytesWritten, ctx, progress);
    QObject::connect(s.transport, &QSslSocket::encryptedBytesWritten, ctx, progress);
}

ChannelSocket::~ChannelSocket() {
    cancel();
    auto& s = *m_state;
    s.guard.reset();
    if (s.transport) {
        // Never delete the socket here: we may be inside one of its own signals.
        s.transport->deleteLater();
        s.transport = nullptr;
    }
}

QCoro::Task<std::unique_ptr<ChannelSocket>> ChannelSocket::open(Settings settings) {
    std::unique_ptr<ChannelSocket> socket(new ChannelSocket(std::move(settings)));
    co_await socket->connect();
    co_return socket;
}

QCoro::Task<void> ChannelSocket::connect() {
    auto state = m_state;
    const Settings& settings = m_settings;

    const bool secure = settings.url.scheme() == QLatin1String("wss");
    QSslConfiguration tls = settings.tls;
    tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    if (settings.trust) {
        // Trust is ours alone: Qt knows no authority, so every handshake reaches sslErrors.
        tls.setCaCertificates({});
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    state->transport->setSslConfiguration(tls);

    QTimer timer;
    timer.setSingleShot(true);
    std::weak_ptr<ChannelSocketState> weak = state;
    QObject::connect(&timer, &QTimer::timeout, state->guard.get(), [weak] {
        if (auto st = weak.lock()) st->fail(QStringLiteral("The connection timed out"));
    });
    timer.start(settings.connectTimeout);
    const QString host = settings.url.host();
    const auto port = quint16(settings.url.port(secure ? 443 : 80));
    if (secure) {
        state->transport->connectToHostEncrypted(host, port);
    } else {
        state->transport->connectToHost(host, port);
    }

    while (!state->connected && state->end == End::Open && !state->cancelled) co_await changed(state);
    timer.stop();

    if (state->cancelled) throw SocketError::failed(text("connect: ", kCancelled));
    // A server that answers and closes at once has still connected: its messages and its
    // close are waiting for receive().
    if (!state->connected) {
        const QString why = state->end == End::Failed ? state->errorText : QStringLiteral("Connection closed");
        if (state->transport) state->transport->abort();
        state->cancelled = true;
        if (state->upgradeStatus && state->refusal.isEmpty())
            throw SocketError::refused(*state->upgradeStatus, text("connect: ", why));
        throw SocketError::failed(text("connect: ", why));
    }
    if (state->subprotocol != QLatin1String(kSubprotocol)) {
        cancel();
        throw SocketError::failed(
            text("connect: ", QStringLiteral("the server did not agree to the %1 subprotocol").arg(kSubprotocol)));
    }
}

QCoro::Task<void> ChannelSocket::send(QByteArray message) {
    auto state = m_state;
    if (state->cancelled || state->closing) throw SocketError::failed(text("send: ", kCancelled));
    if (state->end == End::Failed) throw SocketError::failed(text("send: ", state->errorText));
    if (state->end == End::Closed || !state->transport || !state->connected ||
        state->transport->state() != QAbstractSocket::ConnectedState)
        throw SocketError::failed(text("send: ", QStringLiteral("Socket is not connected")));

    // The message is copied (masked) into the frame before the first suspension: the caller
    // may reuse its bytes once this returns.
    writeFrame(*state, Binary, message.constData(), message.size());
    // Encrypted and on the wire now, one frame at a time: left for the event loop, the TLS
    // socket gathers frames and encrypts and copies them as one large block, in fresh memory.
    state->transport->flush();
    // Wait until the transport's backlog is small again, so a fast sender cannot pile up
    // data in memory faster than the network drains it (a little backlog keeps the pipe full).
    for (;;) {
        if (state->cancelled) throw SocketError::failed(text("send: ", kCancelled));
        if (state->end == End::Failed) throw SocketError::failed(text("send: ", state->errorText));
        QSslSocket* transport = state->transport;
        // Once closing, the message is on its way ahead of the close message.
        if (state->end == End::Closed || state->closing || !transport ||
            transport->bytesToWrite() + transport->encryptedBytesToWrite() <= kSendBacklog)
            co_return;
        co_await changed(state);
    }
}

QCoro::Task<std::optional<QByteArray>> ChannelSocket::receive() {
    auto state = m_state;
    for (;;) {
        if (state->cancelled || state->closing) throw SocketError::failed(text("recv: ", kCancelled));
        if (!state->messages.empty()) {
            QByteArray message = std::move(state->messages.front());
            state->messages.pop_front();
            state->queuedBytes -= message.size();
            if (state->paused && state->queuedBytes < kReceiveBacklog) {
                state->paused = false;
                readAvailable(*state);
            }
            co_return message;
        }
        if (state->end == End::Closed) co_return std::nullopt;
        if (state->end == End::Failed) throw SocketError::failed(text("recv: ", state->errorText));
        co_await changed(state);
    }
}

void ChannelSocket::cancel() { cancelNow(*m_state); }

QCoro::Task<void> ChannelSocket::close() {
    auto state = m_state;
    ChannelSocketState& s = *state;
    if (s.cancelled) co_return;
    if (!s.closing) {
        QSslSocket* t = s.transport;
        if (!t || !s.connected || s.end != End::Open || t->state() != QAbstractSocket::ConnectedState) {
            cancelNow(s);
            co_return;
        }
        s.closing = true;
        s.messages.clear();
        s.queuedBytes = 0;
        s.paused = false;
        // Behind every message sent before it: they are in the transport already.
        static constexpr char kNormalClosure[2] = {char(0x03), char(0xE8)}; // 1000
        writeFrame(s, Close, kNormalClosure, 2);
        t->flush();
        // Closing a TCP connection that still holds unread bytes resets it, and a reset drops
        // what is still on its way to the server. So what comes is read and dropped until the
        // server, having read everything up to our close message, ends the connection.
        (void)abortAfterCloseGrace(state, m_settings.clock, s.graceEnd.token());
        s.wake(); // a pending receive() ends
        readAvailable(s);
    }
    // The socket object may be gone by now (destroying it cancels): only the state is used.
    while (!s.cancelled && s.end == End::Open) co_await changed(state);
    cancelNow(s);
}

QString ChannelSocket::subprotocol() const { return m_state->subprotocol; }

qint64 ChannelSocket::bufferedBytes() const { return m_state->held(); }

} // namespace tolvik
