// The channel socket over real TLS on 127.0.0.1: message kinds, close versus failure,
// headers, trust decisions, subprotocol, time-out and cancellation; the closing handshake
// also over plain TCP, where the server can tell a reset from a clean end.
#include "kube/auth/TLSDelegate.h"
#include "kube/client/ChannelSocket.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/ManualClock.h"
#include "kube/client/LocalConnection.h"
#include "tests/support/RunTask.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace std::chrono_literals;
using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::frame;
using tolvik::test::runTask;
using tolvik::test::waitUntil;
using SocketError = ChannelSocket::SocketError;

namespace {

std::unique_ptr<ChannelSocket> openSocket(const ChannelSocket::Settings& settings) {
    return runTask(ChannelSocket::open(settings));
}

// The description of the SocketError a task throws (fails the test when it throws none).
template <typename T>
std::string socketErrorOf(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    try {
        runTask(std::move(task), deadline);
    } catch (const SocketError& e) {
        return e.description();
    }
    ADD_FAILURE() << "no SocketError thrown";
    return {};
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A TCP listener that hands each accepted descriptor to `onConnection`.
class DescriptorListener final : public QTcpServer {
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

// Reads a client's WebSocket upgrade request from `c` and agrees to it with the channel
// subprotocol; what came after the request stays in `in`. False when the connection ended first.
QCoro::Task<bool> acceptUpgrade(detail::LocalConnection& c, QByteArray& in) {
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (!in.contains("\r\n\r\n")) {
        const qsizetype n = co_await c.read(buffer.data(), buffer.size());
        if (n == 0) co_return false;
        in.append(buffer.constData(), n);
    }
    const qsizetype headEnd = in.indexOf("\r\n\r\n") + 4;
    QByteArray key;
    for (const QByteArray& line : in.left(headEnd).split('\n'))
        if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
    in.remove(0, headEnd);
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    co_await c.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " + accept + "\r\nSec-WebSocket-Protocol: v4.channel.k8s.io\r\n\r\n");
    co_return true;
}

// A channel WebSocket server over plain TCP (ws://) that streams channel-0 messages to its
// one client without pause and collects the client's messages. It reads its connection
// itself, so that a reset shows as one: Qt reads a reset as an ordinary end. On the
// client's close message it answers with its own and ends its sending, then reads on to
// learn how the client ends the connection; or, Closing::Unanswered, it neither answers
// nor ends anything.
class StreamingWsServer {
public:
    enum class Closing { Answered, Unanswered };
    enum class End { Open, Clean, Reset };
    friend void PrintTo(End end, std::ostream* out) {
        *out << (end == End::Open ? "open" : end == End::Clean ? "clean" : "reset");
    }

    explicit StreamingWsServer(Closing closing = Closing::Answered) : m_state(std::make_shared<State>()) {
        m_state->answers = closing == Closing::Answered;
        m_listener.onConnection = [state = m_state](qintptr descriptor) { (void)serve(state, int(descriptor)); };
        m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }
    ~StreamingWsServer() {
        if (m_state->connection) m_state->connection->cancel();
    }

    [[nodiscard]] ChannelSocket::Settings settings() const {
        ChannelSocket::Settings settings;
        settings.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(m_listener.serverPort()));
        return settings;
    }
    [[nodiscard]] const QByteArray& received() const { return m_state->received; }
    [[nodiscard]] std::optional<int> closeCode() const { return m_state->closeCode; }
    [[nodiscard]] End end() const { return m_state->end; }
    [[nodiscard]] const QString& endText() const { return m_state->endText; }

private:
    struct EndOfStream {};

    struct State {
        bool answers = true;
        std::unique_ptr<detail::LocalConnection> connection;
        int descriptor = -1;
        QByteArray received;
        std::optional<int> closeCode;
        End end = End::Open;
        QString endText;
        QString writeFailure; // a reset can show on either side, and only on the first to look
    };

    // One unmasked server frame.
    static QByteArray serverFrame(int opcode, const QByteArray& payload) {
        QByteArray out;
        out.append(char(0x80 | opcode));
        const qsizetype n = payload.size();
        if (n < 126) {
            out.append(char(n));
        } else if (n <= 0xFFFF) {
            out.append(char(126)).append(char(n >> 8)).append(char(n & 0xFF));
        } else {
            out.append(char(127));
            for (int i = 7; i >= 0; --i) out.append(char((quint64(n) >> (8 * i)) & 0xFF));
        }
        return out + payload;
    }

    // Streams until the client's close message has come, then answers it and ends sending.
    static QCoro::Task<void> stream(std::shared_ptr<State> state) {
        const QByteArray chunk = serverFrame(0x2, frame(0, QByteArray(64 * 1024, 's')));
        try {
            while (!state->closeCode) co_await state->connection->write(chunk);
            if (!state->answers) co_return;
            co_await state->connection->write(serverFrame(0x8, QByteArray("\x03\xE8", 2)));
            ::shutdown(state->descriptor, SHUT_WR);
        } catch (const std::exception& e) {
            state->writeFailure = QString::fromUtf8(e.what());
        }
    }

    static QCoro::Task<void> serve(std::shared_ptr<State> state, int descriptor) {
        state->descriptor = descriptor;
        state->connection = std::make_unique<detail::LocalConnection>(descriptor);
        detail::LocalConnection& c = *state->connection;
        QByteArray in;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        // Reads more into `in`; false at the end of the stream.
        const auto more = [&]() -> QCoro::Task<bool> {
            const qsizetype n = co_await c.read(buffer.data(), buffer.size());
            in.append(buffer.constData(), n);
            co_return n > 0;
        };
        try {
            if (!co_await acceptUpgrade(c, in)) co_return;
            (void)stream(state);
            for (;;) {
                // One masked client frame: header, length, key, payload.
                while (in.size() < 2)
                    if (!co_await more()) throw EndOfStream();
                const int opcode = uchar(in[0]) & 0x0F;
                quint64 length = uchar(in[1]) & 0x7F;
                const qsizetype lengthBytes = length == 126 ? 2 : length == 127 ? 8 : 0;
                while (in.size() < 2 + lengthBytes + 4)
                    if (!co_await more()) throw EndOfStream();
                if (lengthBytes > 0) {
                    length = 0;
                    for (qsizetype i = 0; i < lengthBytes; ++i) length = (length << 8) | uchar(in[2 + i]);
                }
                const qsizetype head = 2 + lengthBytes + 4;
                while (in.size() < head + qsizetype(length))
                    if (!co_await more()) throw EndOfStream();
                QByteArray payload = in.mid(head, qsizetype(length));
                for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ in[2 + lengthBytes + i % 4]);
                in.remove(0, head + qsizetype(length));
                if (opcode == 0x2) state->received += payload;
                if (opcode == 0x8) state->closeCode = payload.size() >= 2 ? (uchar(payload[0]) << 8) | uchar(payload[1]) : 1005;
            }
        } catch (const EndOfStream&) {
            state->end = state->writeFailure.isEmpty() ? End::Clean : End::Reset;
            state->endText = state->writeFailure;
        } catch (const std::exception& e) {
            state->end = End::Reset;
            state->endText = QString::fromUtf8(e.what());
        }
    }

    std::shared_ptr<State> m_state;
    DescriptorListener m_listener;
};

// A channel WebSocket server over plain TCP (ws://) that agrees to the upgrade, then reads
// nothing (a hung API server): its receive window is small and closes soon, so what the
// client sends next waits in the client's system. It watches its connection for the
// client's reset without reading, the only end that reaches it: a FIN would wait behind
// the unread bytes.
class DeafWsServer {
public:
    DeafWsServer() : m_state(std::make_shared<State>()) {
        m_listener.onConnection = [state = m_state](qintptr descriptor) { (void)serve(state, descriptor); };
        m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0);
        constexpr int kSmall = 4096; // inherited by the accepted connection
        ::setsockopt(int(m_listener.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof kSmall);
    }
    ~DeafWsServer() {
        if (m_state->connection) m_state->connection->cancel();
    }
    DeafWsServer(const DeafWsServer&) = delete;
    DeafWsServer& operator=(const DeafWsServer&) = delete;

