// The API client's channel members against the local API server over TLS on 127.0.0.1:
// exec output and exit codes, file copy round trips, a tty session with a resize,
// port forwarding through PortForwarder, and the server's frame faults.
#include "kube/client/ChannelExec.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/K8sClient.h"
#include "kube/client/PortForwarder.h"
#include "tests/support/FreePort.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimCluster.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/ws/ChannelServer.h"
#include "sim/ws/ContainerFs.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using namespace tolvik;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using tolvik::test::waitUntil;

namespace {

const QString kPod = QStringLiteral("app");
const QString kNamespace = QStringLiteral("default");
const std::string kExecPath = "/api/v1/namespaces/default/pods/app/exec";

// Byte `i` of what a streaming pod sends on a connection.
char streamByte(qint64 i) { return char(i % 251); }

// A pod's server that collects what comes on each connection until the other side ends
// it. Silent: it never answers, keeping its connections open as a server of idle keep-alive
// connections does. Streaming: it streams back without pause (streamByte(0), (1), ...), as
// fast as it is taken, and takes what comes a little at a time (its window is small, so
// bytes on their way to it wait in the sender's queue). Deaf: it streams the same way and
// never reads what comes, so what is sent to it waits for good. Mute: a hung pod, which
// neither reads nor sends.
class PodServer {
public:
    enum class Kind { Silent, Streaming, Deaf, Mute };

    explicit PodServer(Kind kind) {
        m_server.listen(QHostAddress::LocalHost, 0);
        constexpr int kSmall = 4096;
        if (kind != Kind::Silent) // inherited by the accepted connections
            ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kSmall, sizeof kSmall);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, kind] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++m_open;
                if (kind == Kind::Silent || kind == Kind::Streaming)
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    received += s->readAll();
                    --m_open;
                    s->deleteLater();
                });
                if (kind == Kind::Silent) continue;
                s->setReadBufferSize(kSmall); // unread bytes then wait in the sender's queue
                if (kind == Kind::Mute) continue;
                const auto more = [s] {
                    // Whole periods of the stream, so that every chunk goes on where the last ended.
                    static const QByteArray chunk = [] {
                        QByteArray bytes(251 * 256, Qt::Uninitialized);
                        for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = streamByte(i);
                        return bytes;
                    }();
                    while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * chunk.size())
                        s->write(chunk);
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                more();
            }
        });
    }
    // Connections still open (a deaf pod's) close with the server, unobserved.
    ~PodServer() {
        for (QTcpSocket* s : m_server.findChildren<QTcpSocket*>()) s->disconnect();
    }
    PodServer(const PodServer&) = delete;
    PodServer& operator=(const PodServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] int openConnections() const { return m_open; }

    QByteArray received;

private:
    QTcpServer m_server;
    int m_open = 0;
};

// A local client's reading of a pod's stream: whether all it got so far is the stream from
// its start, with no byte lost, repeated or changed.
class StreamReader {
public:
    explicit StreamReader(QTcpSocket& socket) {
        m_reading = QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this, &socket] {
            const QByteArray got = socket.readAll();
            for (const char c : got) {
                if (c != streamByte(m_taken)) m_whole = false;
                ++m_taken;
            }
        });
    }
    ~StreamReader() { QObject::disconnect(m_reading); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    [[nodiscard]] qint64 taken() const { return m_taken; }
    [[nodiscard]] bool whole() const { return m_whole; }

private:
    QMetaObject::Connection m_reading;
    qint64 m_taken = 0;
    bool m_whole = true;
};

// Reads from the socket until channel 1 has shown `needle`; returns all of channel 1.
QCoro::Task<QByteArray> readUntil(ChannelSocket* socket, QByteArray needle) {
    QByteArray shown;
    while (!shown.contains(needle)) {
        std::optional<QByteArray> message = co_await socket->receive();
        if (!message) break;
        if (!message->isEmpty() && message->at(0) == channel::kStdout) shown += message->mid(1);
    }
    co_return shown;
}

QCoro::Task<void> sendAll(ChannelSocket* socket, QList<QByteArray> messages) {
    for (const QByteArray& m : messages) co_await socket->send(m);
}

