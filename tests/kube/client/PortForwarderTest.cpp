// The local port forwarder end to end: local TCP clients, the forwarder, port-forward
// channel sockets over TLS, and TCP backends behind the test server.
#include "infra/async/Await.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/PortForwarder.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/Gate.h"
#include "tests/support/RunTask.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::frame;
using tolvik::test::waitUntil;

namespace {

// A TCP backend: answers whatever `reply` makes of the bytes received so far; an empty
// answer waits for more. Closes after answering when `closeAfter`.
class Backend {
public:
    using Reply = std::function<QByteArray(const QByteArray& received)>;

    // Bytes are gathered per connection until `reply` gives an answer, since TCP may deliver one
    // message in several pieces.
    explicit Backend(Reply reply, bool closeAfter = false) : m_reply(std::move(reply)), m_closeAfter(closeAfter) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Takes the pending connections until none is left, as more than one may be waiting
            // when the signal is handled.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto received = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, received] {
                    *received += s->readAll();
                    const QByteArray answer = m_reply(*received);
                    if (answer.isEmpty()) return;
                    // Cleared so that the next answer is made from new bytes alone: an echo of
                    // "ab" followed by "c" would otherwise send "ab" and then "abc".
                    received->clear();
                    s->write(answer);
                    // disconnectFromHost() still sends what has been queued before it closes, so
                    // the answer is not cut short.
                    if (m_closeAfter) s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, which port() then reports.
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    static Reply echo() {
        return [](const QByteArray& r) { return r; };
    }

private:
    QTcpServer m_server;
    Reply m_reply;
    bool m_closeAfter;
};

// A forwarder on a free port.
std::unique_ptr<PortForwarder> forwarder(PortForwarder::SocketFactory factory) {
    // The factory is passed on as a copy and not moved, so it is still whole if the lambda is
    // called again for another port.
    return tolvik::test::onFreePort([&](quint16 port) { return std::make_unique<PortForwarder>(port, factory); });
}

// The forwarder's socket factory: one port-forward socket to the test server per call.
PortForwarder::SocketFactory factoryFor(const ChannelTestServer& server, int* calls = nullptr) {
    // The captures live in the lambda object and not in the coroutine's frame, so the factory has
    // to outlive a call that is still suspended. `calls` may be null when a test does not count.
    const ChannelOpener open = server.opener();
    return [open, calls]() -> QCoro::Task<std::unique_ptr<ChannelSocket>> {
        if (calls) ++*calls;
        const QString path = podSubresourcePath("ns", "web-0", "portforward");
        const QueryItems query = portForwardQuery(80);
        co_return co_await open(path, query);
    };
}

// Returns while the connection is still being made; QTcpSocket carries on once the event loop
// runs, which the waiting helpers take care of.
std::unique_ptr<QTcpSocket> connectLocal(quint16 port, const QString& address = QStringLiteral("127.0.0.1")) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(address), port);
    return socket;
}

// Reads until `expected` bytes arrived (or the deadline passed).
QByteArray readSome(QTcpSocket& socket, qsizetype expected) {
    QByteArray got;
    // The condition itself drains the socket at each check. The result can be longer than
    // `expected` if more was there, or shorter after the deadline, so callers compare the content
    // as well.
    waitUntil([&] {
        got += socket.readAll();
        return got.size() >= expected;
    });
    return got;
}

// Waits until the connection attempt ends; true when it failed (refused, unreachable).
bool neverConnects(QTcpSocket& socket) {
    // The first part waits out the states in between, and the second tells failure from success.
    // An attempt still pending at the deadline gives false, so a hanging connection does not pass
    // for a refused one.
    return waitUntil([&] {
               return socket.state() == QAbstractSocket::ConnectedState ||
                      socket.state() == QAbstractSocket::UnconnectedState;
           }) &&
           socket.state() == QAbstractSocket::UnconnectedState;
}

// A socket whose connect failed is in the same state, so true means that the connection is over,
// not that it was once established.
bool closedByPeer(QTcpSocket& socket) {
    return waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

// `size` bytes of a pattern that differs by `seed`, so misplaced or repeated bytes show.
QByteArray pattern(qsizetype size, int seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data(); // once: indexing a QByteArray checks for sharing at every byte
    // Seed 1 gives 13, 20, 27 and so on. The values repeat after 251 bytes, which doesn't divide a
    // power of two: a shift by 65,536 bytes moves the pattern by 25 places and so shows up in a
    // comparison.
    for (qsizetype i = 0; i < size; ++i) out[i] = char((i * 7 + seed * 13) % 251);
    return bytes;
}

} // namespace