    [[nodiscard]] ChannelSocket::Settings settings() const {
        ChannelSocket::Settings settings;
        settings.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(m_listener.serverPort()));
        return settings;
    }
    // The client reset the connection.
    [[nodiscard]] bool sawTheReset() const { return m_state->reset; }

private:
    struct State {
        std::unique_ptr<detail::LocalConnection> connection;
        bool reset = false;
    };

    static QCoro::Task<void> serve(std::shared_ptr<State> state, qintptr descriptor) {
        state->connection = std::make_unique<detail::LocalConnection>(descriptor);
        try {
            QByteArray in;
            if (!co_await acceptUpgrade(*state->connection, in)) co_return;
            co_await state->connection->hungUp();
            state->reset = true;
        } catch (const std::exception&) {
            // the server itself closed the connection
        }
    }

    std::shared_ptr<State> m_state;
    DescriptorListener m_listener;
};

} // namespace

TEST(ChannelSocket, DeliversEveryMessageKindThenNothingAfterTheServerCloses) {
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(1, "hello"));
        ws->sendBinaryMessage(QByteArray());   // an empty message is a message, not the end
        ws->sendTextMessage(QStringLiteral("\x01text é"));
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    });
    auto socket = openSocket(server.settings("/api/v1/namespaces/ns/pods/p/exec"));
    EXPECT_EQ(socket->subprotocol(), "v4.channel.k8s.io");
    EXPECT_EQ(server.requests().back().applicationProtocol, "http/1.1");

    EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(frame(1, "hello")));
    EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(QByteArray("\x01text \xc3\xa9")));
    EXPECT_EQ(runTask(socket->receive()), std::nullopt);
    EXPECT_EQ(runTask(socket->receive()), std::nullopt);
    socket->cancel(); // after the server closed: harmless
    socket->cancel();
}

