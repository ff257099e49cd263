/*
 * Suspends each sleeper in a wait list under its deadline, which advance() holds against the moved
 * time to choose whom to wake.
 */
#include "tests/support/ManualClock.h"

#include <algorithm>

namespace tolvik::test {

QCoro::Task<void> ManualClock::sleep(std::chrono::milliseconds duration, CancelToken token) {
    // Comes first, so a sleep cancelled beforehand is not recorded.
    token.throwIfCancelled();
    m_sleeps.push_back(duration);
    const QDateTime deadline = m_now.addMSecs(duration.count());
    co_await m_sleepers.wait(deadline, std::move(token));
}

void ManualClock::advance(std::chrono::milliseconds by) {
    // The whole step is taken before any wake: a loop of 250ms sleeps wakes once in
    // advance(500ms), its next deadline at 750ms.
    m_now = m_now.addMSecs(by.count());
    for (;;) {
        const auto& sleepers = m_sleepers.waiters();
        // The earliest deadline first; among equal ones, the one that began sleeping first.
        const auto due = std::min_element(sleepers.begin(), sleepers.end(),
                                          [](const auto& a, const auto& b) { return a.tag < b.tag; });
        if (due == sleepers.end() || due->tag > m_now) return;
        m_sleepers.wake(std::size_t(due - sleepers.begin()));
    }
}

} // namespace tolvik::test
