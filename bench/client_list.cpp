// Listing 10k pods from the local API server over HTTPS and decoding them into K8sObjects,
// end to end, beside `kubectl get pods -A -o json > /dev/null` against the same server and
// the same seed (the server runs on a thread of its own; kubectl is the machine's).
//
//   bench_client_list                  # both; compare the two times
//   bench_client_list --benchmark_filter=Client
//
// The pods are bench::podJson(i): about 7-8 KB of compact JSON each.
#include "bench/PodFixtures.h"
#include "bench/QtBenchmarkMain.h"
#include "bench/SimThread.h"
#include "kube/client/K8sClient.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

constexpr std::size_t kPods = 10'000;

bench::SimThread& seededServer() {
    static auto* server = [] {
        tolvik::sim::ServerOptions options;
        options.controllers = false;
        options.recordRequests = false;
        options.systemNamespaces = true;
        auto* s = new bench::SimThread(options);
        s->call([](tolvik::sim::ApiServer& api) {
            for (std::size_t i = 0; i < kPods; ++i) {
                tolvik::sim::Json pod = tolvik::sim::Json::parse(bench::podJson(i));
                pod["apiVersion"] = "v1";
                pod["kind"] = "Pod";
                api.put(pod);
            }
        });
        return s;
    }();
    return *server;
}

void BM_ClientListPods(benchmark::State& state) {
    auto& sim = seededServer();
    auto client = K8sClient::create(sim.context(), AuthResolver());
    std::size_t items = 0;
    for (auto _ : state) {
        const auto listed = tolvik::test::runTask(client->list(ResourceKind::pods), std::chrono::minutes(2));
        items = listed.items.size();
        benchmark::DoNotOptimize(listed.items.data());
    }
    if (items != kPods) state.SkipWithError("the list did not hold every pod");
    state.counters["pods"] = double(items);
}

void BM_RawFetchPods(benchmark::State& state) {
    auto& sim = seededServer();
    auto client = K8sClient::create(sim.context(), AuthResolver());
    for (auto _ : state) {
        auto factory = [client]() { return client->makeRequest(QStringLiteral("/api/v1/pods")); };
        const auto answer = tolvik::test::runTask(client->send(factory), std::chrono::minutes(2));
        state.counters["MB"] = answer.body.size() / 1e6;
    }
}

// kubectl as the user runs it, with a kubeconfig for the same server, a fresh discovery
// cache per run and the output thrown away.
void BM_KubectlGetPodsJson(benchmark::State& state) {
    auto& sim = seededServer();
    QTemporaryDir dir;
    QFile ca(dir.filePath("ca.pem"));
    ca.open(QIODevice::WriteOnly);
    ca.write(QByteArray::fromStdString(sim.caPem()));
    ca.close();
    QFile config(dir.filePath("config"));
    config.open(QIODevice::WriteOnly);
    config.write(QByteArray("apiVersion: v1\nkind: Config\nclusters:\n- name: sim\n  cluster:\n    server: ") +
                 QByteArray::fromStdString(sim.urlText()) + "\n    certificate-authority: " + ca.fileName().toUtf8() +
                 "\nusers:\n- name: u\n  user:\n    token: test-token\ncontexts:\n- name: sim\n  context:\n"
                 "    cluster: sim\n    user: u\ncurrent-context: sim\n");
    config.close();
    int run = 0;
    for (auto _ : state) {
        QProcess kubectl;
        kubectl.setStandardOutputFile(QProcess::nullDevice());
        kubectl.start(QStringLiteral("kubectl"),
                      {QStringLiteral("--kubeconfig"), config.fileName(), QStringLiteral("--cache-dir"),
                       dir.filePath(QStringLiteral("cache-%1").arg(run++)), QStringLiteral("get"), QStringLiteral("pods"),
                       QStringLiteral("-A"), QStringLiteral("-o"), QStringLiteral("json")});
        kubectl.waitForFinished(-1);
        if (kubectl.exitCode() != 0) {
            state.SkipWithError(("kubectl failed: " + kubectl.readAllStandardError().toStdString()).c_str());
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_ClientListPods)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RawFetchPods)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_KubectlGetPodsJson)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