// Cut to 16 bits, 65536 + 8080 would become the valid port 8080 and -1 would become 65535, so the
// check has to be made on the full int.
TEST(PortForwarder, InvalidLocalPortsAreRefusedBeforeNarrowing) {
    ChannelTestServer server;
    for (int port : {0, -1, 65536, 65536 + 8080, 1 << 20}) {
        try {
            PortForwarder forward(port, factoryFor(server));
            // Reached only if the constructor accepted the port.
            ADD_FAILURE() << port;
        } catch (const PortForwarder::ForwardError& e) {
            EXPECT_EQ(e.description(), "Invalid local port.");
            EXPECT_EQ(e.kind(), PortForwarder::ForwardError::Kind::BadPort);
        }
    }
}

// The other server holds the port for the whole test, so the constructor has to throw, and its
// message has to contain the port number.
TEST(PortForwarder, APortInUseIsAnErrorNotASilentSuccess) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress(QHostAddress::LocalHost), 0));
    ChannelTestServer server;
    try {
        PortForwarder forward(other.serverPort(), factoryFor(server));
        ADD_FAILURE() << "constructed on a port in use";
    } catch (const TolvikError& e) {
        EXPECT_NE(e.description().find(std::to_string(other.serverPort())), std::string::npos) << e.description();
    }
}

TEST(PortForwarder, RelaysBothWaysAndDropsTheFirstMessageOfEachChannel) {
    Backend backend(Backend::echo());
    ChannelTestServer server;
    // A port header longer than the usual 2 bytes is still dropped whole.
    server.setHandler(ChannelTestServer::portForward(backend.port(), QByteArray("\x50\x00garbage", 9)));
    auto owned = forwarder(factoryFor(server));
    auto client = connectLocal(owned->localPort());
    // Large enough to need many reads and writes, with a pattern that repeats every 253 bytes, so
    // lost or swapped pieces don't compare equal.
    QByteArray big(300'000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i % 253);
    client->write(big);
    EXPECT_EQ(readSome(*client, big.size()), big);
    // A short exchange after the bulk shows that the relay is still in step: a stray byte left
    // over from before would come ahead of "ping".
    client->write("ping");
    EXPECT_EQ(readSome(*client, 4), "ping");

    const auto& request = server.requests().back();
    EXPECT_EQ(request.url.path(), "/api/v1/namespaces/ns/pods/web-0/portforward");
    EXPECT_EQ(request.url.query(), "ports=80");
}

TEST(PortForwarder, TwoClientsGetTwoRelaysAndTwoSockets) {
    Backend backend(Backend::echo());
    ChannelTestServer server;
    server.setHandler(ChannelTestServer::portForward(backend.port()));
    int calls = 0;
    auto owned = forwarder(factoryFor(server, &calls));
    PortForwarder& forward = *owned;
    auto a = connectLocal(forward.localPort());
    auto b = connectLocal(forward.localPort());
    // Both relays exist before either client writes, so the two transfers run side by side and
    // bytes sent to the wrong client would show in the texts.
    ASSERT_TRUE(waitUntil([&] { return forward.relayCount() == 2; }));
    a->write("from a");
    b->write("from b");
    EXPECT_EQ(readSome(*a, 6), "from a");
    EXPECT_EQ(readSome(*b, 6), "from b");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server.requests().size(), 2u);

    forward.stop();
    // Checked without running the event loop in between: stop() has to drop the relays before it
    // returns.
    EXPECT_EQ(forward.relayCount(), 0u);
}

// The client must receive exactly "data". Anything more would mean that a channel's first message
// was passed on, and a closed connection that an empty message was taken for an error or an end.
TEST(PortForwarder, EmptyMessagesAreSkippedOnEveryChannel) {
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(0, "\x50\x00"));
        // This message lacks even the channel byte, so the relay has to check for emptiness before
        // it looks at the first byte.
        ws->sendBinaryMessage(QByteArray());
        ws->sendBinaryMessage(frame(1, "\x50\x00"));
        ws->sendBinaryMessage(frame(1, ""));  // empty error text: not an error
        ws->sendBinaryMessage(frame(0, ""));
        ws->sendBinaryMessage(QByteArray());
        ws->sendBinaryMessage(frame(0, "data"));
    });
    auto owned = forwarder(factoryFor(server));
    PortForwarder& forward = *owned;
    auto client = connectLocal(forward.localPort());
    EXPECT_EQ(readSome(*client, 4), "data");
    EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

