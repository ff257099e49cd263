// The main of a benchmark that needs Qt's event loop: a QCoreApplication around Google
// Benchmark's runner, then the table of figures and goals (bench/Figures.h).
//
//   int main(int argc, char** argv) { return bench::runWithQt(argc, argv); }
#pragma once

#include "bench/Figures.h"

#include <QCoreApplication>

namespace bench {

inline int runWithQt(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return run(argc, argv);
}

} // namespace bench