class K8sClientChannelsSim : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.put(sim::test::runningPod("app"));
    }
    sim::ContainerFs& fs() { return cluster->channels().filesystem("default", "app", "main"); }
    // Makes port 8080 of the pod reach the TCP server on `backendPort`, and forwards a free
    // local port to it.
    std::unique_ptr<PortForwarder> forwardTo(quint16 backendPort, std::shared_ptr<Clock> clock = Clock::system()) {
        cluster->channels().setPortForwardBackend("default", "app", 8080, backendPort);
        auto forwardClient = client;
        return tolvik::test::onFreePort([&](quint16 port) {
            return std::make_unique<PortForwarder>(
                port, [forwardClient] { return forwardClient->portForwardSocket(kPod, kNamespace, 8080); }, clock);
        });
    }

    // Resets the local client's connection: its relay sees that the client is gone, and the
    // relay and its API session end once the bound for a client that is gone has passed.
    void resetAndExpectTheRelayToEnd(QTcpSocket& local, tolvik::test::ManualClock& clock, PortForwarder& forward) {
        const linger reset{1, 0}; // closing sends a reset
        ASSERT_EQ(::setsockopt(int(local.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        local.abort();
        ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1 || forward.relayCount() == 0; }))
            << "the relay sees that its client is gone";
        clock.advance(PortForwarder::kGoneGrace);
        EXPECT_TRUE(waitUntil([&] { return forward.relayCount() == 0; }));
        EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));
    }

    SimCluster cluster;
    std::shared_ptr<K8sClient> client = cluster.client();
};

TEST_F(K8sClientChannelsSim, ExecOnceGivesOutputThenTheFailure) {
    EXPECT_EQ(runTask(client->execOnce(kPod, kNamespace, std::nullopt, {"sh", "-c", "echo out; echo err >&2"})),
              "out\nerr\n");
    EXPECT_EQ(runTask(client->execOnce(kPod, kNamespace, QStringLiteral("main"),
                                       {"sh", "-c", "echo out; echo err >&2; exit 3"})),
              "out\nerr\n\ncommand terminated with non-zero exit code: error executing command "
              "[sh -c echo out; echo err >&2; exit 3], exit code 3");
    const ExecResult raw = runTask(client->execRaw(kPod, kNamespace, std::nullopt, {"sh", "-c", "exit 7"}, std::nullopt));
    EXPECT_TRUE(raw.complete());
    ASSERT_TRUE(raw.failure());
    EXPECT_NE(raw.failure()->indexOf(QStringLiteral("exit code 7")), -1) << raw.failure()->toStdString();
    ASSERT_FALSE(cluster->channels().sessions().empty());
    EXPECT_EQ(cluster->channels().sessions().back().protocol, "v4.channel.k8s.io");
    EXPECT_EQ(cluster.requestsTo("GET", kExecPath).back().user, "admin");
}

TEST_F(K8sClientChannelsSim, FilesRoundTripByteForByte) {
    QByteArray binary;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) binary.append(static_cast<char>(b));
    }
    struct Case {
        QString path;
        QByteArray data;
    };
    for (const Case& c : {Case{QStringLiteral("/tmp/all-bytes.bin"), binary}, Case{QStringLiteral("/tmp/empty"), {}},
                          Case{QStringLiteral("/tmp/it's; $(here)"), QByteArray("quoted\n")}}) {
        runTask(client->writeFile(kPod, kNamespace, std::nullopt, c.path, c.data));
        const std::string* stored = fs().read(c.path.toStdString());
        ASSERT_NE(stored, nullptr) << c.path.toStdString();
        EXPECT_EQ(*stored, c.data.toStdString()) << c.path.toStdString();
        EXPECT_EQ(runTask(client->readFile(kPod, kNamespace, std::nullopt, c.path)), c.data) << c.path.toStdString();
    }
    // Replacing a file leaves only the new bytes.
    runTask(client->writeFile(kPod, kNamespace, std::nullopt, QStringLiteral("/tmp/all-bytes.bin"), "short"));
    EXPECT_EQ(*fs().read("/tmp/all-bytes.bin"), "short");
}

