// PoolHold: holds every thread of a thread pool until released (or destroyed), so that
// work handed to the pool waits while the test looks at the main thread's state.
//
//   PoolHold hold(usagePool());   // returns once each of the pool's threads is held
//   ...                           // work started now is queued behind the hold
//   hold.release();
#pragma once

#include <QThreadPool>

#include <future>
#include <latch>
#include <memory>

namespace tolvik::test {

class PoolHold {
public:
    explicit PoolHold(QThreadPool* pool = QThreadPool::globalInstance()) {
        const int threads = pool->maxThreadCount();
        auto started = std::make_shared<std::latch>(threads);
        const std::shared_future<void> released = m_released.get_future().share();
        for (int i = 0; i < threads; ++i) {
            pool->start([started, released] {
                started->count_down();
                released.wait();
            });
        }
        started->wait();
    }
    PoolHold(const PoolHold&) = delete; // one release per hold
    PoolHold& operator=(const PoolHold&) = delete;
    ~PoolHold() { release(); }

    void release() {
        if (!m_done) m_released.set_value();
        m_done = true;
    }

private:
    std::promise<void> m_released;
    bool m_done = false;
};

} // namespace tolvik::test
