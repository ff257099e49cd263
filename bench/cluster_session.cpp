// A cluster session on the local API server, over HTTPS, as the app runs it: the pod list
// sorted by name, watched, with both cluster-wide health watches running.
//
//   bench_cluster_session
//
// BM_SessionResidentMemory starts the local server as a process of its own (tolvik-sim,
// the demo cluster plus 10,000 running pods), opens a session on every pod with both
// health watches, and reports this process's resident memory: the client alone, no window.
// rss_before_session_MB is the process before the session. BM_SessionResortsByColumn
// re-sorts those pods by each column.
//
// BM_SessionFollowsServerWatch runs the server on a thread of this process, seeded with
// 10,000 pods, and changes its pods as fast as its store can: per step one pod modified,
// one added and one deleted. events_per_s counts the list changes the session announced
// (replaced, inserted, removed), from the first change to the last one applied; each event
// also reaches the pod health watch. server_events_per_s is the pace at which the server
// made the changes: when the two are close, the server is the limit, not the session.
// session_main_thread_us_per_event is the main thread's CPU time per event (the JSON
// decoding runs on the thread pool).
//
// Goals: <= 150 MB resident with the session open; >= 20k events per second applied; a
// re-sort of the 10k pods <= 20 ms per column; <= 50 us of main-thread CPU per event (at
// 20k events per second the main thread keeps most of its time for the interface).
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "bench/Figures.h"
#include "bench/SimProcess.h"
#include "bench/SimThread.h"
#include "bench/ThreadCpu.h"
#include "sim/Resources.h"
#include "sim/Seed.h"
#include "sim/Store.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace tolvik;
using tolvik::test::waitUntil;

namespace {

constexpr std::chrono::minutes kPatience{3};

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
    return 0;
}

// The session's list changes, counted as they are announced.
struct ChangeCounter {
    std::size_t count = 0;
    explicit ChangeCounter(ClusterSession& session) {
        auto& changes = session.objectChanges();
        QObject::connect(&changes, &ListChanges::inserted, &changes, [this](int) { ++count; });
        QObject::connect(&changes, &ListChanges::replaced, &changes, [this](int) { ++count; });
        QObject::connect(&changes, &ListChanges::removed, &changes, [this](int) { ++count; });
    }
};

// ---- the local server as a process of its own, with the 10k-pod demo seed ----