TEST(ChannelSocket, ConnectionLostWithoutCloseMessageIsAReceiveError) {
    ChannelTestServer server;
    QPointer<QWebSocket> serverSide;
    server.setHandler([&serverSide](QWebSocket* ws, const auto&) {
        serverSide = ws;
        ws->sendBinaryMessage(frame(1, "partial"));
    });
    auto socket = openSocket(server.settings("/x"));
    EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(frame(1, "partial")));
    ASSERT_TRUE(serverSide);
    serverSide->abort(); // once the message has arrived: no close message follows
    const std::string error = socketErrorOf(socket->receive());
    EXPECT_TRUE(startsWith(error, "recv: ")) << error;
}

TEST(ChannelSocket, SendsWholeBinaryMessagesIncludingEmptyOnes) {
    ChannelTestServer server;
    std::vector<QByteArray> got;
    int textMessages = 0;
    server.setHandler([&](QWebSocket* ws, const auto&) {
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { got.push_back(m); });
        QObject::connect(ws, &QWebSocket::textMessageReceived, [&](const QString&) { ++textMessages; });
    });
    auto socket = openSocket(server.settings("/x"));
    const QByteArray big(1 << 20, 'z');
    runTask(socket->send(QByteArray()));
    runTask(socket->send(frame(0, "ls\n")));
    runTask(socket->send(frame(0, big)));
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got[0], QByteArray());
    EXPECT_EQ(got[1], frame(0, "ls\n"));
    EXPECT_EQ(got[2], frame(0, big));
    EXPECT_EQ(textMessages, 0);
}

TEST(ChannelSocket, MessagesSplitIntoFramesArriveWhole) {
    // Frame sizes around the protocol's length encodings (7-bit, 16-bit, 64-bit).
    const qsizetype frameSizes[] = {1, 125, 126, 65535, 65536, 70000};
    ChannelTestServer server;
    qsizetype frameSize = 0;
    server.setHandler([&frameSize](QWebSocket* ws, const auto&) {
        ws->setOutgoingFrameSize(quint64(frameSize));
        QByteArray message(3 * frameSize + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < message.size(); ++i) message[i] = char(i % 251);
        ws->sendBinaryMessage(frame(1, message));
        ws->sendTextMessage(QString(2 * frameSize + 1, QLatin1Char('t')));
        ws->sendBinaryMessage(frame(2, "after"));
    });
    for (qsizetype size : frameSizes) {
        frameSize = size;
        auto socket = openSocket(server.settings("/x"));
        const std::optional<QByteArray> first = runTask(socket->receive());
        ASSERT_TRUE(first) << size;
        ASSERT_EQ(first->size(), 1 + 3 * size + 7) << size;
        bool same = first->at(0) == 1;
        for (qsizetype i = 1; i < first->size() && same; ++i) same = first->at(i) == char((i - 1) % 251);
        EXPECT_TRUE(same) << size;
        EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(QByteArray(2 * size + 1, 't'))) << size;
        EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(frame(2, "after"))) << size;
    }
}