TEST(PortForwarder, ErrorTextEndsOnlyItsOwnRelay) {
    Backend backend(Backend::echo());
    ChannelTestServer server;
    int connections = 0;
    const auto relay = ChannelTestServer::portForward(backend.port());
    server.setHandler([&connections, relay](QWebSocket* ws, const ChannelTestServer::Request& request) {
        // Only the second connection to the server gets the error text; the first and the later
        // ones are relayed to the echo backend.
        if (++connections == 2) {
            ws->sendBinaryMessage(frame(0, "\x50\x00"));
            ws->sendBinaryMessage(frame(1, "\x50\x00"));
            ws->sendBinaryMessage(frame(1, "error forwarding port 80 to pod: connection refused"));
            return;
        }
        relay(ws, request);
    });
    auto owned = forwarder(factoryFor(server));
    PortForwarder& forward = *owned;
    auto healthy = connectLocal(forward.localPort());
    // The handler counts connections in order of arrival. Waiting here makes the healthy client
    // number 1 and the failing one number 2; without it they could change places.
    ASSERT_TRUE(waitUntil([&] { return connections == 1; }));
    auto failing = connectLocal(forward.localPort());
    EXPECT_TRUE(closedByPeer(*failing));
    // Polled because the client may see its connection close before the forwarder has removed the
    // relay from its count.
    EXPECT_TRUE(waitUntil([&] { return forward.relayCount() == 1; }));

    healthy->write("still here");
    EXPECT_EQ(readSome(*healthy, 10), "still here");
    auto later = connectLocal(forward.localPort()); // the listener keeps accepting
    later->write("later");
    EXPECT_EQ(readSome(*later, 5), "later");
}

TEST(PortForwarder, AFailedSocketOpenClosesThatConnectionOnly) {
    int calls = 0;
    PortForwarder::SocketFactory failing = [&calls]() -> QCoro::Task<std::unique_ptr<ChannelSocket>> {
        ++calls;
        throw ChannelSocket::SocketError::failed("connect: refused");
        // Never reached, but a co_return in the body is what makes this lambda a coroutine. The
        // exception is therefore stored in the task and comes out where the task is awaited, not
        // from the call itself.
        co_return std::unique_ptr<ChannelSocket>();
    };
    auto owned = forwarder(failing);
    PortForwarder& forward = *owned;
    auto first = connectLocal(forward.localPort());
    EXPECT_TRUE(closedByPeer(*first));
    auto second = connectLocal(forward.localPort());
    EXPECT_TRUE(closedByPeer(*second));
    // One call per client: a failed open is not tried again for the same connection, and it
    // doesn't stop the next client from getting its own attempt.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(forward.relayCount(), 0u);
}

TEST(PortForwarder, StopAndDestructionCloseEveryRelay) {
    Backend backend(Backend::echo());
    ChannelTestServer server;
    server.setHandler(ChannelTestServer::portForward(backend.port()));
    int serverSocketsClosed = 0;
    const auto relay = ChannelTestServer::portForward(backend.port());
    server.setHandler([&serverSocketsClosed, relay](QWebSocket* ws, const ChannelTestServer::Request& request) {
        QObject::connect(ws, &QWebSocket::disconnected, [&serverSocketsClosed] { ++serverSocketsClosed; });
        relay(ws, request);
    });

    // The same checks run for an explicit stop and for destruction alone, so the destructor has to
    // do what stop() does.
    for (bool destroy : {false, true}) {
        serverSocketsClosed = 0;
        auto forward = forwarder(factoryFor(server));
        const quint16 port = forward->localPort();
        auto a = connectLocal(port);
        auto b = connectLocal(port);
        a->write("x");
        b->write("y");
        // An echoed byte on each client proves that both relays are connected through to the
        // backend, so what is closed below are running relays and not half-open ones.
        ASSERT_EQ(readSome(*a, 1), "x");
        ASSERT_EQ(readSome(*b, 1), "y");
        ASSERT_EQ(forward->relayCount(), 2u);
        if (destroy) {
            forward.reset();
        } else {
            forward->stop();
            EXPECT_EQ(forward->relayCount(), 0u);
            forward->stop(); // harmless
        }
        EXPECT_TRUE(closedByPeer(*a)) << destroy;
        EXPECT_TRUE(closedByPeer(*b)) << destroy;
        // The closing has to reach the far side as well: the server sees both of its WebSockets
        // disconnect.
        EXPECT_TRUE(waitUntil([&] { return serverSocketsClosed == 2; })) << destroy;
        // The listener must be gone along with the relays, so a new client on the old port is
        // refused.
        auto refused = connectLocal(port);
        EXPECT_TRUE(neverConnects(*refused)) << destroy;
    }
}

