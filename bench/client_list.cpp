// Listing pods from the local API server over HTTPS and decoding them into K8sObjects, end
// to end, beside the raw fetch of the same answer and `kubectl get pods -A -o json`
// against the same server, in one run.
//
//   bench_client_list                   # 10,000 pods
//   bench_client_list --pods 50000      # growth: compare the per-pod figures of two runs
//
// The server runs as a process of its own (this program, started again with --serve-pods),
// so that its memory and CPU stay out of the client's figures; the pods are
// bench::podJson(i), about 7-8 KB of compact JSON each.
//
// Figures: the client's time (request to decoded objects, median of the runs), its
// main-thread CPU, and its peak resident memory growth in the first, cold list; the same
// pods' metrics read as the metrics poll reads them (time and main-thread CPU); the raw
// fetch (the same request without decoding: what the server and the transport cost on
// their own); kubectl's time and peak resident memory (its output thrown away, a fresh
// discovery cache per run); the ratios; and per-pod figures, so that runs with different
// pod counts show how time and memory grow.
//
// Goals: the client's time <= 1/8 of kubectl's; main-thread CPU <= 10 us per pod (the
// decoding runs on the thread pool: the main thread only takes the bytes in); peak memory
// growth <= 25 KB per pod (the answer's bytes and the decoded objects; kubectl needs about
// 30 KB); neither time nor memory may grow faster than the pod count.
#include "bench/Figures.h"
#include "bench/PodFixtures.h"
#include "bench/SimProcess.h"
#include "bench/ThreadCpu.h"
#include "kube/client/K8sClient.h"
#include "sim/ApiServer.h"
#include "sim/DemoKubeconfig.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tolvik;

namespace {

std::size_t g_pods = 10'000;
std::unique_ptr<bench::SimProcess> g_server;

// ---- the server process ----

int serve(int argc, char** argv, std::size_t pods) {
    // The server stands in for a real one and should cost the figures as little as it can:
    // its heap keeps freed memory, so that each answer is built in pages already mapped
    // (fresh pages are slow on virtual machines) rather than in a new mapping every time.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    QCoreApplication app(argc, argv);
    QString folder;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--kubeconfig-dir") == 0) folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    sim::ServerOptions options;
    options.controllers = false;
    options.recordRequests = false;
    options.systemNamespaces = true;
    sim::ApiServer server(options);
    if (!server.start() || folder.isEmpty()) return 1;
    std::set<std::string> taken;  // the fixture's random name suffixes repeat now and then
    for (std::size_t i = 0; i < pods; ++i) {
        sim::Json pod = sim::Json::parse(bench::podJson(i));
        pod["apiVersion"] = "v1";
        pod["kind"] = "Pod";
        auto& name = pod["metadata"]["name"];
        if (!taken.insert(pod["metadata"]["namespace"].get<std::string>() + "/" + name.get<std::string>()).second) {
            name = name.get<std::string>() + "-" + std::to_string(i);
        }
        server.put(pod);
    }
    sim::writeDemoKubeconfig(server, folder.toStdString());
    QFile ready(folder + QStringLiteral("/ready"));
    if (!ready.open(QIODevice::WriteOnly)) return 1;
    ready.write(QByteArray::fromStdString(server.urlText()));
    ready.close();
    return QCoreApplication::exec();
}

bench::SimProcess& server() {
    if (!g_server) {
        g_server = std::make_unique<bench::SimProcess>(QCoreApplication::applicationFilePath(),
                                                       QStringList{QStringLiteral("--serve-pods"), QString::number(g_pods)},
                                                       std::chrono::minutes(10));
    }
    return *g_server;
}

// ---- measures ----

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
    return 0;
}

// Makes the peak resident size (VmHWM) start again from the current one.
void resetPeakResident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The largest peak resident size of the children waited for so far, in MB.
double childrenPeakMB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::string podsText() { return std::to_string(g_pods / 1000) + "k pods"; }

bool serverReady(benchmark::State& state) {
    if (server().ok()) return true;
    state.SkipWithError("the local server did not start");
    return false;
}

