// PortForwarder: makes a port of a pod reachable on this machine.
//
// Listens on 127.0.0.1 (only) at the chosen local port and relays every accepted TCP
// connection over a port-forward channel socket of its own: channel 0 carries the data
// both ways, any other channel error text from the server, which ends that relay. The
// server's first message on each channel (the port number) is discarded. A relay ends when
// either side has finished: the local peer closing or ending its sending (what it sent
// still reaches the pod first: the socket closes behind it once the server has taken it),
// the server closing the socket or sending error text. A local client that is gone (its
// connection reset, or a write to it failed) ends its relay within kGoneGrace, even while
// what it sent still waits for a pod that reads nothing, and while the relay neither reads
// nor writes its connection (waiting to send to a pod that sends nothing either); one that
// only ended its sending and still reads is not gone.
//
// A socket that cannot be opened closes its local connection only; when the upgrade was
// answered 404 (isPodNotFound), the owner is told as well (onPodNotFound), each time.
//
// Ownership: the cluster session owns the forwarder (std::unique_ptr); the forwarder owns
// its relays. stop() or destruction closes the listener and every relay at once, a relay
// whose socket is still closing included. A forwarder cannot be restarted.
//
//   PortForwarder forward(8080, [client, pod, ns] { return client->portForwardSocket(pod, ns, 80); });
//   // http://localhost:8080 now reaches port 80 of the pod
//   forward.onPodNotFound([&] { /* is the pod still there? */ });
//   forward.stop();
#pragma once

#include "base/TolvikError.h"
#include "infra/async/Clock.h"

#include <qcoro/qcorotask.h>

#include <QtGlobal>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tolvik {

class ChannelSocket;

namespace detail {
struct ForwarderShared;
class ForwardListener;
} // namespace detail

class PortForwarder final {
public:
    class ForwardError final : public TolvikError {
    public:
        enum class Kind { Remote, BadPort };
        // The error text the server sent on a port-forward socket.
        static ForwardError remote(std::string text) { return ForwardError(Kind::Remote, std::move(text)); }
        static ForwardError badPort() { return ForwardError(Kind::BadPort, "Invalid local port."); }
        [[nodiscard]] Kind kind() const { return m_kind; }

    private:
        ForwardError(Kind kind, std::string text) : TolvikError(std::move(text)), m_kind(kind) {}
        Kind m_kind;
    };

    // Opens one connected port-forward socket; called once per accepted connection.
    using SocketFactory = std::function<QCoro::Task<std::unique_ptr<ChannelSocket>>()>;

    // Largest local read relayed as one message.
    static constexpr qint64 kMaxChunk = 65'536;
    // How long a relay whose local client is gone may still spend passing on what that
    // client sent (as long as a closing socket waits for the server); then it ends.
    static constexpr std::chrono::seconds kGoneGrace{30};

    // Starts listening on 127.0.0.1:localPort. Throws ForwardError::badPort for a port
    // outside 1-65535, and TolvikError when the port cannot be listened on (in use, no
    // permission). `clock` times kGoneGrace.
    PortForwarder(int localPort, SocketFactory makeSocket, std::shared_ptr<Clock> clock = Clock::system());
    PortForwarder(const PortForwarder&) = delete;
    PortForwarder& operator=(const PortForwarder&) = delete;
    // Stops the forwarder.
    ~PortForwarder();

    [[nodiscard]] quint16 localPort() const { return m_localPort; }

    // Closes the listener and every relay. Harmless when repeated.
    void stop();

    // `handler` runs on a later turn of the event loop (never inside a call of this
    // forwarder's), once for every socket that could not be opened because its upgrade was
    // answered 404 (isPodNotFound); never after stop(). The forwarder itself goes on
    // listening, and its next connection asks again: what to do is its owner's choice.
    void onPodNotFound(std::function<void()> handler);

    // True for a socket factory's error whose port-forward upgrade the server answered with
    // 404 (Not Found), as the API server does once a pod has been deleted. Whatever answers
    // the upgrade on the way to the pod (the node's side, a proxy between) may answer so as
    // well: the pod may still be there. Any other failure (a refused or broken connection, a
    // time-out, a denial) says nothing about the pod.
    [[nodiscard]] static bool isPodNotFound(const std::exception_ptr& error);

    // Relays currently open (accepted and not yet ended).
    [[nodiscard]] std::size_t relayCount() const;

private:
    quint16 m_localPort = 0;
    std::shared_ptr<detail::ForwarderShared> m_shared;
    std::unique_ptr<detail::ForwardListener> m_listener;
};

} // namespace tolvik