struct DemoSession {
    bench::SimProcess sim{QStringLiteral(TOLVIK_SIM_EXECUTABLE), {QStringLiteral("--pods"), QString::number(10'000)}};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    std::string error;
    double residentBefore = 0;

    DemoSession() {
        const auto context = sim.ok() ? sim.context() : std::nullopt;
        if (!context) {
            error = "the local server did not start";
            return;
        }
        residentBefore = residentMB();
        session = std::make_unique<ClusterSession>(*context, auth, K8sClusterApi::factory());
        session->select(ResourceKinds::ref(ResourceKind::pods));
        session->startPodHealthWatch();
        session->startNodeHealthWatch();
        // The demo seed has a NotReady node and crashing pods: both watches have listed when
        // both kinds of issue show.
        const bool ready = waitUntil(
            [&] {
                bool node = false, pod = false;
                for (const auto& issue : session->issues()) {
                    node = node || issue.ref.plural == "nodes";
                    pod = pod || issue.ref.plural == "pods";
                }
                return !session->isLoading() && session->objects().size() >= 10'000 && node && pod;
            },
            kPatience);
        if (!ready) error = session->error() ? session->error()->toStdString() : "the session did not load";
    }
};

// Made once, ended before the application object.
std::unique_ptr<DemoSession> g_demo;

DemoSession& demoSession() {
    if (!g_demo) g_demo = std::make_unique<DemoSession>();
    return *g_demo;
}

void BM_SessionResidentMemory(benchmark::State& state) {
    for (auto _ : state) (void)demoSession();
    DemoSession& demo = demoSession();
    if (!demo.error.empty()) {
        state.SkipWithError(demo.error.c_str());
        return;
    }
    // The session gives freed memory back on the thread pool after a large list.
    QThreadPool::globalInstance()->waitForDone();
    state.counters["rss_MB"] = residentMB();
    state.counters["rss_before_session_MB"] = demo.residentBefore;
    state.counters["objects"] = double(demo.session->objects().size());
    state.counters["issues"] = double(demo.session->issues().size());
    bench::record("resident memory, session on 10k pods with both health watches", residentMB(), "MB", bench::atMost(150));
    bench::record("resident memory before the session", demo.residentBefore, "MB");
}

void BM_SessionResortsByColumn(benchmark::State& state) {
    DemoSession& demo = demoSession();
    if (!demo.error.empty()) {
        state.SkipWithError(demo.error.c_str());
        return;
    }
    const auto column = SortColumn(state.range(0));
    bool ascending = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        demo.session->setSort({column, ascending});
        ascending = !ascending;
    }
    static const char* names[] = {"name", "status", "cpu", "memory", "restarts", "age"};
    bench::record(std::string("session re-sort of 10k pods by ") + names[state.range(0)],
                  bench::secondsSince(start) * 1000 / double(state.iterations()), "ms", bench::atMost(20));
}

// ---- the local server on a thread of this process, changing pods as fast as it can ----

constexpr int kPods = 10'000;
constexpr int kStepsPerRound = 5'000;  // three events each
constexpr int kStepsPerTurn = 20;      // the server's event loop runs between such bursts

sim::Json extraPod(int i) {
    const std::string name = "extra-" + std::to_string(i);
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "load"}, {"uid", "extra-uid-" + std::to_string(i)},
                          {"creationTimestamp", "2026-12-01T00:00:00Z"}}},
            {"spec", {{"nodeName", "worker-1"}, {"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}},
            {"status", {{"phase", "Running"}}}};
}

// Lives on the server's thread: makes the changes in bursts and records when it is done.
struct Churn {
    sim::Store* store = nullptr;
    const sim::ResourceType* pods = nullptr;
    std::vector<sim::ObjectPtr> originals;
    int round = 0;
    std::atomic<double> seconds{0};
    QElapsedTimer clock;

    void start() {
        ++round;
        seconds = 0;
        clock.start();
        step(0);
    }
    void step(int from) {
        const int to = std::min(from + kStepsPerTurn, kStepsPerRound);
        for (int i = from; i < to; ++i) {
            const std::size_t pick = (std::size_t(round) * kStepsPerRound + std::size_t(i) * 7919) % originals.size();
            sim::Json changed = originals[pick]->json();
            changed["status"]["containerStatuses"][0]["restartCount"] = round * kStepsPerRound + i;
            store->update(*pods, std::move(changed));
            const int extra = round * kStepsPerRound + i;
            store->create(*pods, extraPod(extra));
            store->remove(*pods, "load", "extra-" + std::to_string(extra));
        }
        if (to == kStepsPerRound) {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            return;
        }
        QTimer::singleShot(0, [this, to] { step(to); });
    }
};

constexpr const char* kEventsFigure = "watch events applied by the session per second";
constexpr const char* kServerPaceFigure = "pace of the server's changes";
constexpr const char* kCpuFigure = "session main-thread CPU per event";

void BM_SessionFollowsServerWatch(benchmark::State& state) {
    bench::expect(kEventsFigure, "1/s", bench::atLeast(20'000));
    bench::expect(kCpuFigure, "us", bench::atMost(50));
    sim::ServerOptions options;
    options.controllers = false;
    options.recordRequests = false;
    bench::SimThread sim(options);
    Churn churn;
    sim.call([&](sim::ApiServer& server) {
        for (int n = 1; n <= 10; ++n) {
            server.put({{"apiVersion", "v1"}, {"kind", "Node"}, {"metadata", {{"name", "worker-" + std::to_string(n)}}},
                        {"status", {{"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}});
        }
        sim::seedLoad(server, kPods);
        churn.store = &server.store();
        churn.pods = server.registry().find("", "v1", "pods");
        churn.originals = server.store().list(*churn.pods, "load");
    });

    AuthResolver auth;
    ClusterSession session(sim.context(), auth, K8sClusterApi::factory());
    session.select(ResourceKinds::ref(ResourceKind::pods));
    session.startPodHealthWatch();
    session.startNodeHealthWatch();
    // Loaded when the list holds every pod and each collection the session follows (the
    // list and the pod health watch share the pods of every namespace) is watched on the server.
    std::size_t watches = 0;
    const bool ready = waitUntil(
        [&] {
            sim.call([&](sim::ApiServer& server) { watches = server.activeWatches(); });
            const std::size_t followed = session.followedCollections();
            return !session.isLoading() && session.objects().size() == std::size_t(kPods) && followed > 0 && watches == followed;
        },
        kPatience);
    if (!ready) {
        state.SkipWithError("the session did not load");
        return;
    }

    ChangeCounter counter(session);
    double seconds = 0, serverSeconds = 0, cpu = 0;
    for (auto _ : state) {
        const std::size_t target = counter.count + std::size_t(kStepsPerRound) * 3;
        const double cpuStart = bench::threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        sim.call([&](sim::ApiServer&) { churn.start(); });
        if (!waitUntil([&] { return counter.count >= target; }, kPatience)) {
            state.SkipWithError("the session did not apply every event");
            return;
        }
        seconds += double(clock.nsecsElapsed()) / 1e9;
        cpu += bench::threadCpuSeconds() - cpuStart;
        sim.call([&](sim::ApiServer&) { serverSeconds += churn.seconds; });
    }
    const double events = double(kStepsPerRound) * 3 * double(state.iterations());
    state.counters["events_per_s"] = events / seconds;
    state.counters["server_events_per_s"] = events / serverSeconds;
    state.counters["session_main_thread_us_per_event"] = cpu * 1e6 / events;
    state.counters["objects"] = double(session.objects().size());
    bench::record(kEventsFigure, events / seconds, "1/s", bench::atLeast(20'000));
    bench::record(kServerPaceFigure, events / serverSeconds, "1/s");
    bench::record(kCpuFigure, cpu * 1e6 / events, "us", bench::atMost(50));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Memory first, before the other benchmarks have grown the heap.
    benchmark::RegisterBenchmark("BM_SessionResidentMemory", BM_SessionResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SessionResortsByColumn", BM_SessionResortsByColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SessionFollowsServerWatch", BM_SessionFollowsServerWatch)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    bench::runSpecified();
    g_demo.reset();
    benchmark::Shutdown();
    bench::printFigures();
    return 0;
}
