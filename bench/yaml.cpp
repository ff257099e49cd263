// Loading large YAML documents whose shape once cost time or memory far beyond their size:
// a mapping with 100k keys of one type (duplicate keys are looked for by hash, whatever the
// type), and 1 MB of anchors nested in anchors (an anchor copies nothing). Each load must
// stay well under a second; the figures are printed beside that goal after the runs. Five
// loads each, the best counting: the first pays for touching fresh memory, which on this
// VM costs more than the load itself.
//
//   build/release/bench/bench_yaml
#include "kube/core/yaml/Yaml.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

using tolvik::yaml::loadOne;

constexpr double kGoalMs = 1000;

// Best CPU milliseconds per load, by document: the process's CPU time (the load runs on
// this one thread), which other work on this shared machine moves less than wall time.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> all;
    return all;
}

// 100k keys "<key>: v", one a line (about 789 KB for integers).
std::string manyKeys(const char* kind) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) {
        const std::string n = std::to_string(i);
        if (std::string_view(kind) == "int") {
            text += n;
        } else if (std::string_view(kind) == "float") {
            text += n + ".5";
        } else if (std::string_view(kind) == "timestamp") {
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "2024-01-01 %02d:%02d:%02d.%d", i / 3600 % 24, i / 60 % 60, i % 60, i / 86400);
            text += stamp;
        } else if (std::string_view(kind) == "sequence") {
            text += "[" + n + "]";
        } else {
            text += "key-" + n;
        }
        text += ": v\n";
    }
    return text;
}

// 999 anchored lists, each inside the one before and each holding 130 scalars: about 1 MB.
std::string nestedAnchors() {
    std::string level;
    for (int i = 0; i < 130; ++i) level += "item" + std::to_string(i) + ", ";
    std::string text = "a: ";
    for (int i = 0; i < 999; ++i) text += "&a" + std::to_string(i) + " [" + level;
    return text + "end" + std::string(999, ']') + "\n";
}

void load(benchmark::State& state, const std::string& name, const std::string& text) {
    double best = 1e300;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        auto doc = loadOne(text);
        best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    char label[160];
    std::snprintf(label, sizeof label, "%s (%.0f KB)", name.c_str(), text.size() / 1000.0);
    figures()[label] = best;
}

void mapping(benchmark::State& state, const char* kind) {
    static std::map<std::string, std::string> texts;
    std::string& text = texts[kind];
    if (text.empty()) text = manyKeys(kind);
    load(state, std::string("100k ") + kind + " keys", text);
}

void anchors(benchmark::State& state) {
    static const std::string text = nestedAnchors();
    load(state, "anchors nested 999 deep", text);
}

}  // namespace

BENCHMARK_CAPTURE(mapping, int, "int")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(mapping, float, "float")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(mapping, timestamp, "timestamp")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(mapping, sequence, "sequence")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(mapping, string, "string")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(anchors)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-44s %12s %12s %s\n", "load (best run)", "CPU ms", "goal", "");
    for (const auto& [name, ms] : figures()) {
        std::printf("%-44s %12.1f %9s%.0f %s\n", name.c_str(), ms, "< ", kGoalMs, ms < kGoalMs ? "met" : "MISSED");
    }
    if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        if (std::fscanf(load, "%lf", &one) == 1) std::printf("load average at the end: %.1f (1 min)\n", one);
        std::fclose(load);
    }
    return 0;
}
