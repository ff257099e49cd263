#include "kube/client/ChannelSocket.h"

#include "kube/client/WakeList.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <deque>

namespace tolvik {

namespace detail {

// Shared between the socket object, its Qt connections and the coroutines awaiting it, so
// that a coroutine resumed after the socket object is gone still finds consistent state.
struct ChannelSocketState {
    enum class End { Open, Closed, Failed };

    QWebSocket* ws = nullptr;             // owned; released with deleteLater()
    std::unique_ptr<QObject> guard;       // context of every connection made here
    std::deque<QByteArray> messages;      // received, not yet taken
    bool connected = false;
    bool closeFrameSeen = false;          // the server's close message arrived
    bool cancelled = false;
    End end = End::Open;
    QString errorText;                    // the transport's description of the failure
    QString refusal;                      // why our trust rules refused the server, if they did
    WakeList changes;

    void wake() { changes.wake(); }

    // A refused handshake ends the connection however Qt reports it: the refusal is the why.
    void fail(const QString& text) {
        if (end != End::Open) return;
        end = End::Failed;
        errorText = refusal.isEmpty() ? text : refusal;
        wake();
    }

    [[nodiscard]] QAbstractSocket* transport() const { return ws ? ws->findChild<QAbstractSocket*>() : nullptr; }
};

} // namespace detail

namespace {

using detail::ChannelSocketState;
using End = ChannelSocketState::End;

// Suspends until the state changes (the caller holds `state`, so the list outlives the wait).
detail::WakeList::Awaiter changed(const std::shared_ptr<ChannelSocketState>& state) { return state->changes.wait(); }

std::string text(const QString& prefix, const QString& description) { return (prefix + description).toStdString(); }

const QString kCancelled = QStringLiteral("Operation canceled");

// Bytes a send may leave queued in the transport before it returns.
constexpr qint64 kSendBacklog = 256 * 1024;

} // namespace

ChannelSocket::ChannelSocket(Settings settings)
    : m_settings(std::move(settings)), m_state(std::make_shared<detail::ChannelSocketState>()) {
    auto& s = *m_state;
    s.ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    s.guard = std::make_unique<QObject>();
    s.ws->setMaxAllowedIncomingMessageSize(kMaxMessageSize);
    s.ws->setMaxAllowedIncomingFrameSize(kMaxMessageSize);

    std::weak_ptr<ChannelSocketState> weak = m_state;
    QObject* ctx = s.guard.get();
    QObject::connect(s.ws, &QWebSocket::binaryMessageReceived, ctx, [weak](const QByteArray& message) {
        if (auto st = weak.lock(); st && !st->cancelled) {
            st->messages.push_back(message);
            st->wake();
        }
    });
    QObject::connect(s.ws, &QWebSocket::textMessageReceived, ctx, [weak](const QString& message) {
        if (auto st = weak.lock(); st && !st->cancelled) {
            st->messages.push_back(message.toUtf8());
            st->wake();
        }
    });
    QObject::connect(s.ws, &QWebSocket::connected, ctx, [weak] {
        if (auto st = weak.lock()) {
            // Keystrokes and small forwarded packets go out at once, not after Nagle's delay.
            if (QAbstractSocket* transport = st->transport()) transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            st->connected = true;
            st->wake();
        }
    });
    // Emitted when the server's close message is processed (we never close ourselves).
    // Also emitted when Qt itself closes because a message exceeded the size limit: that
    // is a failure, not the server's end.
    QObject::connect(s.ws, &QWebSocket::aboutToClose, ctx, [weak] {
        auto st = weak.lock();
        if (!st || st->cancelled) return;
        if (st->ws->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
            st->fail(QStringLiteral("A message exceeded the maximum size of 16 MiB"));
        } else {
            st->closeFrameSeen = true;
        }
    });
    QObject::connect(s.ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), ctx,
                     [weak](QAbstractSocket::SocketError) {
                         auto st = weak.lock();
                         if (!st || st->cancelled || st->closeFrameSeen) return;
                         st->fail(st->ws->errorString());
                     });
    QObject::connect(s.ws, &QWebSocket::disconnected, ctx, [weak] {
        auto st = weak.lock();
        if (!st || st->cancelled || st->end != End::Open) return;
        if (st->closeFrameSeen) {
            st->end = End::Closed;
            st->wake();
        } else {
            // Qt may report the transport's failure (connection refused, reset) only after
            // this signal: let that description win when it comes.
            std::weak_ptr<ChannelSocketState> later = st;
            QMetaObject::invokeMethod(
                st->guard.get(),
                [later] {
                    if (auto again = later.lock(); again && !again->cancelled)
                        again->fail(QStringLiteral("The connection was lost"));
                },
                Qt::QueuedConnection);
        }
    });
    QObject::connect(s.ws, &QWebSocket::sslErrors, ctx, [weak, trust = m_settings.trust, host = m_settings.url.host()](
                                                            const QList<QSslError>& errors) {
        auto st = weak.lock();
        if (!st || !trust) return;
        QList<QSslCertificate> chain;
        if (auto* tls = st->ws->findChild<QSslSocket*>()) chain = tls->peerCertificateChain();
        if (chain.isEmpty()) {
            for (const auto& e : errors) {
                if (!e.certificate().isNull() && !chain.contains(e.certificate())) chain.push_back(e.certificate());
            }
        }
        const TrustVerdict verdict = chain.isEmpty() ? TrustVerdict(false) : trust(chain, host);
        if (verdict.trusted()) {
            st->ws->ignoreSslErrors();
        } else {
            st->refusal = verdict.description();
        }
    });
    // The transport's progress wakes senders waiting for their message to be taken.
    QObject::connect(s.ws, &QWebSocket::bytesWritten, ctx, [weak](qint64) {
        if (auto st = weak.lock()) st->wake();
    });
}