TEST(ChannelSocket, AnswersTheServersPingsWithTheirPayload) {
    ChannelTestServer server;
    std::vector<QByteArray> pongs;
    server.setHandler([&pongs](QWebSocket* ws, const auto&) {
        QObject::connect(ws, &QWebSocket::pong, [&pongs](quint64, const QByteArray& payload) { pongs.push_back(payload); });
        ws->ping("are you there");
        ws->sendBinaryMessage(frame(1, "data"));
        ws->ping(QByteArray());
    });
    auto socket = openSocket(server.settings("/x"));
    EXPECT_EQ(runTask(socket->receive()), std::optional<QByteArray>(frame(1, "data")));
    ASSERT_TRUE(waitUntil([&] { return pongs.size() == 2; }));
    EXPECT_EQ(pongs[0], "are you there");
    EXPECT_EQ(pongs[1], QByteArray());
}

TEST(ChannelSocket, BearerHeaderOnlyWithAToken) {
    struct Case {
        std::optional<QString> token;
        bool sent;
        QByteArray value;
    };
    const Case cases[] = {
        {std::nullopt, false, {}},
        {QStringLiteral("abc.def"), true, "Bearer abc.def"},
        // An empty token still sends the header; the server's parser drops the trailing space.
        {QString(), true, "Bearer"},
    };
    ChannelTestServer server;
    for (const Case& c : cases) {
        auto settings = server.settings("/x");
        settings.bearerToken = c.token;
        auto socket = openSocket(settings);
        const auto& request = server.requests().back();
        EXPECT_EQ(request.hasAuthorization, c.sent);
        EXPECT_EQ(request.authorization, c.value);
    }
}

TEST(ChannelSocket, TrustIsDecidedByTheHookWithTheChainAndTheUrlHost) {
    ChannelTestServer server;
    QList<QSslCertificate> seenChain;
    QString seenHost;
    auto settings = server.settings("/x");
    settings.trust = [&](const QList<QSslCertificate>& chain, const QString& host) {
        seenChain = chain;
        seenHost = host;
        return false;
    };
    const std::string rejected = socketErrorOf(ChannelSocket::open(settings));
    EXPECT_TRUE(startsWith(rejected, "connect: ")) << rejected;
    ASSERT_FALSE(seenChain.isEmpty());
    EXPECT_EQ(seenChain.front(), ChannelTestServer::serverCertificate());
    EXPECT_EQ(seenHost, "127.0.0.1");
    EXPECT_TRUE(server.requests().empty()); // the upgrade request never went out

    settings.trust = [](const QList<QSslCertificate>&, const QString&) { return true; }; // insecure: anything goes
    EXPECT_NO_THROW(openSocket(settings));

    settings.trust = {}; // Qt's own verification does not know the test authority
    const std::string unknown = socketErrorOf(ChannelSocket::open(settings));
    EXPECT_TRUE(startsWith(unknown, "connect: ")) << unknown;
}

TEST(ChannelSocket, ConnectFailuresCarryTheConnectPrefix) {
    ChannelTestServer noSubprotocol(QStringList{});
    ChannelTestServer refusing;
    refusing.refuseUpgrades();
    const quint16 unusedPort = tolvik::test::freePort(); // nothing listens there

    auto refusedPort = refusing.settings("/x");
    refusedPort.url.setPort(unusedPort);
    for (const auto& settings : {noSubprotocol.settings("/x"), refusing.settings("/x"), refusedPort}) {
        const std::string error = socketErrorOf(ChannelSocket::open(settings));
        EXPECT_TRUE(startsWith(error, "connect: ")) << error;
    }
}

TEST(ChannelSocket, ConnectGivesUpAfterItsTimeOut) {
    QTcpServer silent; // accepts TCP and never answers the TLS handshake
    ASSERT_TRUE(silent.listen(QHostAddress(QHostAddress::LocalHost), 0));
    ChannelTestServer server;
    auto settings = server.settings("/x");
    settings.url.setPort(silent.serverPort());
    settings.connectTimeout = 200ms; // the server never answers: only the time-out ends the wait
    const std::string error = socketErrorOf(ChannelSocket::open(settings));
    EXPECT_EQ(error, "connect: The connection timed out");
}

