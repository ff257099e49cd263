// ChannelSocket: one WebSocket connection to an API server speaking the Kubernetes channel
// protocol ("v4.channel.k8s.io"), the transport under exec, attach, file copy and port
// forwarding.
//
// Every message is one whole binary WebSocket message whose first byte is the channel
// number (0 stdin / forwarded data, 1 stdout / port-forward error text, 2 stderr, 3 status,
// 4 terminal resize) and whose rest is the payload. The socket attaches no meaning to the
// channel byte: send() sends what it is given, receive() returns what came.
//
// Ownership: whoever opened the socket owns it (std::unique_ptr) and ends the session with
// cancel() or by destroying it. There is no retry or reconnection here, and buffering is
// bounded: once received messages that nobody has taken pass kReceiveBacklog, the socket
// stops reading from the network until receive() takes them (the server then waits on TCP
// flow control); a send waits while more than kSendBacklog bytes are queued for the wire.
//
//   auto socket = co_await ChannelSocket::open(settings);        // connected, or throws
//   co_await socket->send(QByteArray("\0ls\n", 4));
//   while (auto message = co_await socket->receive()) { ... }    // nullopt: server closed
//   socket->cancel();                  // at once; or:
//   co_await socket->close();          // what was sent reaches the server, then it ends
//
// Lives on the thread that opened it (the main thread); one pending receive() and any
// number of send() calls may overlap.
#pragma once

#include "base/TolvikError.h"
#include "infra/async/Clock.h"
#include "kube/auth/TrustVerdict.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace tolvik {

namespace detail {
struct ChannelSocketState;
}

class ChannelSocket final {
public:
    // The subprotocol every channel socket asks for and requires.
    static constexpr const char* kSubprotocol = "v4.channel.k8s.io";
    // Largest incoming message accepted (16 MiB).
    static constexpr qint64 kMaxMessageSize = 16'777'216;
    // Received bytes held for receive() before the socket stops reading from the network.
    static constexpr qint64 kReceiveBacklog = 1'048'576;
    // Bytes a send may leave queued for the wire before it returns.
    static constexpr qint64 kSendBacklog = 262'144;

    class SocketError final : public TolvikError {
    public:
        enum class Kind { Failed, Closed, BadURL };

        // "connect: ...", "send: ...", "recv: ..." or a file-copy text.
        static SocketError failed(std::string text) { return SocketError(Kind::Failed, std::move(text)); }
        // A failed open whose upgrade request the server answered with `status` (not 101).
        static SocketError refused(int status, std::string text) {
            SocketError error(Kind::Failed, std::move(text));
            error.m_upgradeStatus = status;
            return error;
        }
        // The text, or "Connection closed." when there is none.
        static SocketError closed(std::optional<std::string> text = std::nullopt) {
            return SocketError(Kind::Closed, text ? std::move(*text) : std::string("Connection closed."));
        }
        static SocketError badURL() { return SocketError(Kind::BadURL, "Invalid WebSocket URL."); }

        [[nodiscard]] Kind kind() const { return m_kind; }
        // The HTTP status with which the server refused the upgrade; none for other failures.
        [[nodiscard]] std::optional<int> upgradeStatus() const { return m_upgradeStatus; }

    private:
        SocketError(Kind kind, std::string text) : TolvikError(std::move(text)), m_kind(kind) {}
        Kind m_kind;
        std::optional<int> m_upgradeStatus;
    };

    // Decides whether the server's certificate chain (leaf first) is trusted for `host`.
    // Runs inside the TLS handshake; a refusal ends it, and open() fails with the
    // refusal's description. A rule that only answers yes or no may return a bool.
    using TrustDecision = std::function<TrustVerdict(const QList<QSslCertificate>& chain, const QString& host)>;

    // Everything needed to configure and connect one socket.
    struct Settings {
        QUrl url;                               // ws:// or wss://
        std::optional<QString> bearerToken;     // Authorization: Bearer <token> when present
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration(); // client identity lives here
        // Our own trust decision. When set, Qt's CA list is emptied and every handshake is
        // judged by it alone; when unset, Qt's default verification applies.
        TrustDecision trust;
        // A socket that is not open by then fails with a "connect: " time-out text.
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
        // Times a closing socket's wait for the server (kCloseGrace).
        std::shared_ptr<Clock> clock = Clock::system();
    };

    // Configures a socket from `settings` and awaits its connection.
    // Throws SocketError::failed("connect: ...") when it cannot be opened (with its
    // upgradeStatus() when the server answered the upgrade with another status).
    static QCoro::Task<std::unique_ptr<ChannelSocket>> open(Settings settings);

    ChannelSocket(const ChannelSocket&) = delete;
    ChannelSocket& operator=(const ChannelSocket&) = delete;
    // Cancels the connection; a pending receive() ends with a "recv: " error.
    ~ChannelSocket();

    // Sends one whole binary message (channel byte included); waits until the transport
    // has taken it. Throws SocketError::failed("send: ...").
    QCoro::Task<void> send(QByteArray message);

    // One whole received message (possibly empty; a text message as its UTF-8 bytes), or
    // nullopt when the server closed the connection. Throws SocketError::failed("recv: ...")
    // when the connection broke or was cancelled.
    QCoro::Task<std::optional<QByteArray>> receive();

    // Ends the session at once (no close message is sent). A connection whose sent bytes
    // still wait for the server (a server that reads nothing) is reset, so that the server
    // learns of the end. Harmless when repeated.
    void cancel();

    // Ends the session after what was sent (the WebSocket closing handshake): a close
    // message follows the messages already sent; what the server still sends is read and
    // dropped until it has answered and ended the connection, so that no unread bytes make
    // the connection reset and lose what is on its way. Returns once the connection is
    // closed, or aborted after kCloseGrace (reset, as by cancel(), when sent bytes still
    // wait for the server). cancel() or destroying the socket ends it at once.
    // Pending and later receive() and send() fail as after cancel(), but a send()
    // already waiting returns: its message goes out ahead of the close. Harmless when
    // repeated (a second call waits for the same end), and after cancel().
    QCoro::Task<void> close();
    // How long a closing socket waits for the server to end the connection.
    static constexpr std::chrono::seconds kCloseGrace{30};

    // The subprotocol the server agreed to.
    [[nodiscard]] QString subprotocol() const;

    // Received bytes held in memory: messages not yet taken, the message being read and the
    // transport's read buffers (before and after decryption).
    [[nodiscard]] qint64 bufferedBytes() const;

private:
    explicit ChannelSocket(Settings settings);
    QCoro::Task<void> connect();

    Settings m_settings;
    std::shared_ptr<detail::ChannelSocketState> m_state;
};

} // namespace tolvik
