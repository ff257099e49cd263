// The session's live-list mechanics on 10k pods: applying watch events to the sorted list
// and the health tally, and re-sorting by each column. Pods here are small records with
// precomputed keys, so the figures are the bookkeeping's own cost, not the comparison's.
//
// Goals: a re-sort of 10k rows by any column <= 20 ms (one frame and a bit); a watch event
// (modified, added or deleted) applied to the sorted list <= 5 us and to the health tally
// <= 2 us: together about a third of the 20 us per event that 50k events per second leave
// for decoding, bookkeeping and the views.
#include "app/state/HealthTally.h"
#include "app/state/SortedObjectList.h"
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace tolvik;

namespace {

struct Pod {
    std::string uid, ns, name, status;
    long long created = 0;
    int restarts = 0;
    double cpu = 0, memory = 0;
};
using PodPtr = std::shared_ptr<const Pod>;

enum Column { name, status, cpu, memory, restarts, age };

SortedObjectList<Pod>::Less orderBy(Column c, bool ascending) {
    return [c, ascending](const Pod& a, const Pod& b) {
        auto tie = [&] { return a.name != b.name ? a.name < b.name : a.ns < b.ns; };
        auto cmp = [&](const auto& x, const auto& y) {
            if (x == y) return tie();
            return ascending ? x < y : y < x;
        };
        switch (c) {
        case name: return cmp(a.name, b.name);
        case status: return cmp(a.status, b.status);
        case cpu: return cmp(a.cpu, b.cpu);
        case memory: return cmp(a.memory, b.memory);
        case restarts: return cmp(a.restarts, b.restarts);
        case age: return cmp(a.created, b.created);
        }
        return false;
    };
}

PodPtr makePod(int i, std::mt19937& rng) {
    static const char* statuses[] = {"Running 1/1", "Pending", "CrashLoopBackOff", "Completed"};
    Pod p;
    p.uid = "uid-" + std::to_string(i);
    p.ns = "ns-" + std::to_string(i % 20);
    p.name = "pod-" + std::to_string(rng() % 1000000) + "-" + std::to_string(i);
    p.status = statuses[rng() % 4];
    p.created = 1'700'000'000 + long(rng() % 1000000);
    p.restarts = int(rng() % 7);
    p.cpu = double(rng() % 4000) / 1000.0;
    p.memory = double(rng() % 1000000000);
    return std::make_shared<const Pod>(std::move(p));
}

std::vector<PodPtr> pods(int n) {
    std::mt19937 rng(42);
    std::vector<PodPtr> out;
    for (int i = 0; i < n; ++i) out.push_back(makePod(i, rng));
    return out;
}

void BM_ApplyWatchEvents(benchmark::State& state) {
    const auto all = pods(10'000);
    const auto less = orderBy(name, true);
    SortedObjectList<Pod> list([](const Pod& p) { return p.uid; }, nullptr);
    auto sortedPods = all;
    std::stable_sort(sortedPods.begin(), sortedPods.end(), [&](auto& a, auto& b) { return less(*a, *b); });
    list.assign(sortedPods);
    std::mt19937 rng(7);
    int next = 10'000;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One modified, one added and one deleted pod: the mix of a busy cluster.
        auto changed = std::make_shared<Pod>(*all[rng() % all.size()]);
        changed->restarts += 1;
        list.upsert(changed, less);
        auto added = makePod(next++, rng);
        list.upsert(added, less);
        list.remove(added->uid, less);
    }
    state.SetItemsProcessed(state.iterations() * 3);
    bench::record("watch event applied to the sorted list of 10k", bench::secondsSince(start) * 1e6 / double(state.iterations() * 3),
                  "us", bench::atMost(5));
}
BENCHMARK(BM_ApplyWatchEvents);

void BM_Resort(benchmark::State& state) {
    const auto column = Column(state.range(0));
    SortedObjectList<Pod> list([](const Pod& p) { return p.uid; }, nullptr);
    const auto all = pods(10'000);
    bool ascending = true;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.assign(all);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        list.resort(orderBy(column, ascending));
        seconds += bench::secondsSince(start);
        ascending = !ascending;
    }
    static const char* names[] = {"name", "status", "cpu", "memory", "restarts", "age"};
    bench::record(std::string("re-sort 10k rows by ") + names[column], seconds * 1000 / double(state.iterations()), "ms",
                  bench::atMost(20));
}
BENCHMARK(BM_Resort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_HealthTallyEvents(benchmark::State& state) {
    const auto all = pods(10'000);
    HealthTally<Pod> tally({[](const Pod& p) { return p.uid; }, [](const Pod& p) { return p.status == "CrashLoopBackOff"; },
                            [](const Pod& p) { return std::pair{p.ns, p.name}; }});
    tally.assign(all);
    std::mt19937 rng(9);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto changed = std::make_shared<Pod>(*all[rng() % all.size()]);
        changed->status = (rng() % 2) ? "CrashLoopBackOff" : "Running 1/1";
        tally.upsert(changed);
        benchmark::DoNotOptimize(tally.badCount());
    }
    state.SetItemsProcessed(state.iterations());
    bench::record("watch event applied to the health tally of 10k", bench::secondsSince(start) * 1e6 / double(state.iterations()),
                  "us", bench::atMost(2));
}
BENCHMARK(BM_HealthTallyEvents);

} // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
