// Cost of interface-text lookups: a list sort looks a status text up on every comparison.
#include "kube/core/l10n/L10n.h"

#include <benchmark/benchmark.h>

#include <string_view>

using tolvik::L10n;

namespace {

constexpr std::string_view statusKeys[] = {"Running", "Pending", "Succeeded", "Failed", "Terminating", "Ready · Cordoned",
                                           "CrashLoopBackOff"};

void lookup(benchmark::State& state, const char* language, bool copy) {
    L10n::setLanguage(language, "");
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view key = statusKeys[i++ % std::size(statusKeys)];
        if (copy) {
            benchmark::DoNotOptimize(L10n::t(key));
        } else {
            benchmark::DoNotOptimize(L10n::view(key));
        }
    }
    L10n::setLanguage("en", "");
}

void formatted(benchmark::State& state, const char* language) {
    L10n::setLanguage(language, "");
    int replicas = 0;
    for (auto _ : state) benchmark::DoNotOptimize(L10n::t("Scaled %@ to %d", "web-frontend", ++replicas));
    L10n::setLanguage("en", "");
}

} // namespace

BENCHMARK_CAPTURE(lookup, view_en, "en", false);
BENCHMARK_CAPTURE(lookup, view_es, "es", false);
BENCHMARK_CAPTURE(lookup, view_pt, "pt", false);
BENCHMARK_CAPTURE(lookup, copy_es, "es", true);
BENCHMARK_CAPTURE(formatted, es, "es");
BENCHMARK_CAPTURE(formatted, en, "en");

BENCHMARK_MAIN();