// The factory is parked at the gate while the forwarder stops, then allowed to finish. By that
// time no relay is left to take the socket, which therefore has to be closed instead of staying
// open.
TEST(PortForwarder, ASocketStillOpeningWhenStoppedIsCancelled) {
    ChannelTestServer server;
    bool released = false;
    auto opening = std::make_shared<tolvik::test::Gate>();
    PortForwarder::SocketFactory slow = [&server, &released, opening]() -> QCoro::Task<std::unique_ptr<ChannelSocket>> {
        const ChannelOpener open = server.opener();
        co_await opening->wait(); // the socket opens only after the stop
        auto socket = co_await open("/x", {});
        released = true;
        co_return socket;
    };
    int serverSocketsClosed = 0;
    server.setHandler([&serverSocketsClosed](QWebSocket* ws, const auto&) {
        QObject::connect(ws, &QWebSocket::disconnected, [&serverSocketsClosed] { ++serverSocketsClosed; });
    });
    auto owned = forwarder(slow);
    PortForwarder& forward = *owned;
    auto client = connectLocal(forward.localPort());
    // A relay counts from the time its client is accepted, even while its socket is still being
    // opened.
    ASSERT_TRUE(waitUntil([&] { return forward.relayCount() == 1; }));
    forward.stop();
    EXPECT_TRUE(closedByPeer(*client));
    opening->open();
    // `released` shows that the open ran to its end after the stop; the count of 1 shows that the
    // server then saw that socket close.
    EXPECT_TRUE(waitUntil([&] { return released && serverSocketsClosed == 1; }));
}

// The second address belongs to the loopback block too, so a listener bound to all interfaces
// would accept it, and a dual-stack one would accept the IPv6 client.
TEST(PortForwarder, OnlyLoopbackAddress127001IsServed) {
    ChannelTestServer server;
    auto owned = forwarder(factoryFor(server));
    PortForwarder& forward = *owned;
    auto other = connectLocal(forward.localPort(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(neverConnects(*other));
    auto ipv6 = connectLocal(forward.localPort(), QStringLiteral("::1"));
    EXPECT_TRUE(neverConnects(*ipv6));
}

TEST(PortForwarder, CurlThroughAForwardedPortGetsTheBackendsPage) {
    const QByteArray page = "<html><body>hello from the pod</body></html>";
    Backend http(
        [page](const QByteArray& r) {
            // The empty answer makes the backend wait until the blank line that ends the request's
            // head has arrived.
            if (!r.contains("\r\n\r\n")) return QByteArray();
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size()) +
                   "\r\nConnection: close\r\n\r\n" + page;
        },
        true);
    ChannelTestServer server;
    server.setHandler(ChannelTestServer::portForward(http.port()));
    auto owned = forwarder(factoryFor(server));
    PortForwarder& forward = *owned;
    QProcess curl;
    // curl's own limit of 10 seconds is shorter than the 15 seconds waited below, so a stalled
    // transfer ends with curl's exit code instead of a bare timeout. As `localhost` may resolve to
    // IPv6 first, curl may have to fall back to IPv4.
    curl.start("curl", {"-s", "--max-time", "10", QStringLiteral("http://localhost:%1/").arg(forward.localPort())});
    ASSERT_TRUE(waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 15s));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    EXPECT_EQ(curl.readAllStandardOutput(), page);
}

// Sizes around the relay's chunk, the channel byte, the WebSocket length encodings and the
// TLS record, and several megabytes.
const qsizetype kTransferSizes[] = {1, 2, 125, 126, 16'383, 16'385, 65'535, 65'536, 65'537, 262'145, 5'000'003};

TEST(PortForwarder, LocalDataOfEverySizeArrivesWholeAndInOrder) {
    Backend backend(Backend::echo());
    ChannelTestServer server;
    server.setHandler(ChannelTestServer::portForward(backend.port()));
    auto owned = forwarder(factoryFor(server));
    // Each size gets a connection of its own, so a failure at one size can't shift the bytes of
    // the next.
    for (qsizetype size : kTransferSizes) {
        auto client = connectLocal(owned->localPort());
        // Neighbouring sizes get different seeds: 65,535, 65,536 and 65,537 give 60, 61 and 62.
        const QByteArray sent = pattern(size, int(size % 97));
        client->write(sent);
        const QByteArray back = readSome(*client, size);
        EXPECT_EQ(back.size(), size);
        // Compared as a bool so that a failure prints the size and not megabytes of content.
        EXPECT_TRUE(back == sent) << size;
    }
}

