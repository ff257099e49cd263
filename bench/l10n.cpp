// Cost of interface-text lookups: every row of a list shows a status text looked up by its
// English key, so 10k rows must cost well under a millisecond: goal <= 100 ns a lookup, and
// <= 1 us for a formatted text (toasts, confirmations: a few at a time).
#include "bench/Figures.h"
#include "kube/core/l10n/L10n.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

using tolvik::L10n;

namespace {

constexpr std::string_view statusKeys[] = {"Running", "Pending", "Succeeded", "Failed", "Terminating", "Ready · Cordoned",
                                           "CrashLoopBackOff"};

void lookup(benchmark::State& state, const char* language, bool copy) {
    L10n::setLanguage(language, "");
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::string_view key = statusKeys[i++ % std::size(statusKeys)];
        if (copy) {
            benchmark::DoNotOptimize(L10n::t(key));
        } else {
            benchmark::DoNotOptimize(L10n::view(key));
        }
    }
    bench::record(std::string(copy ? "lookup, copied (" : "lookup (") + language + ")",
                  bench::secondsSince(start) * 1e9 / double(state.iterations()), "ns", bench::atMost(copy ? 200 : 100));
    L10n::setLanguage("en", "");
}

void formatted(benchmark::State& state, const char* language) {
    L10n::setLanguage(language, "");
    int replicas = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(L10n::t("Scaled %@ to %d", "web-frontend", ++replicas));
    bench::record(std::string("formatted text (") + language + ")",
                  bench::secondsSince(start) * 1e9 / double(state.iterations()), "ns", bench::atMost(1000));
    L10n::setLanguage("en", "");
}

} // namespace

BENCHMARK_CAPTURE(lookup, view_en, "en", false);
BENCHMARK_CAPTURE(lookup, view_es, "es", false);
BENCHMARK_CAPTURE(lookup, view_pt, "pt", false);
BENCHMARK_CAPTURE(lookup, copy_es, "es", true);
BENCHMARK_CAPTURE(formatted, es, "es");
BENCHMARK_CAPTURE(formatted, en, "en");

int main(int argc, char** argv) { return bench::run(argc, argv); }
