// The main of a benchmark that needs Qt's event loop: a QCoreApplication (or, for widgets,
// a QApplication) around Google Benchmark's runner, then the table of figures and goals
// (bench/Figures.h).
//
//   int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
#pragma once

#include "bench/Figures.h"

#include <QCoreApplication>

namespace bench {

// `App` is QApplication for benchmarks that show widgets.
template <class App = QCoreApplication>
int runWithQt(int argc, char** argv) {
    App app(argc, argv);
    return run(argc, argv);
}

} // namespace bench