TEST(ChannelSocket, CancelEndsPendingAndLaterOperations) {
    ChannelTestServer server;
    auto socket = openSocket(server.settings("/x"));
    ChannelSocket* raw = socket.get();
    QTimer::singleShot(0, [raw] { raw->cancel(); }); // once the receive below waits
    const std::string pending = socketErrorOf(socket->receive());
    EXPECT_TRUE(startsWith(pending, "recv: ")) << pending;
    const std::string later = socketErrorOf(socket->receive());
    EXPECT_TRUE(startsWith(later, "recv: ")) << later;
    const std::string send = socketErrorOf(socket->send(frame(0, "x")));
    EXPECT_TRUE(startsWith(send, "send: ")) << send;
    socket->cancel();
}

// close() lets what was sent reach the server whole, then a close message with the normal
// code, and ends once the server has ended the connection; later operations fail as after
// cancel().
TEST(ChannelSocket, CloseDeliversWhatWasSentThenANormalClose) {
    ChannelTestServer server;
    QByteArray got;
    bool serverSawTheEnd = false;
    server.setHandler([&](QWebSocket* ws, const auto&) {
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { got += m; });
        QObject::connect(ws, &QWebSocket::disconnected, [&serverSawTheEnd] { serverSawTheEnd = true; });
    });
    auto socket = openSocket(server.settings("/x"));
    // More than a send may leave queued, so that some is still on its way at the close.
    QByteArray sent;
    for (int i = 0; i < 8; ++i) {
        const QByteArray message = frame(0, QByteArray(100'000, char('a' + i)));
        runTask(socket->send(message));
        sent += message;
    }
    runTask(socket->close());
    EXPECT_TRUE(serverSawTheEnd);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    const std::string send = socketErrorOf(socket->send(frame(0, "x")));
    EXPECT_TRUE(startsWith(send, "send: ")) << send;
    const std::string receive = socketErrorOf(socket->receive());
    EXPECT_TRUE(startsWith(receive, "recv: ")) << receive;
    runTask(socket->close()); // harmless, also after the end
    socket->cancel();
}

// A server that keeps sending while the client closes: the client reads and drops what
// still comes until the server has answered the close and ended the connection, so the
// connection ends with a FIN, not a reset that would drop what was still on its way.
TEST(ChannelSocket, CloseWhileTheServerStreamsLosesNothingAndResetsNothing) {
    StreamingWsServer server;
    auto socket = openSocket(server.settings());
    const std::optional<QByteArray> first = runTask(socket->receive()); // the stream is flowing
    ASSERT_TRUE(first && !first->isEmpty());
    QByteArray sent;
    for (int i = 0; i < 48; ++i) { // 3 MiB
        const QByteArray message = frame(0, QByteArray(64 * 1024, char('a' + i % 26)));
        runTask(socket->send(message));
        sent += message;
    }
    runTask(socket->close());
    ASSERT_TRUE(waitUntil([&] { return server.end() != StreamingWsServer::End::Open; }));
    EXPECT_EQ(server.end(), StreamingWsServer::End::Clean) << server.endText().toStdString();
    EXPECT_EQ(server.closeCode(), std::optional<int>(1000));
    EXPECT_EQ(server.received().size(), sent.size());
    EXPECT_TRUE(server.received() == sent);
}

// A server that never answers the close keeps close() waiting; cancel() or destroying the
// socket ends it at once, and the connection with it.
TEST(ChannelSocket, CancelOrDestructionEndsAClosingSocketAtOnce) {
    for (bool destroy : {false, true}) {
        StreamingWsServer server(StreamingWsServer::Closing::Unanswered);
        auto socket = openSocket(server.settings());
        runTask(socket->send(frame(0, "last words")));
        bool closed = false;
        auto closing = [](ChannelSocket& s, bool& done) -> QCoro::Task<void> {
            co_await s.close();
            done = true;
        };
        auto task = closing(*socket, closed);
        ASSERT_TRUE(waitUntil([&] { return server.closeCode().has_value(); })) << destroy;
        EXPECT_FALSE(closed) << destroy; // the server has not ended the connection
        EXPECT_EQ(server.received(), frame(0, "last words")) << destroy;
        if (destroy) {
            socket.reset();
        } else {
            socket->cancel();
        }
        EXPECT_TRUE(waitUntil([&] { return closed && server.end() != StreamingWsServer::End::Open; })) << destroy;
    }
}

// A server that reads nothing while the client's bytes still wait to reach it: whether the
// client cancels, or closes and gives up once the close grace has passed on its clock, it
// resets the connection, so that the server learns of the end.
TEST(ChannelSocket, AnEndWithBytesTheServerNeverReadResetsTheConnection) {
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "close, then its grace" : "cancel");
        DeafWsServer server;
        auto clock = std::make_shared<tolvik::test::ManualClock>();
        ChannelSocket::Settings settings = server.settings();
        settings.clock = clock;
        auto socket = openSocket(settings);
        // Far more than the server's small window takes: the rest waits on the client's side.
        QCoro::Task<void> sending = socket->send(frame(0, QByteArray(1 << 20, 'u')));
        if (closing) {
            QCoro::Task<void> ending = socket->close();
            ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; })) << "the close waits for the server";
            clock->advance(ChannelSocket::kCloseGrace);
            EXPECT_NO_THROW(runTask(std::move(ending)));
        } else {
            socket->cancel();
        }
        try {
            runTask(std::move(sending)); // returned at once, or at the close
        } catch (const SocketError&) {
            // still waiting at the cancel
        }
        EXPECT_TRUE(waitUntil([&] { return server.sawTheReset(); }));
    }
}