TEST(PortForwarder, ServerMessagesOfEverySizeReachTheLocalClientWholeAndInOrder) {
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(0, "\x50\x00"));
        ws->sendBinaryMessage(frame(1, "\x50\x00"));
        int seed = 0;
        // Each size is one WebSocket message, and the messages follow one another on a single
        // connection. The seeds run from 1 to 11, and the expected bytes below must be built with
        // the same sequence.
        for (qsizetype size : kTransferSizes) ws->sendBinaryMessage(frame(0, pattern(size, ++seed)));
    });
    QByteArray expected;
    int seed = 0;
    for (qsizetype size : kTransferSizes) expected += pattern(size, ++seed);
    auto owned = forwarder(factoryFor(server));
    auto client = connectLocal(owned->localPort());
    // The eleven messages add up to 5,491,778 bytes, which the client has to receive as one
    // unbroken stream.
    const QByteArray got = readSome(*client, expected.size());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST(PortForwarder, ASlowLocalReaderMakesTheServerWaitInsteadOfTheRelayBuffering) {
    // The server has far more to send than the relay may hold; the local client takes its
    // bytes only once its own small buffer is full, so the relay is always waiting on it.
    constexpr qsizetype kMessage = 64 * 1024;
    constexpr int kMessages = 512; // 32 MiB
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(0, "\x50\x00"));
        ws->sendBinaryMessage(frame(1, "\x50\x00"));
        // Written as the connection takes them, a few messages ahead, as a server writes.
        const auto sent = std::make_shared<int>(0);
        // Tops the queue up while it holds less than 256 KiB and runs again whenever bytes have
        // been written. The counter is shared because these calls come after the handler has
        // returned.
        const auto more = [ws, sent] {
            while (*sent < kMessages && ws->bytesToWrite() < 4 * kMessage) {
                // The message's index is its seed, which lets the check at the end compute what
                // belongs at each position.
                ws->sendBinaryMessage(frame(0, pattern(kMessage, *sent)));
                ++*sent;
            }
        };
        QObject::connect(ws, &QWebSocket::bytesWritten, ws, more);
        more();
    });
    ChannelSocket* relaySocket = nullptr; // owned by the relay, which outlives the transfer
    const ChannelOpener open = server.opener();
    PortForwarder::SocketFactory factory = [open, &relaySocket]() -> QCoro::Task<std::unique_ptr<ChannelSocket>> {
        const QString path = podSubresourcePath("ns", "web-0", "portforward");
        const QueryItems query = portForwardQuery(80);
        auto socket = co_await open(path, query);
        // Moving the unique_ptr out to the relay doesn't move the socket itself, so this pointer
        // stays valid for as long as the relay keeps the socket.
        relaySocket = socket.get();
        co_return socket;
    };
    auto owned = forwarder(factory);
    auto client = connectLocal(owned->localPort());
    // A QTcpSocket with a full read buffer stops taking bytes from the system, so the pressure
    // passes back through the connection to the relay. With no limit it would take in whatever
    // arrives and the relay would hardly have to wait.
    client->setReadBufferSize(kMessage);

    const qsizetype total = kMessage * kMessages;
    // Has to rise above 0 by the end; otherwise a socket that was never sampled would satisfy the
    // upper limit as well.
    qint64 peak = 0;
    QByteArray got;
    got.reserve(total);
    bool inOrder = true;
    while (got.size() < total) {
        // Samples the relay's buffer at each check while the client's own buffer fills to 64 KiB.
        // The minimum matters in the last round, when fewer bytes may remain than a full buffer.
        ASSERT_TRUE(waitUntil([&] {
            if (relaySocket) peak = std::max(peak, relaySocket->bufferedBytes());
            return client->bytesAvailable() >= std::min<qint64>(kMessage, total - got.size());
        })) << got.size();
        got += client->readAll();
    }
    // Stops at the first message that differs, and compares in 64 KiB slices, as the server sent
    // them.
    for (int i = 0; i < kMessages && inOrder; ++i) inOrder = got.mid(qsizetype(i) * kMessage, kMessage) == pattern(kMessage, i);
    EXPECT_EQ(got.size(), total);
    EXPECT_TRUE(inOrder);
    // What the relay may hold: the messages it has not yet written, one more, and the TLS
    // socket's bounded buffers; far from the 32 MiB the server had to send.
    EXPECT_GT(peak, 0);
    // Besides the backlog this allows 1,572,864 + 65,536 = 1,638,400 bytes, about a twentieth of
    // the 33,554,432 transferred.
    EXPECT_LE(peak, ChannelSocket::kReceiveBacklog + 3 * 512 * 1024 + kMessage) << peak;
}