void BM_ClientListPods(benchmark::State& state) {
    if (!serverReady(state)) return;
    auto client = K8sClient::create(*server().context(), AuthResolver());
    std::vector<double> times, cpu;
    double growthMB = -1;
    std::size_t items = 0;
    for (auto _ : state) {
        const double residentBefore = statusMB("VmRSS");
        resetPeakResident();
        const double cpuStart = bench::threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        {
            const auto listed = tolvik::test::runTask(client->list(ResourceKind::pods), std::chrono::minutes(10));
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            cpu.push_back((bench::threadCpuSeconds() - cpuStart) * 1000);
            items = listed.items.size();
            // The first, cold list: what the user pays when a cluster opens.
            if (growthMB < 0) growthMB = statusMB("VmHWM") - residentBefore;
            benchmark::DoNotOptimize(listed.items.data());
        }
    }
    if (items != g_pods) {
        const std::string error = "the list held " + std::to_string(items) + " of " + std::to_string(g_pods) + " pods";
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["pods"] = double(items);
    const double pods = double(g_pods);
    bench::record("client: list " + podsText() + ", time", median(times), "ms");
    bench::record("client: main-thread CPU", median(cpu), "ms");
    bench::record("client: peak resident growth (first list)", growthMB, "MB");
    bench::record("client: time per pod", median(times) * 1000 / pods, "us");
    bench::record("client: main-thread CPU per pod", median(cpu) * 1000 / pods, "us", bench::atMost(10));
    bench::record("client: peak resident growth per pod", growthMB * 1024 / pods, "KB", bench::atMost(25));
}

// The pod metrics of every namespace, as the metrics poll reads them every 15 seconds: the
// main thread's CPU per reading (the answer is decoded on the thread pool).
void BM_ClientPodMetrics(benchmark::State& state) {
    if (!serverReady(state)) return;
    auto client = K8sClient::create(*server().context(), AuthResolver());
    std::vector<double> times, cpu;
    std::size_t entries = 0;
    for (auto _ : state) {
        const double cpuStart = bench::threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const auto usage = tolvik::test::runTask(client->podMetrics(), std::chrono::minutes(10));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back((bench::threadCpuSeconds() - cpuStart) * 1000);
        entries = usage.size();
    }
    state.counters["entries"] = double(entries);
    bench::record("client: pod metrics of " + podsText() + ", time", median(times), "ms");
    bench::record("client: pod metrics, main-thread CPU", median(cpu), "ms");
}

void BM_RawFetchPods(benchmark::State& state) {
    if (!serverReady(state)) return;
    auto client = K8sClient::create(*server().context(), AuthResolver());
    std::vector<double> times;
    double megabytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto factory = [client]() { return client->makeRequest(QStringLiteral("/api/v1/pods")); };
        const auto answer = tolvik::test::runTask(client->send(factory), std::chrono::minutes(10));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        megabytes = double(answer.body.size()) / 1e6;
    }
    state.counters["MB"] = megabytes;
    bench::record("raw fetch of the same answer: time", median(times), "ms");
    bench::record("raw fetch: answer size", megabytes, "MB");
}

// kubectl as the user runs it, with a kubeconfig for the same server, a fresh discovery
// cache per run and the output thrown away.
void BM_KubectlGetPodsJson(benchmark::State& state) {
    if (!serverReady(state)) return;
    std::vector<double> times;
    int run = 0;
    for (auto _ : state) {
        QProcess kubectl;
        kubectl.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        kubectl.start(QStringLiteral("kubectl"),
                      {QStringLiteral("--kubeconfig"), server().kubeconfigPath(), QStringLiteral("--cache-dir"),
                       server().folder() + QStringLiteral("/cache-%1").arg(run++), QStringLiteral("get"), QStringLiteral("pods"),
                       QStringLiteral("-A"), QStringLiteral("-o"), QStringLiteral("json")});
        kubectl.waitForFinished(-1);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (kubectl.exitStatus() != QProcess::NormalExit || kubectl.exitCode() != 0) {
            state.SkipWithError(("kubectl failed: " + kubectl.readAllStandardError().toStdString()).c_str());
            return;
        }
    }
    // The server process is still running: the largest child so far is a kubectl run.
    const double peakMB = childrenPeakMB();
    const double pods = double(g_pods);
    bench::record("kubectl get pods -A -o json: time", median(times), "ms");
    bench::record("kubectl: peak resident memory", peakMB, "MB");
    bench::record("kubectl: time per pod", median(times) * 1000 / pods, "us");
    bench::record("kubectl: peak resident memory per pod", peakMB * 1024 / pods, "KB");
}

// The ratios of figures measured above (when the filter ran both).
void recordRatios() {
    const auto client = bench::figure("client: list " + podsText() + ", time");
    const auto raw = bench::figure("raw fetch of the same answer: time");
    const auto kubectl = bench::figure("kubectl get pods -A -o json: time");
    const auto growth = bench::figure("client: peak resident growth (first list)");
    const auto kubectlPeak = bench::figure("kubectl: peak resident memory");
    if (client && kubectl) bench::record("client time / kubectl time", client->value / kubectl->value, "x", bench::atMost(0.125));
    if (client && raw) bench::record("client time / raw fetch time", client->value / raw->value, "x");
    if (growth && kubectlPeak) bench::record("client memory growth / kubectl peak memory", growth->value / kubectlPeak->value, "x");
}

} // namespace

int main(int argc, char** argv) {
    // Our own options, taken out before Google Benchmark reads the rest.
    std::vector<char*> rest;
    std::size_t servePods = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pods") == 0 && i + 1 < argc) {
            g_pods = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--serve-pods") == 0 && i + 1 < argc) {
            servePods = std::strtoull(argv[++i], nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (servePods > 0) return serve(argc, argv, servePods);
    int count = int(rest.size());
    rest.push_back(nullptr);
    QCoreApplication app(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RegisterBenchmark("BM_ClientListPods", BM_ClientListPods)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
    benchmark::RegisterBenchmark("BM_ClientPodMetrics", BM_ClientPodMetrics)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawFetchPods", BM_RawFetchPods)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    // Beyond 10k pods one kubectl run takes minutes and gigabytes: once is enough.
    benchmark::RegisterBenchmark("BM_KubectlGetPodsJson", BM_KubectlGetPodsJson)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(g_pods > 10'000 ? 1 : 3)
        ->UseRealTime();
    bench::runSpecified();
    benchmark::Shutdown();
    g_server.reset();
    recordRatios();
    bench::printFigures();
    return 0;
}
