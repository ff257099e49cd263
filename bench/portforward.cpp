// Port-forward throughput and added latency.
//
// A local client (its own thread, plain sockets) talks through a PortForwarder (main
// thread, our code) over port-forward channel sockets on TLS to a WebSocket server (its own
// thread) that relays channel 0 to a TCP echo backend (its own thread, as a pod's server
// runs apart from the API server).
//
//   bench_portforward                      # all
//   bench_portforward --benchmark_filter=Latency
//
// Throughput: 100 MB sent and echoed back, bytes_per_second counts the 100 MB once.
// Latency: 1-byte ping-pongs; rtt_us through the forwarder, direct_rtt_us straight to the
// echo backend, added_us the difference.
//
// Goals: >= 100 MB/s through the forwarder (a large copy or a database dump is not held up
// by it), and <= 500 us added to a round trip (interactive protocols feel no delay).
#include "bench/QtBenchmarkMain.h"
#include "kube/client/ChannelExec.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/PortForwarder.h"
#include "sim/pki/CertFactory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tolvik;

namespace {

// The pod's server: a TCP echo backend on a thread of its own.
class EchoThread : public QThread {
public:
    EchoThread() {
        start();
        m_port = m_ready.get_future().get();
    }
    ~EchoThread() override {
        quit();
        wait();
    }

