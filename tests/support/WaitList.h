// WaitList: coroutines suspended until their owner wakes them or their token is cancelled.
//
// The waiting part of the test stand-ins that decide when time has passed (ManualClock,
// Gate). Each waiter carries a tag for its owner (a deadline, nothing). Waking resumes the
// waiter before wake() returns; a cancelled waiter leaves the list and resumes with
// CancellationError.
//
//   WaitList<QDateTime> sleepers;
//   co_await sleepers.wait(deadline, token);    // in the stand-in's awaitable
//   sleepers.wake(0);                           // in the test's step
#pragma once

#include "infra/async/Cancel.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace tolvik::test {

template <typename Tag>
class WaitList {
public:
    struct Waiter {
        Tag tag;
        std::coroutine_handle<> handle;
        int id;
    };

    WaitList() = default;
    WaitList(const WaitList&) = delete; // waiters point at the list
    WaitList& operator=(const WaitList&) = delete;

    // Returns once woken; throws CancellationError when `token` is cancelled first.
    QCoro::Task<void> wait(Tag tag, CancelToken token) {
        token.throwIfCancelled();
        auto wait = std::make_shared<Wait>(Wait{this, std::move(tag), m_nextId++, std::move(token), {}});
        co_await Awaiter(wait);
    }

    // Those waiting now, in the order they came.
    [[nodiscard]] const std::vector<Waiter>& waiters() const { return m_waiters; }

    // Resumes the waiter at that place in waiters().
    void wake(std::size_t index) {
        const std::coroutine_handle<> handle = m_waiters[index].handle;
        m_waiters.erase(m_waiters.begin() + std::ptrdiff_t(index));
        handle.resume();
    }

    // Resumes every waiter there is now, in the order they came; those that wait again
    // while this runs stay waiting.
    void wakeAll() {
        const std::vector<Waiter> waking = std::exchange(m_waiters, {});
        for (const Waiter& w : waking) w.handle.resume();
    }

private:
    // QCoro moves awaiters, so the wait's state is shared rather than held in place.
    struct Wait {
        WaitList* list;
        Tag tag;
        int id;
        CancelToken token;
        CancelRegistration registration;
    };
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Wait> w) : m_wait(std::move(w)) {}
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            WaitList* list = m_wait->list;
            const int id = m_wait->id;
            list->m_waiters.push_back({m_wait->tag, h, id});
            m_wait->registration = m_wait->token.onCancel([list, id] {
                auto it = std::find_if(list->m_waiters.begin(), list->m_waiters.end(),
                                       [id](const Waiter& w) { return w.id == id; });
                if (it != list->m_waiters.end()) list->wake(std::size_t(it - list->m_waiters.begin()));
            });
        }
        void await_resume() {
            m_wait->registration.reset();
            m_wait->token.throwIfCancelled();
        }

    private:
        std::shared_ptr<Wait> m_wait;
    };

    std::vector<Waiter> m_waiters;
    int m_nextId = 0;
};

} // namespace tolvik::test
