// A cluster session holding 10k pods sorted by name: watch events applied per second
// through the session (real objects and the model's comparisons), a re-sort by each
// column, and the process's resident memory with the list and both health watches filled.
// The cluster is in memory here (no transport), so the figures are the session's own.
#include "app/ClusterSession.h"

#include "tests/app/FakeClusterApi.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <random>

using namespace tolvik;
using namespace tolvik::test;

namespace {

const std::string& kPodsId() {
    static const std::string id = ResourceKinds::ref(ResourceKind::pods).id();
    return id;
}

K8sObject benchPod(int i, int restarts = 0, const char* waiting = nullptr) {
    const std::string n = std::to_string(i);
    std::string waitingState = waiting ? std::string(R"(,"state":{"waiting":{"reason":")") + waiting + "\"}}" : "";
    return object(R"({"metadata":{"uid":"uid-)" + n + R"(","name":"web-)" + std::to_string((i * 7919) % 100000) + "-" +
                  n + R"(","namespace":"ns-)" + std::to_string(i % 40) +
                  R"(","creationTimestamp":"2026-01-01T00:00:00Z","resourceVersion":")" + n +
                  R"(","labels":{"app":"web","tier":"frontend","pod-template-hash":"5d8f7c9b4"},"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"web-5d8f7c9b4","uid":"rs-uid","controller":true}]},"spec":{"nodeName":"node-)" +
                  std::to_string(i % 100) +
                  R"(","containers":[{"name":"app","image":"registry.example.com/web:1.2.3","ports":[{"name":"http","containerPort":8080}],"resources":{"requests":{"cpu":"100m","memory":"128Mi"}}}]},"status":{"phase":"Running","podIP":"10.0.0.1","containerStatuses":[{"name":"app","ready":true,"restartCount":)" +
                  std::to_string(restarts) + waitingState + R"(,"image":"registry.example.com/web:1.2.3"}]}})");
}

struct Setup {
    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;

    explicit Setup(int pods) {
        auto& list = api->objects[ResourceKinds::ref(ResourceKind::pods).id()];
        for (int i = 0; i < pods; ++i) list.push_back(benchPod(i, i % 5, i % 97 == 0 ? "CrashLoopBackOff" : nullptr));
        auto& nodes = api->objects[ResourceKinds::ref(ResourceKind::nodes).id()];
        for (int i = 0; i < 100; ++i) nodes.push_back(node("node-" + std::to_string(i), i % 10 != 0));
        ResolvedContext context;
        context.name = "bench";
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api));
        session->reload();
        session->startPodHealthWatch();
        session->startNodeHealthWatch();
    }
};

void BM_SessionAppliesWatchEvents(benchmark::State& state) {
    Setup s(10'000);
    std::vector<K8sObject> changed, added;
    std::mt19937 rng(3);
    for (int i = 0; i < 4096; ++i) {
        changed.push_back(benchPod(int(rng() % 10'000), 1 + i % 9));
        added.push_back(benchPod(20'000 + i));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // A busy cluster's mix: a changed pod, a new pod, its deletion; each event reaches
        // both the object list and the pod health watch.
        const auto& m = changed[i % changed.size()];
        const auto& a = added[i % added.size()];
        s.api->push(kPodsId(), WatchEvent::EventType::modified, m);
        s.api->push(kPodsId(), WatchEvent::EventType::added, a);
        s.api->push(kPodsId(), WatchEvent::EventType::deleted, a);
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

void BM_SessionResortsByColumn(benchmark::State& state) {
    Setup s(10'000);
    const auto column = SortColumn(state.range(0));
    bool ascending = false;
    for (auto _ : state) {
        s.session->setSort({column, ascending});
        ascending = !ascending;
    }
}

void BM_SessionResidentMemory(benchmark::State& state) {
    std::unique_ptr<Setup> s;
    for (auto _ : state) s = std::make_unique<Setup>(10'000);
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) state.counters["rss_MB"] = line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
    state.counters["objects"] = double(s->session->objects().size());
    state.counters["unhealthy"] = s->session->unhealthyPodCount();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Memory first, before the other benchmarks have grown the heap.
    benchmark::RegisterBenchmark("BM_SessionResidentMemory", BM_SessionResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SessionAppliesWatchEvents", BM_SessionAppliesWatchEvents);
    benchmark::RegisterBenchmark("BM_SessionResortsByColumn", BM_SessionResortsByColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
