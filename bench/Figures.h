// Figures and their goals: a benchmark program records each figure it measured beside the
// goal it is held to, and prints them all in one table after Google Benchmark's own, with
// the machine's load (other work on a shared machine moves every figure).
//
//   bench::record("re-sort 10k pods by name", ms, "ms", bench::atMost(20));
//   bench::record("raw fetch of the same answer", ms, "ms");          // context, no goal
//   int main(int argc, char** argv) { return bench::run(argc, argv); }  // runs, then prints
//
// A figure recorded again under the same name replaces the earlier one (Google Benchmark
// calls a benchmark several times while it settles its iteration count).
//
// A benchmark that stops with an error never leaves its goals silently out of the table:
// the run's error prints as a missed row of its own (bench::run, or bench::runSpecified
// where a main runs Google Benchmark itself), and a figure announced with bench::expect
// that was never recorded prints as missed, with no value.
//
//   bench::expect("watch events applied per second", "1/s", bench::atLeast(20'000));
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct Goal {
    double limit = 0;
    bool higherIsBetter = false;
};

[[nodiscard]] inline Goal atMost(double limit) { return {limit, false}; }
[[nodiscard]] inline Goal atLeast(double limit) { return {limit, true}; }

struct Figure {
    double value = 0;
    std::string unit;
    std::optional<Goal> goal;  // none: a figure for comparison only
    std::optional<double> best;  // the best of several runs, beside the median `value`
                                 // (a shared machine: the best shows the cost without others' load)
    bool measured = true;        // false: announced or failed, no value (a goal beside it is missed)
    std::string error;           // why there is no value, when a run stopped with an error
};

namespace detail {
struct FigureTable {
    std::mutex lock;
    std::vector<std::string> order;  // first recording order
    std::map<std::string, Figure> figures;
};
inline FigureTable& figureTable() {
    static FigureTable table;
    return table;
}
// Where the table of figures goes: standard output beside the console's rows; standard error
// when the rows are JSON or CSV, so that standard output stays one document of that format.
inline std::FILE*& figuresOutput() {
    static std::FILE* output = stdout;
    return output;
}
} // namespace detail

inline void record(const std::string& name, double value, const std::string& unit, std::optional<Goal> goal = std::nullopt,
                   std::optional<double> best = std::nullopt) {
    auto& table = detail::figureTable();
    std::lock_guard guard(table.lock);
    if (!table.figures.count(name)) table.order.push_back(name);
    table.figures[name] = Figure{value, unit, goal, best};
}

// A figure the benchmark means to record: until it does, the table shows it as not
// measured, its goal missed. An expectation never replaces a figure already recorded.
inline void expect(const std::string& name, const std::string& unit, std::optional<Goal> goal = std::nullopt) {
    auto& table = detail::figureTable();
    std::lock_guard guard(table.lock);
    if (table.figures.count(name)) return;
    table.order.push_back(name);
    table.figures[name] = Figure{0, unit, goal, std::nullopt, false, {}};
}

// A run that stopped with `error`: a row of its own, under the run's name, that misses.
inline void recordFailure(const std::string& run, const std::string& error) {
    auto& table = detail::figureTable();
    std::lock_guard guard(table.lock);
    if (!table.figures.count(run)) table.order.push_back(run);
    table.figures[run] = Figure{0, {}, std::nullopt, std::nullopt, false, error};
}

// The figure measured under `name`, if any.
[[nodiscard]] inline std::optional<Figure> figure(const std::string& name) {
    auto& table = detail::figureTable();
    std::lock_guard guard(table.lock);
    const auto it = table.figures.find(name);
    if (it == table.figures.end() || !it->second.measured) return std::nullopt;
    return it->second;
}

inline void printFigures() {
    auto& table = detail::figureTable();
    std::lock_guard guard(table.lock);
    if (table.order.empty()) return;
    std::FILE* out = detail::figuresOutput();
    std::size_t width = 6;
    for (const auto& name : table.order) width = std::max(width, name.size());
    bool anyBest = false;
    for (const auto& name : table.order) anyBest = anyBest || table.figures.at(name).best.has_value();
    std::fprintf(out, "\n%-*s %12s %s%-7s %-16s %s\n", int(width), "figure", anyBest ? "median" : "value", anyBest ? "        best " : "", "",
                "goal", "");
    for (const auto& name : table.order) {
        const Figure& f = table.figures.at(name);
        char goal[64] = "-";
        std::string verdict;
        if (f.goal) {
            std::snprintf(goal, sizeof goal, "%s %g %s", f.goal->higherIsBetter ? ">=" : "<=", f.goal->limit, f.unit.c_str());
            const bool met = f.measured && (f.goal->higherIsBetter ? f.value >= f.goal->limit : f.value <= f.goal->limit);
            verdict = met ? "met" : "MISSED";
        }
        if (!f.measured) verdict = "MISSED: " + (f.error.empty() ? std::string("not measured") : f.error);
        char value[32];
        if (f.measured) std::snprintf(value, sizeof value, "%12.3f", f.value);
        else std::snprintf(value, sizeof value, "%12s", "-");
        char best[32] = "";
        if (anyBest) {
            if (f.best) std::snprintf(best, sizeof best, "%12.3f ", *f.best);
            else std::snprintf(best, sizeof best, "%12s ", "-");
        }
        std::fprintf(out, "%-*s %s %s%-7s %-16s %s\n", int(width), name.c_str(), value, best, f.unit.c_str(), goal, verdict.c_str());
    }
    if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0;
        if (std::fscanf(load, "%lf %lf", &one, &five) == 2) {
            std::fprintf(out, "load average at the end: %.1f (1 min), %.1f (5 min), on %u processors\n", one, five,
                        std::thread::hardware_concurrency());
        }
        std::fclose(load);
    }
    std::fflush(out);
}

// Seconds of wall time since `start`.
[[nodiscard]] inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reporter the command line chooses (--benchmark_format, --benchmark_color: colour
// only on a terminal unless asked), as Google Benchmark's own runner makes it, with every
// run that stopped with an error also recorded in the table of figures, as missed.
class FailureRecorder : public benchmark::BenchmarkReporter {
public:
    // `shown` is the library's own default reporter, which it keeps for the process.
    explicit FailureRecorder(benchmark::BenchmarkReporter* shown) : m_shown(shown) {}

    bool ReportContext(const Context& context) override { return m_shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) recordFailure(run.benchmark_name(), run.error_message);
        }
        m_shown->ReportRuns(runs);
    }
    void Finalize() override { m_shown->Finalize(); }

private:
    benchmark::BenchmarkReporter* m_shown;
};

// The benchmarks the command line selects, shown in the format it selects, through
// FailureRecorder.
inline void runSpecified() {
    benchmark::BenchmarkReporter* shown = benchmark::CreateDefaultDisplayReporter();
    detail::figuresOutput() = dynamic_cast<benchmark::ConsoleReporter*>(shown) ? stdout : stderr;
    FailureRecorder reporter(shown);
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Google Benchmark's runner, then the table of figures.
inline int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    runSpecified();
    benchmark::Shutdown();
    printFigures();
    return 0;
}

} // namespace bench
