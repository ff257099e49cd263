// A benchmark program as small as they come, run by the benchmark output tests: one run that
// passes, one that stops with an error, and a figure with a goal.
#include "bench/Figures.h"

namespace {

void BM_ProbeCounts(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum += 1);
    bench::record("probe figure", 1.5, "ms", bench::atMost(2));
}
BENCHMARK(BM_ProbeCounts)->Iterations(3);

void BM_ProbeFails(benchmark::State& state) {
    for (auto _ : state) state.SkipWithError("the probe stops here");
}
BENCHMARK(BM_ProbeFails)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return bench::run(argc, argv); }