TEST_F(K8sClientChannelsSim, FileErrorsCarryTheShellsText) {
    try {
        runTask(client->readFile(kPod, kNamespace, std::nullopt, QStringLiteral("/nope.txt")));
        ADD_FAILURE() << "no error";
    } catch (const K8sClient::FileError& e) {
        EXPECT_EQ(e.description(), "sh: 1: cannot open /nope.txt: No such file\ncat: /nope.txt: No such file or directory");
    }
    try {
        runTask(client->writeFile(kPod, kNamespace, std::nullopt, QStringLiteral("/missing/dir/f"), "abc"));
        ADD_FAILURE() << "no error";
    } catch (const K8sClient::FileError& e) {
        EXPECT_EQ(e.description(), "sh: 1: cannot create /missing/dir/f: Directory nonexistent\n"
                                   "sh: 1: cannot open /missing/dir/f: No such file");
    }
    // A file error is final: one attempt each.
    EXPECT_EQ(cluster.requestsTo("GET", kExecPath).size(), 2u);
}

TEST_F(K8sClientChannelsSim, TtyShellEchoesInputAndRecordsTheResize) {
    auto shell = runTask(client->execInteractiveSocket(kPod, kNamespace, std::nullopt, {"/bin/sh"}));
    ASSERT_TRUE(cluster->channels().sessions().back().tty);
    const QByteArray prompt = "# ";
    runTask(readUntil(shell.get(), prompt));
    runTask(sendAll(shell.get(), {resizeMessage(120, 40), QByteArray(1, channel::kStdin) + "echo hi\r",
                                  QByteArray(1, channel::kStdin) + "stty size\r"}));
    const QByteArray shown = runTask(readUntil(shell.get(), "40 120\r\n"));
    EXPECT_TRUE(shown.contains("echo hi\r\nhi\r\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("40 120\r\n")) << shown.toStdString();
    ASSERT_EQ(cluster->channels().resizes().size(), 1u);
    const sim::ResizeRecord& r = cluster->channels().resizes()[0];
    EXPECT_EQ(r.pod, "app");
    EXPECT_EQ(r.container, "main");
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 40);
    shell->cancel();
    EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));
}

TEST_F(K8sClientChannelsSim, PortForwarderRelaysTwoClientsAtOnce) {
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = echo.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write("echo:" + s->readAll()); });
    });
    std::unique_ptr<PortForwarder> owned = forwardTo(echo.serverPort());
    PortForwarder& forward = *owned;
    const quint16 localPort = forward.localPort();

    QTcpSocket one;
    QTcpSocket two;
    one.connectToHost(QHostAddress::LocalHost, localPort);
    two.connectToHost(QHostAddress::LocalHost, localPort);
    ASSERT_TRUE(waitUntil([&] { return one.state() == QAbstractSocket::ConnectedState &&
                                       two.state() == QAbstractSocket::ConnectedState; }));
    one.write("first");
    two.write("second");
    QByteArray gotOne;
    QByteArray gotTwo;
    ASSERT_TRUE(waitUntil([&] {
        gotOne += one.readAll();
        gotTwo += two.readAll();
        return gotOne == "echo:first" && gotTwo == "echo:second";
    })) << gotOne.toStdString() << " / " << gotTwo.toStdString();
    EXPECT_EQ(forward.relayCount(), 2u);
    EXPECT_EQ(cluster->channels().openSessions(), 2u);

    forward.stop();
    EXPECT_TRUE(waitUntil([&] { return one.state() == QAbstractSocket::UnconnectedState &&
                                       two.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));
}