TEST(ChannelSocket, DestroyingTheSocketEndsAPendingReceive) {
    ChannelTestServer server;
    auto socket = openSocket(server.settings("/x"));
    auto receive = socket->receive();
    QTimer::singleShot(0, [&socket] { socket.reset(); }); // once the receive waits
    const std::string error = socketErrorOf(std::move(receive));
    EXPECT_TRUE(startsWith(error, "recv: ")) << error;
}

TEST(ChannelSocket, AMessageOverTheSizeLimitIsAReceiveError) {
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(1, "small"));
        ws->sendBinaryMessage(QByteArray(ChannelSocket::kMaxMessageSize + 1, '\1'));
    });
    // The server pushes 16 MiB through TLS right after the upgrade, and the client reads them
    // from its first step on; the limit is found only once they have come. On a loaded
    // machine that takes far longer than the usual deadline, which only stops a hung test.
    constexpr std::chrono::seconds kLoadedMachine(100);
    auto socket = runTask(ChannelSocket::open(server.settings("/x")), kLoadedMachine);
    EXPECT_EQ(runTask(socket->receive(), kLoadedMachine), std::optional<QByteArray>(frame(1, "small")));
    const std::string error = socketErrorOf(socket->receive(), kLoadedMachine);
    EXPECT_TRUE(startsWith(error, "recv: ")) << error;
}

TEST(ChannelSocket, PresentsTheClientIdentityOfItsTlsSettings) {
    ChannelTestServer server;
    server.requireClientCertificates();
    auto settings = server.settings("/x");
    const std::string without = socketErrorOf(ChannelSocket::open(settings));
    EXPECT_TRUE(startsWith(without, "connect: ")) << without;

    settings.tls = ChannelTestServer::withClientIdentity(settings.tls);
    auto socket = openSocket(settings);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().clientCertificate.subjectInfo(QSslCertificate::CommonName),
              QStringList{"alice"});
}

TEST(ChannelSocket, ClusterTrustRulesDecideTheHandshake) {
    struct Case {
        const char* name;
        bool withAuthority;
        bool insecure;
        bool mismatchedCertificate; // the certificate names another host only
        bool accepted;
    };
    const Case cases[] = {
        {"authority, matching host", true, false, false, true},
        {"authority, other host", true, false, true, false},
        {"no authority: system trust does not know the test authority", false, false, false, false},
        {"insecure accepts anything", false, true, true, true},
    };
    for (const Case& c : cases) {
        ChannelTestServer server;
        if (c.mismatchedCertificate) server.presentCertificateFor({"apiserver.example"});
        const TLSDelegate delegate(c.withAuthority ? std::optional(ChannelTestServer::authorityPem()) : std::nullopt,
                                   c.insecure, std::nullopt);
        auto settings = server.settings("/x");
        settings.tls = delegate.sslConfiguration();
        settings.trust = [delegate](const QList<QSslCertificate>& chain, const QString& host) {
            return delegate.evaluateServerTrust(chain, host);
        };
        try {
            auto socket = runTask(ChannelSocket::open(settings));
            EXPECT_TRUE(c.accepted) << c.name;
        } catch (const SocketError& e) {
            EXPECT_FALSE(c.accepted) << c.name;
            EXPECT_TRUE(startsWith(e.description(), "connect: ")) << c.name << ": " << e.description();
            EXPECT_TRUE(server.requests().empty()) << c.name; // nothing reached the server
        }
    }
}
