#include "infra/MemoryRelease.h"

#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvik {

void releaseFreeMemorySoon() {
#if defined(__GLIBC__)
    static std::atomic<bool> queued{false};
    if (queued.exchange(true)) return;
    QThreadPool::globalInstance()->start([] {
        // Cleared first: memory freed while the trim runs asks for another one.
        queued = false;
        malloc_trim(0);
    });
#endif
}

} // namespace tolvik