// A relay ends once its local client has finished, though the pod keeps its side open and
// says nothing: whether the client closed or only ended its sending, everything it sent
// reaches the pod first; then the relay, its socket and the pod's connection are closed.
TEST_F(K8sClientChannelsSim, ARelayEndsWhenItsLocalClientFinishesThoughThePodIsSilent) {
    PodServer pod(PodServer::Kind::Silent);
    std::unique_ptr<PortForwarder> forward = forwardTo(pod.port());
    // Several of the relay's chunks, below what the local API server holds back for a pod.
    QByteArray sent(150'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i) sent[i] = char((i * 7) % 251);

    const struct {
        const char* name;
        void (*finish)(QTcpSocket&);
    } ends[] = {
        {"the client closes", [](QTcpSocket& s) { s.disconnectFromHost(); }},
        {"the client ends its sending", [](QTcpSocket& s) { ::shutdown(int(s.socketDescriptor()), SHUT_WR); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        pod.received.clear();
        QTcpSocket local;
        local.connectToHost(QHostAddress::LocalHost, forward->localPort());
        ASSERT_TRUE(waitUntil([&] { return local.state() == QAbstractSocket::ConnectedState; }));
        local.write(sent);
        ASSERT_TRUE(waitUntil([&] { return local.bytesToWrite() == 0 && pod.openConnections() == 1; }));
        ASSERT_EQ(forward->relayCount(), 1u);

        end.finish(local);
        EXPECT_TRUE(waitUntil([&] { return forward->relayCount() == 0; }));
        EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0 && pod.openConnections() == 0; }));
        EXPECT_EQ(pod.received.size(), sent.size());
        EXPECT_TRUE(pod.received == sent);
        EXPECT_TRUE(waitUntil([&] { return local.state() == QAbstractSocket::UnconnectedState; }))
            << "the client sees its connection closed";
    }
}

// A local client that sends 3 MiB and finishes while the pod streams back: every byte
// reaches the pod, the relay's close message reaches the API server after them, and the
// pod's connection ends, whether the client only ended its sending or closed. A client
// that closes with the pod's bytes unread resets its connection, which drops what its own
// system has not yet handed over; so it closes once the forwarder's side has taken every
// byte, and the relay, which still holds much of them, must deliver them after the reset
// (within the bound for a client that is gone, which is not reached here). A client that
// only ended its sending is not gone: however much time passes, what it sent reaches the
// pod, and until its connection closes it gets the pod's stream whole.
TEST_F(K8sClientChannelsSim, ARelayWhoseClientFinishesWhileThePodStreamsLosesNothing) {
    PodServer pod(PodServer::Kind::Streaming);
    const auto clock = std::make_shared<tolvik::test::ManualClock>();
    std::unique_ptr<PortForwarder> forward = forwardTo(pod.port(), clock);
    QByteArray sent(3 * 1024 * 1024, Qt::Uninitialized);
    char* bytes = sent.data();
    for (qsizetype i = 0; i < sent.size(); ++i) bytes[i] = char((i * 7 + i / 65'521) % 251);

    // Bytes the client's system still holds for the connection, sent or not yet taken.
    const auto unacknowledged = [](QTcpSocket& s) {
        int bytes = 0;
        return ::ioctl(int(s.socketDescriptor()), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
    };
    const struct {
        const char* name;
        bool closes;
    } ends[] = {
        {"the client ends its sending", false},
        {"the client closes, its stream unread", true},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        pod.received.clear();
        QTcpSocket local;
        StreamReader stream(local);
        local.connectToHost(QHostAddress::LocalHost, forward->localPort());
        ASSERT_TRUE(waitUntil([&] { return stream.taken() > 0; })) << "the pod's stream flows";
        local.write(sent);
        ASSERT_TRUE(waitUntil([&] { return local.bytesToWrite() == 0; }));

        if (end.closes) {
            ASSERT_TRUE(waitUntil([&] { return unacknowledged(local) == 0; }));
            local.disconnectFromHost();
            EXPECT_TRUE(waitUntil([&] { return forward->relayCount() == 0; }));
        } else {
            ::shutdown(int(local.socketDescriptor()), SHUT_WR);
            EXPECT_TRUE(waitUntil([&] {
                clock->advance(PortForwarder::kGoneGrace);
                return forward->relayCount() == 0;
            }));
            EXPECT_TRUE(stream.whole());
        }
        EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0 && pod.openConnections() == 0; }));
        EXPECT_EQ(pod.received.size(), sent.size());
        EXPECT_TRUE(pod.received == sent);
        EXPECT_EQ(cluster->channels().sessions().back().clientCloseCode, std::optional<int>(1000));
        EXPECT_TRUE(waitUntil([&] { return local.state() == QAbstractSocket::UnconnectedState; }));
    }
}

