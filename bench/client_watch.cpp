// Watch throughput: a server on a thread of its own emits 20k MODIFIED events of realistic
// pods (about 8 KB each) as fast as it can, as the chunked answer to a watch request,
// flushing every 10 events as a server that writes events as they happen would; the
// client's watch stream delivers them to a consumer on the main thread.
//
//   bench_client_watch
//
// events_per_s counts the events the consumer took, from the watch's start to the last
// event taken: TLS, line cutting, decoding into WatchEvents and the stream.
// main_thread_ms_per_20k is the main thread's own CPU time for the 20k events (the JSON
// decoding runs on the thread pool).
//
// Goals: >= 20k events per second (the pace a cluster session keeps up with), and <= 10 us
// of main-thread CPU per event (200 ms per 20k), so that the interface stays free.
//
// The server is the local API server's own HTTP/1.1 transport over TLS (sim/HttpServer)
// with prepared event lines: its object store makes a change of such a pod in about two
// milliseconds, far below the pace measured here. (Qt's TLS socket copes badly with one
// write of many megabytes, so the server never writes more than a few events at a time.)
#include "bench/PodFixtures.h"
#include "bench/QtBenchmarkMain.h"
#include "bench/ThreadCpu.h"
#include "kube/client/K8sClient.h"
#include "sim/HttpServer.h"
#include "sim/pki/CertFactory.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <future>

using namespace tolvik;

namespace {

constexpr int kEvents = 20'000;
constexpr int kBatch = 10;

const std::vector<std::string>& eventLines() {
    static const auto lines = [] {
        std::vector<std::string> out;
        out.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) out.push_back(bench::watchLineJson(std::uint64_t(i)) + "\n");
        return out;
    }();
    return lines;
}

// Answers every watch request with the prepared events, then ends the answer.
class EventServer : public QThread {
public:
    EventServer() {
        (void)eventLines();
        m_ca = pki::CertFactory::makeCA("bench-watch-ca");
        m_leaf = pki::CertFactory::issue(m_ca, {.commonName = "apiserver", .ipAddresses = {"127.0.0.1"}});
        start();
        m_port = m_ready.get_future().get();
    }
    ~EventServer() override {
        quit();
        wait();
    }

    [[nodiscard]] ResolvedContext context() const {
        ResolvedContext c;
        c.name = QStringLiteral("bench");
        c.cluster.server = QStringLiteral("https://127.0.0.1:%1").arg(m_port);
        c.cluster.certificateAuthorityPEM = QByteArray::fromStdString(m_ca.certPem);
        c.user.token = QStringLiteral("t");
        return c;
    }

protected:
    void run() override {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(m_leaf.certPem)));
        tls.setPrivateKey(QSslKey(QByteArray::fromStdString(m_leaf.keyPem), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        sim::HttpServer http;
        http.setHandler([](sim::HttpRequest& request, const sim::ResponderPtr& responder) {
            if (request.rawQuery.find("watch=") == std::string::npos) {
                responder->send(404, "application/json", "{}");
                return;
            }
            emitFrom(responder->startStream(200, "application/json"), 0);
        });
        http.listenTls(tls);
        m_ready.set_value(http.port());
        exec();
    }

private:
    static void emitFrom(sim::StreamPtr stream, int from) {
        const auto& lines = eventLines();
        const int to = std::min(from + kBatch, kEvents);
        for (int i = from; i < to; ++i) stream->write(lines[std::size_t(i)]);
        stream->flush();
        if (to == kEvents) {
            stream->finish();
            return;
        }
        QTimer::singleShot(0, [stream, to] { emitFrom(stream, to); });
    }

    pki::Issued m_ca;
    pki::Issued m_leaf;
    quint16 m_port = 0;
    std::promise<quint16> m_ready;
};

QCoro::Task<int> consume(Stream<WatchEvent>* events, int count) {
    int seen = 0;
    while (seen < count) {
        auto e = co_await events->next();
        if (!e) break;
        if (e->type == WatchEvent::EventType::modified && e->object) ++seen;
    }
    co_return seen;
}

void BM_WatchThroughput(benchmark::State& state) {
    EventServer server;
    auto client = K8sClient::create(server.context(), AuthResolver());
    const ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
    double seconds = 0;
    const double cpuStart = bench::threadCpuSeconds();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto events = client->watch(pods, std::nullopt, QStringLiteral("1"));
        const int seen = tolvik::test::runTask(consume(&events, kEvents), std::chrono::minutes(5));
        seconds += double(clock.nsecsElapsed()) / 1e9;
        if (seen != kEvents) state.SkipWithError("the watch ended early");
    }
    state.counters["events_per_s"] = kEvents * double(state.iterations()) / seconds;
    state.counters["main_thread_ms_per_20k"] = (bench::threadCpuSeconds() - cpuStart) * 1000 / double(state.iterations());
    bench::record("watch events delivered per second", kEvents * double(state.iterations()) / seconds, "1/s",
                  bench::atLeast(20'000));
    bench::record("main-thread CPU per event", (bench::threadCpuSeconds() - cpuStart) * 1e6 / (kEvents * double(state.iterations())),
                  "us", bench::atMost(10));
}

} // namespace

BENCHMARK(BM_WatchThroughput)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
