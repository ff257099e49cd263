#include "tests/support/ManualClock.h"

#include <algorithm>

namespace tolvik::test {


QCoro::Task<void> ManualClock::sleep(std::chrono::milliseconds duration, CancelToken token) {
    token.throwIfCancelled();
    m_sleeps.push_back(duration);
    const int id = m_nextId++;
    const QDateTime deadline = m_now.addMSecs(duration.count());

    // QCoro moves awaiters, so the wait's state is shared rather than held in place.
    struct Wait {
        ManualClock* clock;
        QDateTime deadline;
        int id;
        CancelToken token;
        CancelRegistration registration;
    };
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Wait> w) : m_wait(std::move(w)) {}
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            ManualClock* c = m_wait->clock;
            const int myId = m_wait->id;
            c->m_sleepers.push_back({m_wait->deadline, h, myId});
            m_wait->registration = m_wait->token.onCancel([c, myId] {
                auto it = std::find_if(c->m_sleepers.begin(), c->m_sleepers.end(),
                                       [myId](const Sleeper& s) { return s.id == myId; });
                if (it == c->m_sleepers.end()) return;
                auto h = it->handle;
                c->m_sleepers.erase(it);
                h.resume();
            });
        }
        void await_resume() {
            m_wait->registration.reset();
            m_wait->token.throwIfCancelled();
        }

    private:
        std::shared_ptr<Wait> m_wait;
    };
    auto wait = std::make_shared<Wait>(Wait{this, deadline, id, token, {}});
    co_await Awaiter(wait);
}

void ManualClock::advance(std::chrono::milliseconds by) {
    m_now = m_now.addMSecs(by.count());
    for (;;) {
        auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(),
                                    [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
        if (due == m_sleepers.end() || due->deadline > m_now) return;
        auto h = due->handle;
        m_sleepers.erase(due);
        h.resume();
    }
}

} // namespace tolvik::test