// A local client that resets its connection while the pod streams and reads nothing: what
// the client sent waits for good (the API server holds the client's messages back while
// the pod has much unread), and so does the relay, whether it is still sending or already
// closing its socket behind the client's last bytes; yet the relay, with its local
// descriptor, and its API session end within the bound for a client that is gone.
TEST_F(K8sClientChannelsSim, ARelayWhoseClientResetsEndsThoughThePodReadsNothing) {
    PodServer pod(PodServer::Kind::Deaf);
    const auto clock = std::make_shared<tolvik::test::ManualClock>();
    std::unique_ptr<PortForwarder> forward = forwardTo(pod.port(), clock);
    QTcpSocket local;
    StreamReader stream(local);
    local.connectToHost(QHostAddress::LocalHost, forward->localPort());
    ASSERT_TRUE(waitUntil([&] { return stream.taken() > 0; })) << "the pod's stream flows";
    const QByteArray piece(64 * 1024, 'c');
    ASSERT_TRUE(waitUntil([&] {
        if (local.bytesToWrite() == 0) local.write(piece);
        return cluster->channels().sessions().back().clientHeldBack;
    })) << "the API server holds the client's messages back";

    resetAndExpectTheRelayToEnd(local, *clock, *forward);
    EXPECT_TRUE(stream.whole());
}

// A local client that sends towards a hung pod, which neither reads nor sends, until the
// whole path is full, then resets its connection (an upload cancelled with Ctrl+C): the
// relay waits to send, and nothing comes for it to write, so it never reads or writes its
// local connection again; yet it sees the reset, and it and its API session end within the
// bound for a client that is gone.
TEST_F(K8sClientChannelsSim, ARelayWaitingToSendToAHungPodEndsWhenItsClientResets) {
    PodServer pod(PodServer::Kind::Mute);
    const auto clock = std::make_shared<tolvik::test::ManualClock>();
    std::unique_ptr<PortForwarder> forward = forwardTo(pod.port(), clock);
    QTcpSocket local;
    local.connectToHost(QHostAddress::LocalHost, forward->localPort());
    ASSERT_TRUE(waitUntil([&] { return local.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitUntil([&] { return pod.openConnections() == 1; }));

    // The forwarder's side takes nothing more once its receive window is closed.
    const auto windowClosed = [](QTcpSocket& s) {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(int(s.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_snd_wnd == 0;
    };
    const QByteArray piece(64 * 1024, 'u');
    ASSERT_TRUE(waitUntil([&] {
        if (local.bytesToWrite() == 0) local.write(piece);
        return cluster->channels().sessions().back().clientHeldBack && windowClosed(local);
    })) << "the path to the pod is full";
    ASSERT_EQ(forward->relayCount(), 1u);

    resetAndExpectTheRelayToEnd(local, *clock, *forward);
}

// A relay whose socket is closing behind its client's last bytes, with an API server that
// never finishes the close: stopping the forwarder, or destroying it as closing the tab
// does, ends the relay and its connection at once.
TEST_F(K8sClientChannelsSim, StopEndsARelayThatIsStillClosing) {
    PodServer pod(PodServer::Kind::Silent);
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        cluster->faults().scriptChannel({"", "/api/v1/namespaces/default/pods/app/portforward"}, {.unansweredClose = true});
        std::unique_ptr<PortForwarder> forward = forwardTo(pod.port());
        pod.received.clear();
        QTcpSocket local;
        local.connectToHost(QHostAddress::LocalHost, forward->localPort());
        local.write("last words");
        ASSERT_TRUE(waitUntil([&] { return pod.received.endsWith("last words"); }));
        local.disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return cluster->channels().sessions().back().clientCloseCode.has_value(); }));
        ASSERT_EQ(forward->relayCount(), 1u) << "the relay waits for the server to end the connection";
        ASSERT_EQ(cluster->channels().openSessions(), 1u);

        if (destroy) {
            forward.reset();
        } else {
            forward->stop();
            EXPECT_EQ(forward->relayCount(), 0u);
        }
        EXPECT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));
    }
}