ChannelSocket::~ChannelSocket() {
    cancel();
    auto& s = *m_state;
    s.guard.reset();
    if (s.ws) {
        // Never delete the socket here: we may be inside one of its own signals.
        s.ws->deleteLater();
        s.ws = nullptr;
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

    QNetworkRequest request(settings.url);
    if (settings.bearerToken) request.setRawHeader("Authorization", "Bearer " + settings.bearerToken->toUtf8());
    QSslConfiguration tls = settings.tls;
    tls.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    if (settings.trust) {
        // Trust is ours alone: Qt knows no authority, so every handshake reaches sslErrors.
        tls.setCaCertificates({});
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    // QWebSocket takes TLS settings from itself, not from the request.
    state->ws->setSslConfiguration(tls);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QString::fromLatin1(kSubprotocol)});

    QTimer timer;
    timer.setSingleShot(true);
    std::weak_ptr<ChannelSocketState> weak = state;
    QObject::connect(&timer, &QTimer::timeout, state->guard.get(), [weak] {
        if (auto st = weak.lock()) st->fail(QStringLiteral("The connection timed out"));
    });
    timer.start(settings.connectTimeout);
    state->ws->open(request, options);

    while (!state->connected && state->end == End::Open && !state->cancelled) co_await changed(state);
    timer.stop();

    if (state->cancelled) throw SocketError::failed(text("connect: ", kCancelled));
    // A server that answers and closes at once has still connected: its messages and its
    // close are waiting for receive().
    if (!state->connected) {
        const QString why = state->end == End::Failed ? state->errorText : QStringLiteral("Connection closed");
        if (state->ws) state->ws->abort();
        state->cancelled = true;
        throw SocketError::failed(text("connect: ", why));
    }
    if (state->ws->subprotocol() != QLatin1String(kSubprotocol)) {
        cancel();
        throw SocketError::failed(
            text("connect: ", QStringLiteral("the server did not agree to the %1 subprotocol").arg(kSubprotocol)));
    }
}

QCoro::Task<void> ChannelSocket::send(QByteArray message) {
    auto state = m_state;
    if (state->cancelled) throw SocketError::failed(text("send: ", kCancelled));
    if (state->end == End::Failed) throw SocketError::failed(text("send: ", state->errorText));
    if (state->end == End::Closed || !state->ws || state->ws->state() != QAbstractSocket::ConnectedState)
        throw SocketError::failed(text("send: ", QStringLiteral("Socket is not connected")));

    state->ws->sendBinaryMessage(message);
    // Wait until the transport's backlog is small again, so a fast sender cannot pile up
    // data in memory faster than the network drains it (a little backlog keeps the pipe full).
    for (;;) {
        if (state->cancelled) throw SocketError::failed(text("send: ", kCancelled));
        if (state->end == End::Failed) throw SocketError::failed(text("send: ", state->errorText));
        QAbstractSocket* transport = state->transport();
        if (state->end == End::Closed || !transport || transport->bytesToWrite() <= kSendBacklog) co_return;
        co_await changed(state);
    }
}

QCoro::Task<std::optional<QByteArray>> ChannelSocket::receive() {
    auto state = m_state;
    for (;;) {
        if (state->cancelled) throw SocketError::failed(text("recv: ", kCancelled));
        if (!state->messages.empty()) {
            QByteArray message = std::move(state->messages.front());
            state->messages.pop_front();
            co_return message;
        }
        if (state->end == End::Closed) co_return std::nullopt;
        if (state->end == End::Failed) throw SocketError::failed(text("recv: ", state->errorText));
        co_await changed(state);
    }
}

void ChannelSocket::cancel() {
    auto& s = *m_state;
    if (s.cancelled) return;
    s.cancelled = true;
    s.messages.clear();
    if (s.ws) s.ws->abort();
    s.wake();
}

QString ChannelSocket::subprotocol() const { return m_state->ws ? m_state->ws->subprotocol() : QString(); }

} // namespace tolvik
