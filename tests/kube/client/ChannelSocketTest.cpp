// The channel socket over real TLS on 127.0.0.1: message kinds, close versus failure,
// headers, trust decisions, subprotocol, time-out and cancellation.
#include "kube/auth/TLSDelegate.h"
#include "kube/client/ChannelSocket.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/RunTask.h"

#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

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
// code, even when the socket is destroyed at once; later operations fail as after cancel().
TEST(ChannelSocket, CloseDeliversWhatWasSentThenANormalClose) {
    ChannelTestServer server;
    QByteArray got;
    std::optional<QWebSocketProtocol::CloseCode> code;
    server.setHandler([&](QWebSocket* ws, const auto&) {
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { got += m; });
        QObject::connect(ws, &QWebSocket::disconnected, [&code, ws] { code = ws->closeCode(); });
    });
    auto socket = openSocket(server.settings("/x"));
    // More than a send may leave queued, so that some is still on its way at the close.
    QByteArray sent;
    for (int i = 0; i < 8; ++i) {
        const QByteArray message = frame(0, QByteArray(100'000, char('a' + i)));
        runTask(socket->send(message));
        sent += message;
    }
    socket->close();
    const std::string send = socketErrorOf(socket->send(frame(0, "x")));
    EXPECT_TRUE(startsWith(send, "send: ")) << send;
    const std::string receive = socketErrorOf(socket->receive());
    EXPECT_TRUE(startsWith(receive, "recv: ")) << receive;
    socket->close(); // harmless, also after cancel()
    socket->cancel();
    socket.reset();
    ASSERT_TRUE(waitUntil([&] { return code.has_value(); }));
    EXPECT_EQ(*code, QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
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
