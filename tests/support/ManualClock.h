// ManualClock: a Clock whose time moves only when the test says so.
//
// sleep() suspends until advance() moves the time past its deadline (or the token is
// cancelled), so back-off and poll tests run in microseconds. Every requested duration
// is recorded in sleeps() for assertions on delay sequences.
//
//   ManualClock clock;
//   auto task = loop(clock, token);        // suspends in clock.sleep(250ms)
//   clock.advance(250ms);                  // resumes it
//   EXPECT_EQ(clock.sleeps(), (std::vector<ms>{250ms}));
#pragma once

#include "infra/async/Clock.h"
#include "tests/support/WaitList.h"

#include <vector>

namespace tolvik::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : m_now(std::move(start)) {}

    [[nodiscard]] QDateTime now() const override { return m_now; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token) override;

    // Moves time forward and wakes every sleeper whose deadline has come, in deadline order.
    void advance(std::chrono::milliseconds by);
    void setNow(QDateTime now) { m_now = std::move(now); }

    [[nodiscard]] const std::vector<std::chrono::milliseconds>& sleeps() const { return m_sleeps; }
    [[nodiscard]] std::size_t pendingSleeps() const { return m_sleepers.waiters().size(); }

private:
    QDateTime m_now;
    std::vector<std::chrono::milliseconds> m_sleeps;
    WaitList<QDateTime> m_sleepers; // by deadline
};

} // namespace tolvik::test