// The owner hears of every connection whose upgrade the server answers with 404, be the pod
// deleted or the answer from somewhere on the way to it; any other failure to reach the pod
// (nothing listening inside it, an upgrade denied, a pod not running) closes that
// connection only. The forwarder goes on listening either way.
TEST_F(K8sClientChannelsSim, AForwarderTellsItsOwnerOfEveryUpgradeAnsweredNotFound) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool notFound;
    };
    const std::string portForwardPath = "/api/v1/namespaces/default/pods/app/portforward";
    const Case cases[] = {
        {"nothing listens inside the pod", [] {}, false},
        {"the upgrade is denied",
         [&] { cluster->faults().scriptChannel({"", portForwardPath}, {.refuseUpgrade = true}, 2); }, false},
        {"a 404 on the way to the pod",
         [&] { cluster->faults().script({"GET", portForwardPath}, {{.status = 404}, {.status = 404}}); }, true},
        {"the pod is not running",
         [&] { cluster->modify("v1", "Pod", "default", "app", [](sim::Json& p) { p["status"]["phase"] = "Pending"; }); },
         false},
        {"the pod is deleted", [&] { ASSERT_TRUE(cluster->remove("v1", "Pod", "default", "app")); }, true},
    };
    auto forwardClient = client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::unique_ptr<PortForwarder> forward = tolvik::test::onFreePort([&](quint16 port) {
            return std::make_unique<PortForwarder>(
                port, [forwardClient] { return forwardClient->portForwardSocket(kPod, kNamespace, 8080); });
        });
        int told = 0;
        forward->onPodNotFound([&told] { ++told; });
        for (int connection = 0; connection < 2; ++connection) {
            const std::size_t asked = cluster.requestsTo("GET", portForwardPath).size();
            QTcpSocket local;
            local.connectToHost(QHostAddress::LocalHost, forward->localPort());
            ASSERT_TRUE(waitUntil([&] { return cluster.requestsTo("GET", portForwardPath).size() == asked + 1; }));
            EXPECT_TRUE(waitUntil([&] { return local.state() == QAbstractSocket::UnconnectedState; }))
                << "the connection is closed";
            ASSERT_TRUE(waitUntil([&] { return forward->relayCount() == 0; }));
            ASSERT_TRUE(tolvik::test::settle());
            EXPECT_EQ(told, c.notFound ? connection + 1 : 0);
        }
    }
}

TEST_F(K8sClientChannelsSim, EmptyAndTextMessagesAreOutputNotTheEnd) {
    cluster->faults().scriptChannel({"", kExecPath}, {.emptyMessageFirst = true, .textMessages = true});
    EXPECT_EQ(runTask(client->execOnce(kPod, kNamespace, std::nullopt, {"sh", "-c", "echo hi; echo there >&2"})),
              "hi\nthere\n");
}

TEST_F(K8sClientChannelsSim, ACloseMidMessageLosesTheCommandAndFileCopyRetries) {
    cluster->faults().scriptChannel({"", kExecPath}, {.closeMidMessage = true});
    try {
        runTask(client->execOnce(kPod, kNamespace, std::nullopt, {"echo", "never whole"}));
        ADD_FAILURE() << "no error";
    } catch (const ChannelSocket::SocketError& e) {
        // The connection broke without a close message: a receive error, not a clean end.
        EXPECT_EQ(e.description().rfind("recv: ", 0), 0u) << e.description();
    }

    // The file copy tries again after a lost connection and gets the whole file.
    fs().write("/tmp/report.txt", "complete\n", false);
    cluster->faults().scriptChannel({"", kExecPath}, {.closeMidMessage = true});
    cluster->clearRequests();
    EXPECT_EQ(runTask(client->readFile(kPod, kNamespace, std::nullopt, QStringLiteral("/tmp/report.txt"))), "complete\n");
    EXPECT_EQ(cluster.requestsTo("GET", kExecPath).size(), 2u);
}

} // namespace
