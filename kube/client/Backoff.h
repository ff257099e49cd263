// Backoff: a doubling delay with a ceiling, as a tiny value; the loop that uses it sleeps.
//
//   Backoff delay(250ms, 5s);
//   co_await clock.sleep(delay.next(), token);   // 250, 500, 1000, 2000, 4000, 5000, 5000 ...
//   delay.reset();                               // after a success: 250 again
#pragma once

#include <algorithm>
#include <chrono>

namespace tolvik {

class Backoff {
public:
    using Duration = std::chrono::milliseconds;

    constexpr Backoff(Duration initial, Duration ceiling) : m_initial(initial), m_ceiling(ceiling), m_current(initial) {}

    // The delay to wait now; the following call gives twice as much, never above the ceiling.
    [[nodiscard]] constexpr Duration next() {
        const Duration now = m_current;
        m_current = std::min(m_current * 2, m_ceiling);
        return now;
    }
    // The delay next() would give, without moving on.
    [[nodiscard]] constexpr Duration current() const { return m_current; }
    // Back to the initial delay.
    constexpr void reset() { m_current = m_initial; }

private:
    Duration m_initial;
    Duration m_ceiling;
    Duration m_current;
};

} // namespace tolvik
