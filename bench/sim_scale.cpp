// The local API server (tolvik-sim, a process of its own) scaling a workload down beside
// 50,000 pods, as `tools/demo --pods 50000` runs it: deleted pods stay Terminating for the
// demo's three seconds, then go.
//
//   bench_sim_scale
//
// BM_ScaleDownBeside50kPods scales the Deployment load-000 (100 of the 50,000 pods) to 3,000
// replicas and waits for them, then scales it back to 100: the figure runs from the scale
// request to the last of the 2,900 deletions seen in a watch of the pods' namespace, with
// the longest wait for a list of one pod answered meanwhile. It then scales up again and
// sends SIGTERM right after the next scale-down request, and times the end of the process.
//
// Goals: the scale-down within 6 s (the three seconds of termination included); a list
// answered within 1 s meanwhile; the process ended within 1 s of SIGTERM.
#include "bench/Figures.h"
#include "bench/QtBenchmarkMain.h"
#include "bench/SimProcess.h"
#include "kube/client/K8sClient.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <set>

using namespace tolvik;
using tolvik::test::runTask;
using tolvik::test::waitUntil;

namespace {

constexpr std::chrono::minutes kPatience{3};
const QString kNamespace = QStringLiteral("load");
const QString kDeployment = QStringLiteral("load-000");

// The pods of load-000 that exist, kept from a list and then from a watch of the namespace.
class WorkloadPods {
public:
    explicit WorkloadPods(const std::shared_ptr<K8sClient>& client) {
        K8sClient::ListOptions options{.namespaceName = kNamespace, .labelSelector = QStringLiteral("app=load-000")};
        auto listed = runTask(client->list(ResourceKind::pods, options), kPatience);
        for (const auto& pod : listed.items) m_names.insert(std::string(pod.name()));
        m_events.emplace(client->watch(ResourceKinds::ref(ResourceKind::pods), kNamespace, listed.resourceVersion));
        m_reader = read(&*m_events, &m_names, &m_lastChange);
    }
    ~WorkloadPods() { m_events.reset(); }
    WorkloadPods(const WorkloadPods&) = delete;
    WorkloadPods& operator=(const WorkloadPods&) = delete;

    [[nodiscard]] std::size_t count() const { return m_names.size(); }
    // When the set last changed, on `clock`.
    [[nodiscard]] qint64 lastChange(const QElapsedTimer& clock) const { return m_lastChange - clock.msecsSinceReference(); }

private:
    static QCoro::Task<void> read(Stream<WatchEvent>* events, std::set<std::string>* names, qint64* lastChange) {
        for (;;) {
            auto event = co_await events->next();
            if (!event) co_return;
            if (!event->object) continue;
            std::string name(event->object->name());
            if (name.rfind("load-000-", 0) != 0) continue;
            bool changed = false;
            if (event->type == WatchEvent::EventType::deleted) changed = names->erase(name) > 0;
            else if (event->type == WatchEvent::EventType::added) changed = names->insert(name).second;
            if (changed) {
                QElapsedTimer now;
                now.start();
                *lastChange = now.msecsSinceReference();
            }
        }
    }

    std::set<std::string> m_names;
    qint64 m_lastChange = 0;
    std::optional<Stream<WatchEvent>> m_events;
    std::optional<QCoro::Task<void>> m_reader;
};

void scaleTo(const std::shared_ptr<K8sClient>& client, std::int64_t replicas) {
    runTask(client->scale(ResourceKinds::ref(ResourceKind::deployments), kDeployment, kNamespace, replicas), kPatience);
}

// The longest wait for a list of one pod while `done` is false, lists sent one after another.
double longestListWait(const std::shared_ptr<K8sClient>& client, const std::function<bool()>& done) {
    double longest = 0;
    K8sClient::ListOptions options{.namespaceName = kNamespace, .limit = 1};
    while (!done()) {
        QElapsedTimer wait;
        wait.start();
        (void)runTask(client->list(ResourceKind::pods, options), kPatience);
        longest = std::max(longest, double(wait.nsecsElapsed()) / 1e6);
    }
    return longest;
}

void BM_ScaleDownBeside50kPods(benchmark::State& state) {
    for (auto _ : state) {
        bench::SimProcess sim(QStringLiteral(TOLVIK_SIM_EXECUTABLE), {QStringLiteral("--pods"), QString::number(50'000)},
                              kPatience);
        const auto context = sim.ok() ? sim.context() : std::nullopt;
        if (!context) {
            state.SkipWithError("the local server did not start");
            return;
        }
        auto client = K8sClient::create(*context, AuthResolver());
        double downMs = 0, listMs = 0;
        {
            WorkloadPods pods(client);
            scaleTo(client, 3000);
            if (!waitUntil([&] { return pods.count() == 3000; }, kPatience)) {
                state.SkipWithError("the scale-up did not finish");
                return;
            }
            QElapsedTimer clock;
            clock.start();
            scaleTo(client, 100);
            listMs = longestListWait(client, [&] { return pods.count() <= 100; });
            if (!waitUntil([&] { return pods.count() <= 100; }, kPatience)) {
                state.SkipWithError("the scale-down did not finish");
                return;
            }
            downMs = double(pods.lastChange(clock));
        }
        scaleTo(client, 3000);
        {
            WorkloadPods pods(client);
            if (!waitUntil([&] { return pods.count() == 3000; }, kPatience)) {
                state.SkipWithError("the second scale-up did not finish");
                return;
            }
        }
        scaleTo(client, 100);
        const double stopMs = sim.stop();
        state.counters["scale_down_ms"] = downMs;
        bench::record("scale-down 3,000 -> 100 beside 50k pods, request to last deletion watched", downMs, "ms",
                      bench::atMost(6000));
        bench::record("longest list answer during that scale-down", listMs, "ms", bench::atMost(1000));
        bench::record("end after SIGTERM, sent during a scale-down", stopMs, "ms", bench::atMost(1000));
    }
}

} // namespace

BENCHMARK(BM_ScaleDownBeside50kPods)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
