// The search palette over a big cluster: from the last keystroke to the rows, through the
// 200 ms debounce and the session's search of every kind (one list per kind, at most 5 in
// flight) against the local API server on a thread of its own.
//
//   bench_search_palette
//
// The cluster holds 10,000 pods and 20,000 other objects (config maps, services, secrets,
// deployments). Each iteration types a new query and waits for the answer;
// keystroke_to_rows_ms is that wait, debounce included.
//
// Goal: rows within 1 s of the last keystroke.
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "app/search/SearchRun.h"
#include "bench/Figures.h"
#include "bench/QtBenchmarkMain.h"
#include "bench/SimThread.h"
#include "tests/support/RunTask.h"

#include <benchmark/benchmark.h>

using namespace tolvik;
using tolvik::test::waitUntil;

namespace {

sim::Json named(const char* apiVersion, const char* kind, const std::string& name, const std::string& ns) {
    return {{"apiVersion", apiVersion}, {"kind", kind}, {"metadata", {{"name", name}, {"namespace", ns}}}};
}

void seed(sim::ApiServer& server) {
    for (int i = 0; i < 10'000; ++i) {
        sim::Json pod = named("v1", "Pod", "pod-" + std::to_string(i), "ns-" + std::to_string(i % 40));
        pod["spec"] = {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}};
        server.put(pod);
    }
    for (int i = 0; i < 10'000; ++i) server.put(named("v1", "ConfigMap", "config-" + std::to_string(i), "ns-" + std::to_string(i % 40)));
    for (int i = 0; i < 4'000; ++i) {
        sim::Json svc = named("v1", "Service", "svc-" + std::to_string(i), "ns-" + std::to_string(i % 40));
        svc["spec"] = {{"ports", sim::Json::array({{{"port", 80}}})}};
        server.put(svc);
    }
    for (int i = 0; i < 4'000; ++i) server.put(named("v1", "Secret", "secret-" + std::to_string(i), "ns-" + std::to_string(i % 40)));
    for (int i = 0; i < 2'000; ++i) {
        sim::Json d = named("apps/v1", "Deployment", "deploy-" + std::to_string(i), "ns-" + std::to_string(i % 40));
        d["spec"] = {{"replicas", 1},
                     {"selector", {{"matchLabels", {{"app", "d"}}}}},
                     {"template", {{"metadata", {{"labels", {{"app", "d"}}}}},
                                   {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}}}};
        server.put(d);
    }
}

void BM_KeystrokeToRows(benchmark::State& state) {
    sim::ServerOptions options;
    options.controllers = false;
    bench::SimThread sim(options);
    sim.call(seed);
    AuthResolver auth;
    ClusterSession session(sim.context(), auth, K8sClusterApi::factory());
    SearchRun run([&session](QString q, bool all, CancelToken t) { return session.search(std::move(q), all, std::move(t)); });
    int round = 0;
    double total = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const QString query = QStringLiteral("-%1").arg(100 + round++ % 800);
        bool answered = false;
        auto connection = QObject::connect(&run, &SearchRun::resultsChanged, [&] { answered = true; });
        const auto start = std::chrono::steady_clock::now();
        run.setQuery(query);
        if (!waitUntil([&] { return answered; }, std::chrono::minutes(2))) {
            state.SkipWithError("no answer");
            break;
        }
        total += bench::secondsSince(start);
        rows = run.results().size();
        QObject::disconnect(connection);
    }
    state.counters["rows"] = double(rows);
    bench::record("search palette: keystroke to rows, 10k pods + 20k objects", total * 1000 / double(state.iterations()), "ms",
                  bench::atMost(1000));
}
BENCHMARK(BM_KeystrokeToRows)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
