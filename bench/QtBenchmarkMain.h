// The main of a benchmark that needs Qt's event loop: a QCoreApplication (or, for widgets,
// a QApplication) around Google Benchmark's runner.
//
//   int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace bench {

// `App` is QApplication for benchmarks that show widgets.
template <class App = QCoreApplication>
int runWithQt(int argc, char** argv) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
