#include "kube/client/PortForwarder.h"

#include "kube/client/ChannelSocket.h"
#include "kube/client/LocalConnection.h"
#include "kube/client/WakeList.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QUuid>

#include <bitset>
#include <map>

namespace tolvik {

namespace detail {

// One accepted connection and its channel socket.
struct Relay {
    Relay(qintptr descriptor, std::shared_ptr<Clock> clock) : local(descriptor), clock(std::move(clock)) {}

    LocalConnection local;
    std::unique_ptr<ChannelSocket> socket; // set once the factory has returned it
    std::shared_ptr<Clock> clock;
    CancelSource ending;      // cancelled with the relay: ends its wait on a gone client
    bool cancelled = false;
    bool localGone = false;   // the local peer reset the connection or cannot be written to
    bool remoteEnded = false; // the server side is done (closed, failed or sent an error)
    bool localEnded = false;  // the local peer is done sending, and all it sent went to the socket
    int running = 0;          // directions still running
    WakeList changes;

    [[nodiscard]] bool over() const { return cancelled || remoteEnded || localEnded; }

    // Closes both ends; the pending read and receive end with errors that are dropped.
    void cancel() {
        if (cancelled) return;
        cancelled = true;
        if (socket) socket->cancel();
        local.cancel();
        ending.cancel();
        changes.wake();
    }
};

struct ForwarderShared : std::enable_shared_from_this<ForwarderShared> {
    PortForwarder::SocketFactory makeSocket;
    std::shared_ptr<Clock> clock;
    std::map<QUuid, std::shared_ptr<Relay>> relays;
    std::function<void()> podNotFound;
    bool stopped = false;

    // Tells the owner from the event loop: the owner may stop or destroy the forwarder in
    // its handler, which must not happen inside the listener's own call.
    void tellPodNotFound() {
        if (stopped) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                const auto self = weak.lock();
                if (!self || self->stopped || !self->podNotFound) return;
                const std::function<void()> handler = self->podNotFound;
                handler();
            },
            Qt::QueuedConnection);
    }
};

namespace {

void finishDirection(Relay& relay) {
    --relay.running;
    relay.changes.wake();
}

// The local peer is gone: its connection was reset, or writing to it failed. What it sent
// before still goes on towards the pod, but that can wait as long as the pod reads nothing,
// and the relay holds its channel socket and the local descriptor meanwhile: so it ends
// kGoneGrace later whatever it is doing then (sending, or closing its socket).
QCoro::Task<void> endOnceGone(std::shared_ptr<Relay> relay) {
    if (relay->localGone || relay->cancelled) co_return;
    relay->localGone = true;
    try {
        co_await relay->clock->sleep(PortForwarder::kGoneGrace, relay->ending.token());
    } catch (...) {
        co_return; // the relay ended first
    }
    relay->cancel();
}

// The local peer can go while nothing reads or writes its connection: a relay waiting to send
// towards a pod that reads nothing, with nothing coming back to write, would never learn of
// the reset. So the connection is watched for one throughout.
QCoro::Task<void> watchLocal(std::shared_ptr<Relay> relay) {
    try {
        co_await relay->local.hungUp();
    } catch (...) {
        co_return; // the relay closed the connection
    }
    if (!relay->cancelled && !relay->localEnded) (void)endOnceGone(relay);
}

// Local to remote: every local read becomes one channel-0 message. The local peer finishing
// its sending ends the relay once every byte it sent has been handed to the socket: a peer
// that has closed and one that only ended its sending look the same from here, and a relay
// must not stay open for a client that is gone. A peer that closes while data is still
// coming to it resets the connection; what it sent before is read first, so a failed read
// ends its sending the same way, and says the peer is gone. A failed send is the server side's
// end.
QCoro::Task<void> localToRemote(std::shared_ptr<Relay> relay) {
    try {
        // One buffer for every read: the channel byte, then the chunk. send() has framed the
        // bytes before it returns, so the next read may overwrite them.
        QByteArray buffer(1 + PortForwarder::kMaxChunk, '\0');
        for (;;) {
            qsizetype n = 0;
            try {
                n = co_await relay->local.read(buffer.data() + 1, PortForwarder::kMaxChunk);
            } catch (...) {
                if (!relay->cancelled) (void)endOnceGone(relay);
                n = 0;
            }
            if (n == 0) {
                if (!relay->cancelled) relay->localEnded = true;
                break;
            }
            co_await relay->socket->send(QByteArray::fromRawData(buffer.constData(), 1 + n));
        }
    } catch (...) {
        relay->remoteEnded = true;
    }
    finishDirection(*relay);
}

// Remote to local: channel-0 payloads are written to the local peer; the first message of
// each channel is the port header and is dropped; text on another channel ends the relay.
// A failed local write means the peer is gone: this direction stops, and the relay ends
// once the peer's own sending has been read to its end and passed on, or after kGoneGrace.
QCoro::Task<void> remoteToLocal(std::shared_ptr<Relay> relay) {
    bool remoteOver = true;
    try {
        std::bitset<256> seen;
        for (;;) {
            const std::optional<QByteArray> message = co_await relay->socket->receive();
            if (!message) break;
            if (message->isEmpty()) continue;
            const auto channel = static_cast<unsigned char>(message->at(0));
            if (!seen.test(channel)) {
                seen.set(channel);
                continue;
            }
            if (channel == 0) {
                remoteOver = false;
                co_await relay->local.write(*message, 1);
                remoteOver = true;
            } else if (message->size() > 1) {
                throw PortForwarder::ForwardError::remote(QString::fromUtf8(message->mid(1)).toStdString());
            }
        }
    } catch (...) {
        // The relay reports nothing: its end closes the local connection.
    }
    if (remoteOver) {
        relay->remoteEnded = true;
    } else if (!relay->cancelled && !relay->localEnded) {
        // Not the relay's own closing of the local connection (after the peer's end).
        (void)endOnceGone(relay);
    }
    finishDirection(*relay);
}

QCoro::Task<void> runRelay(std::shared_ptr<ForwarderShared> shared, QUuid id, std::shared_ptr<Relay> relay) {
    std::unique_ptr<ChannelSocket> socket;
    try {
        socket = co_await shared->makeSocket();
    } catch (...) {
        // A failed open closes this local connection only; a pod the server did not find is
        // its owner's to look into.
        if (PortForwarder::isPodNotFound(std::current_exception())) shared->tellPodNotFound();
    }
    if (!socket || relay->cancelled) {
        if (socket) socket->cancel();
        relay->cancel();
        shared->relays.erase(id);
        co_return;
    }
    relay->socket = std::move(socket);
    relay->running = 2;
    (void)localToRemote(relay);
    (void)remoteToLocal(relay);
    (void)watchLocal(relay);
    while (!relay->over()) co_await relay->changes.wait();
    // After the local peer's end, what it sent still reaches the pod: the local connection
    // closes now, the socket behind its last message, once the server has taken everything.
    // The relay stays in the table meanwhile, so stop() ends the closing at once.
    if (relay->localEnded && !relay->remoteEnded && !relay->cancelled) {
        relay->local.cancel();
        co_await relay->socket->close();
    }
    relay->cancel();
    while (relay->running > 0) co_await relay->changes.wait();
    shared->relays.erase(id);
}

} // namespace

