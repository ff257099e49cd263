// PoolJob<T>: work run on QThreadPool::globalInstance() (or another pool), its result
// awaited on the main thread (the result travels back through the application's event loop).
//
//   auto job = PoolJob<ObjectList>::start([body] { return decodeList(view(body)); });
//   ObjectList list = co_await job.result(token); // rethrows what the work threw
//
// usagePool() runs the metrics polls' work, one job at a time on one thread that stays:
// each poll allocates and frees a reading of every pod, and on one thread the allocator
// hands the last reading's memory to the next. Spread over the pool's threads, each of
// their heaps would grow to hold a reading, and every poll would touch fresh pages.
//
// The work must not touch main-thread objects. A job nobody awaits any more finishes
// unseen. The work itself cannot be stopped (keep it short), but the wait for it can: a
// cancelled token ends the wait at once, and the result that comes later is dropped.
#pragma once

#include "infra/async/Cancel.h"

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
        CancelRegistration cancelHook; // the waiter's, while it waits

        void resumeWaiter() {
            if (auto h = std::exchange(waiter, {})) h.resume();
        }
    };

public:
    // The wait lives in the job's shared state, not in the awaiter: the compiler and QCoro
    // copy awaiters, and the result may come after the waiting coroutine has gone.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, CancelToken token)
            : m_state(std::move(state)), m_token(std::move(token)) {}
        bool await_ready() const noexcept { return m_state->done || m_token.isCancelled(); }
        void await_suspend(std::coroutine_handle<> h) {
            m_state->waiter = h;
            std::weak_ptr<State> weak = m_state;
            m_state->cancelHook = m_token.onCancel([weak] {
                if (auto state = weak.lock()) state->resumeWaiter();
            });
        }
        T await_resume() {
            m_state->cancelHook.reset();
            m_token.throwIfCancelled();
            if (m_state->error) std::rethrow_exception(m_state->error);
            return std::move(*m_state->value);
        }

    private:
        std::shared_ptr<State> m_state;
        CancelToken m_token;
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
                                          state->resumeWaiter(); // none once the wait was cancelled
                                      });
        });
        return PoolJob(std::move(state));
    }

    [[nodiscard]] bool isDone() const { return m_state->done; }
    // Awaits the result once; throws CancellationError as soon as `token` is cancelled.
    [[nodiscard]] Awaiter result(CancelToken token = {}) const { return Awaiter(m_state, std::move(token)); }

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