    [[nodiscard]] quint16 port() const { return m_port; }

protected:
    void run() override {
        QTcpServer echo;
        echo.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&echo, &QTcpServer::newConnection, [&echo] {
            while (QTcpSocket* s = echo.nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_ready.set_value(echo.serverPort());
        exec();
    }

private:
    std::promise<quint16> m_ready;
    quint16 m_port = 0;
};

// The API server's side of port forwarding: a WebSocket server on a thread of its own that
// relays channel 0 to the echo backend.
class ServerThread : public QThread {
public:
    struct Ports {
        quint16 webSocket = 0;
        quint16 echo = 0;
    };

    ServerThread() {
        const auto ca = pki::CertFactory::makeCA("bench-ca");
        const auto leaf = pki::CertFactory::issue(ca, {.commonName = "apiserver", .ipAddresses = {"127.0.0.1"}});
        m_cert = QSslCertificate(QByteArray::fromStdString(leaf.certPem), QSsl::Pem);
        m_key = QSslKey(QByteArray::fromStdString(leaf.keyPem), QSsl::Ec, QSsl::Pem);
        start();
        m_ports = {m_ready.get_future().get(), m_echo.port()};
    }
    ~ServerThread() override {
        quit();
        wait();
    }

    [[nodiscard]] Ports ports() const { return m_ports; }
    [[nodiscard]] QSslCertificate certificate() const { return m_cert; }

protected:
    void run() override {
        QWebSocketServer ws(QStringLiteral("bench"), QWebSocketServer::SecureMode);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_cert);
        tls.setPrivateKey(m_key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        ws.setSslConfiguration(tls);
        ws.setSupportedSubprotocols({QString::fromLatin1(ChannelSocket::kSubprotocol)});
        ws.setMaxPendingConnections(1000);
        const quint16 echoPort = m_echo.port();
        QObject::connect(&ws, &QWebSocketServer::newConnection, [&ws, echoPort] {
            while (QWebSocket* socket = ws.nextPendingConnection()) {
                socket->setMaxAllowedIncomingMessageSize(ChannelSocket::kMaxMessageSize);
                if (auto* transport = socket->findChild<QAbstractSocket*>())
                    transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto* backend = new QTcpSocket(socket);
                socket->sendBinaryMessage(QByteArray("\0\x50\x00", 3));
                socket->sendBinaryMessage(QByteArray("\x01\x50\x00", 3));
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, backend, [backend](const QByteArray& m) {
                    if (m.size() > 1 && m.at(0) == 0) backend->write(m.constData() + 1, m.size() - 1);
                });
                QObject::connect(backend, &QTcpSocket::readyRead, socket,
                                 [socket, backend] { socket->sendBinaryMessage(QByteArray(1, '\0') + backend->readAll()); });
                QObject::connect(backend, &QTcpSocket::disconnected, socket, [socket] { socket->close(); });
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                backend->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                backend->connectToHost(QHostAddress(QHostAddress::LocalHost), echoPort);
            }
        });
        ws.listen(QHostAddress(QHostAddress::LocalHost), 0);
        m_ready.set_value(ws.serverPort());
        exec();
    }

private:
    EchoThread m_echo;
    QSslCertificate m_cert;
    QSslKey m_key;
    std::promise<quint16> m_ready;
    Ports m_ports;
};

ServerThread& server() {
    static ServerThread thread;
    return thread;
}

std::unique_ptr<PortForwarder> makeForwarder() {
    ChannelEndpoint endpoint;
    endpoint.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server().ports().webSocket));
    endpoint.trust = [cert = server().certificate()](const QList<QSslCertificate>& chain, const QString&) {
        return !chain.isEmpty() && chain.front() == cert;
    };
    const ChannelOpener open = makeChannelOpener(std::move(endpoint));
    PortForwarder::SocketFactory factory = [open] {
        return open(podSubresourcePath("ns", "echo", "portforward"), portForwardQuery(80));
    };
    for (int port = 20000 + int(::getpid() % 20000);; ++port) {
        try {
            return std::make_unique<PortForwarder>(port, factory);
        } catch (const PortForwarder::ForwardError&) {
            throw;
        } catch (const TolvikError&) {
            // in use: try the next one
        }
    }
}

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Runs `client` on its own thread while the main thread's event loop serves the forwarder.
template <typename F>
void runClient(F client) {
    QEventLoop loop;
    std::thread worker([&] {
        client();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// Sends `total` bytes and reads them back, both at once.
bool echoTransfer(int fd, std::size_t total) {
    std::vector<char> out(1 << 20, 'x');
    std::vector<char> in(1 << 20);
    std::size_t sent = 0, received = 0;
    while (received < total) {
        pollfd p{fd, short(POLLIN | (sent < total ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10'000) <= 0) return false;
        if ((p.revents & POLLOUT) && sent < total) {
            const ssize_t n = ::send(fd, out.data(), std::min(out.size(), total - sent), MSG_NOSIGNAL);
            if (n < 0) return false;
            sent += std::size_t(n);
        }
        if (p.revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0) return false;
            received += std::size_t(n);
        }
    }
    return true;
}

// Mean round trip of `count` 1-byte ping-pongs, in microseconds.
double pingPong(int fd, int count) {
    char byte = 'p';
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || ::recv(fd, &byte, 1, MSG_WAITALL) != 1) return -1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / count;
}

void BM_PortForwardThroughput(benchmark::State& state) {
    constexpr std::size_t kTotal = 100u * 1000u * 1000u;
    auto forward = makeForwarder();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        runClient([&] {
            const int fd = connectTo(forward->localPort());
            ok = fd >= 0 && echoTransfer(fd, kTotal);
            if (fd >= 0) ::close(fd);
        });
        seconds += bench::secondsSince(start);
        if (!ok) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    bench::record("port-forward throughput (100 MB echoed)", double(kTotal) * double(state.iterations()) / seconds / 1e6, "MB/s",
                  bench::atLeast(100));
}
BENCHMARK(BM_PortForwardThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PortForwardLatency(benchmark::State& state) {
    constexpr int kPings = 2000;
    auto forward = makeForwarder();
    double through = 0, direct = 0;
    for (auto _ : state) {
        runClient([&] {
            const int viaForward = connectTo(forward->localPort());
            const int straight = connectTo(server().ports().echo);
            pingPong(viaForward, 10); // open the relay and warm up
            through = pingPong(viaForward, kPings);
            direct = pingPong(straight, kPings);
            ::close(viaForward);
            ::close(straight);
        });
    }
    state.counters["rtt_us"] = through;
    state.counters["direct_rtt_us"] = direct;
    state.counters["added_us"] = through - direct;
    bench::record("port-forward round trip, 1 byte", through, "us");
    bench::record("direct round trip to the backend, 1 byte", direct, "us");
    bench::record("round trip added by the forwarder", through - direct, "us", bench::atMost(500));
}
BENCHMARK(BM_PortForwardLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
