// PoolOnce<T>: a value made once, on the thread pool, that coroutines on the main thread
// await without blocking it. However many await it at once, they share the one making.
//
// Whichever comes first makes the value: the pool job that the first load() starts, or a
// get() that needs it at once (it then makes it on its own thread, or waits for the pool
// job already making it). The maker runs exactly once and must be safe on any thread.
// load() and its awaiting belong to the main thread; get() and isMade() to any thread.
//
//   static PoolOnce<QSslConfiguration> defaults([] { return QSslConfiguration::defaultConfiguration(); });
//   co_await defaults.load();                 // made on the pool; the main thread runs on
//   QSslConfiguration c = defaults.get();     // made by now: no wait
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tolvik {

template <typename T>
class PoolOnce {
    struct State {
        std::function<T()> make;
        std::once_flag once;
        std::optional<T> value;
        std::atomic<bool> made{false};
        // Main thread only.
        bool started = false;
        std::vector<std::coroutine_handle<>> waiters;

        const T& get() {
            std::call_once(once, [this] {
                value.emplace(make());
                made.store(true, std::memory_order_release);
            });
            return *value;
        }
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return m_state->made.load(std::memory_order_acquire); }
        void await_suspend(std::coroutine_handle<> h) {
            m_state->waiters.push_back(h);
            if (std::exchange(m_state->started, true)) return;
            QThreadPool::globalInstance()->start([state = m_state] {
                (void)state->get();
                QMetaObject::invokeMethod(QCoreApplication::instance(), [state] {
                    for (std::coroutine_handle<> waiter : std::exchange(state->waiters, {})) waiter.resume();
                });
            });
        }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<State> m_state;
    };

    explicit PoolOnce(std::function<T()> make) : m_state(std::make_shared<State>()) { m_state->make = std::move(make); }
    PoolOnce(const PoolOnce&) = delete; // one value, one making
    PoolOnce& operator=(const PoolOnce&) = delete;

    // The value; made on the calling thread when nothing has started making it.
    [[nodiscard]] const T& get() { return m_state->get(); }
    [[nodiscard]] bool isMade() const { return m_state->made.load(std::memory_order_acquire); }
    // Resumes the caller once the value is made; the first load() starts the pool job.
    [[nodiscard]] Awaiter load() { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace tolvik
