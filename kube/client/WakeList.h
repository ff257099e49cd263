// WakeList: coroutines waiting for "something changed" on a Qt-driven object.
//
// A waiter suspends with `co_await list.wait()`; `wake()` resumes every waiter from the
// event loop, never from inside the Qt signal that reported the change (a resumed
// coroutine may cancel or drop the object whose signal is still running). Waiters re-check
// their condition after resuming.
//
//   while (!state->ready) co_await state->changes.wait();
//   ... in a signal handler: state->ready = true; state->changes.wake();
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <utility>
#include <vector>

namespace tolvik::detail {

class WakeList {
public:
    struct Awaiter {
        WakeList* list;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { list->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    // The list must outlive the wait: keep it in state shared with the waiting coroutine.
    [[nodiscard]] Awaiter wait() { return Awaiter{this}; }

    void wake() {
        for (auto h : std::exchange(m_waiters, {})) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace tolvik::detail
