// The calling thread's own CPU time, for benchmarks that report what the main thread spent.
#pragma once

#include <ctime>

namespace bench {

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace bench
