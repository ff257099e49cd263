// PoolJob<T>: work run on QThreadPool::globalInstance() (or another pool), its result
// awaited on the main thread (the result travels back through the application's event loop).
//
//   auto job = PoolJob<ObjectList>::start([body] { return decodeList(view(body)); });
//   ObjectList list = co_await job.result();     // rethrows what the work threw
//
// usagePool() runs the metrics polls' work, one job at a time on one thread that stays:
// each poll allocates and frees a reading of every pod, and on one thread the allocator
// hands the last reading's memory to the next. Spread over the pool's threads, each of
// their heaps would grow to hold a reading, and every poll would touch fresh pages.
//
// The work must not touch main-thread objects. A job nobody awaits any more finishes
// unseen. Not cancellable: keep the work short.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tolvik {

template <typename T>
class PoolJob {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { m_state->waiter = h; }
        T await_resume() {
            if (m_state->error) std::rethrow_exception(m_state->error);
            return std::move(*m_state->value);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    [[nodiscard]] static PoolJob start(std::function<T()> work, QThreadPool* pool = QThreadPool::globalInstance()) {
        auto state = std::make_shared<State>();
        pool->start([state, work = std::move(work)]() {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                value.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [state, value = std::move(value), error]() mutable {
                                          state->value = std::move(value);
                                          state->error = error;
                                          state->done = true;
                                          if (auto h = std::exchange(state->waiter, {})) h.resume();
                                      });
        });
        return PoolJob(std::move(state));
    }

    [[nodiscard]] bool isDone() const { return m_state->done; }
    // Awaits the result once.
    [[nodiscard]] Awaiter result() const { return Awaiter(m_state); }

private:
    explicit PoolJob(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

inline QThreadPool* usagePool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)configured;
    return &pool;
}

} // namespace tolvik