// Hands every accepted descriptor to a new relay.
class ForwardListener final : public QTcpServer {
public:
    explicit ForwardListener(std::weak_ptr<ForwarderShared> shared) : m_shared(std::move(shared)) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto shared = m_shared.lock();
        if (!shared) {
            LocalConnection(descriptor).cancel();
            return;
        }
        auto relay = std::make_shared<Relay>(descriptor, shared->clock);
        const QUuid id = QUuid::createUuid();
        shared->relays.emplace(id, relay);
        (void)runRelay(shared, id, relay);
    }

private:
    std::weak_ptr<ForwarderShared> m_shared;
};

} // namespace detail

PortForwarder::PortForwarder(int localPort, SocketFactory makeSocket, std::shared_ptr<Clock> clock) {
    // Checked before narrowing: 65,536 must not become port 0.
    if (localPort < 1 || localPort > 65535) throw ForwardError::badPort();
    m_localPort = quint16(localPort);
    m_shared = std::make_shared<detail::ForwarderShared>();
    m_shared->makeSocket = std::move(makeSocket);
    m_shared->clock = std::move(clock);
    m_listener = std::make_unique<detail::ForwardListener>(m_shared);
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), m_localPort)) {
        throw TolvikError("Cannot listen on 127.0.0.1:" + std::to_string(localPort) + ": " +
                          m_listener->errorString().toStdString());
    }
}

PortForwarder::~PortForwarder() { stop(); }

void PortForwarder::stop() {
    m_shared->stopped = true;
    if (m_listener) m_listener->close();
    auto taken = std::exchange(m_shared->relays, {});
    for (auto& [id, relay] : taken) relay->cancel();
}

std::size_t PortForwarder::relayCount() const { return m_shared->relays.size(); }

void PortForwarder::onPodNotFound(std::function<void()> handler) { m_shared->podNotFound = std::move(handler); }

bool PortForwarder::isPodNotFound(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ChannelSocket::SocketError& e) {
        return e.upgradeStatus() == 404;
    } catch (...) {
    }
    return false;
}

} // namespace tolvik
