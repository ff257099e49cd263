// Port-forward throughput and added latency.
//
// A local client (its own thread, plain sockets) talks through a PortForwarder (main
// thread, our code) over port-forward channel sockets the API client opens on TLS to the
// local API server (its own thread), whose port-forward endpoint relays channel 0 to a TCP
// echo backend (its own thread, as a pod's server runs apart from the API server).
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
#include "bench/SimThread.h"
#include "kube/auth/AuthResolver.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/K8sClient.h"
#include "kube/client/PortForwarder.h"
#include "sim/ws/ChannelServer.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace tolvik;

namespace {

// The pod's server: a TCP echo backend apart from the API server, as lean as a pod's own
// server would be: a thread per connection echoing through one fixed buffer.
class EchoServer {
public:
    EchoServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the echo backend cannot listen");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~EchoServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        std::lock_guard lock(m_mutex);
        for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads) t.join();
        for (int fd : m_connections) ::close(fd);
    }

    [[nodiscard]] quint16 port() const { return m_port; }

private:
    void acceptLoop() {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(m_mutex);
            m_connections.push_back(fd);
            m_threads.emplace_back([fd] { echo(fd); });
        }
    }

    static void echo(int fd) {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t m = ::send(fd, buffer.data() + sent, std::size_t(n - sent), MSG_NOSIGNAL);
                if (m <= 0) return;
                sent += m;
            }
        }
        ::shutdown(fd, SHUT_WR);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
};

// The local API server on its own thread, with a running pod "echo" whose port 80 is the
// echo backend.
struct Cluster {
    Cluster() {
        sim.call([port = echo.port()](sim::ApiServer& s) {
            s.put({{"apiVersion", "v1"},
                   {"kind", "Pod"},
                   {"metadata", {{"name", "echo"}, {"namespace", "default"}}},
                   {"spec", {{"containers", sim::Json::array({{{"name", "echo"}, {"image", "echo"}}})}}},
                   {"status", {{"phase", "Running"}}}});
            s.channels().setPortForwardBackend("default", "echo", 80, port);
        });
        client = K8sClient::create(sim.context(), AuthResolver());
    }

    static sim::ServerOptions options() {
        sim::ServerOptions o;
        o.controllers = false;
        o.recordRequests = false;
        return o;
    }

    EchoServer echo;
    bench::SimThread sim{options()};
    std::shared_ptr<K8sClient> client;
};

Cluster& cluster() {
    static Cluster c;
    return c;
}

std::unique_ptr<PortForwarder> makeForwarder() {
    PortForwarder::SocketFactory factory = [client = cluster().client] {
        return client->portForwardSocket(QStringLiteral("echo"), QStringLiteral("default"), 80);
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
            const int straight = connectTo(cluster().echo.port());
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
