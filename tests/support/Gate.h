// Gate: holds the coroutines that wait on it until the test opens it.
//
// A fake awaits a gate where the real thing would take its time (a server answering, a
// probe finishing), so the test, not the speed of the machine, decides when that time is
// over. Opening resumes every waiter before open() returns, in the order they came;
// while open, wait() returns at once; close() makes later waiters wait again.
//
//   auto answer = std::make_shared<Gate>();
//   co_await answer->wait(token);       // in the fake: suspends until opened or cancelled
//   answer->open();                     // in the test
#pragma once

#include "tests/support/WaitList.h"

#include <variant>

namespace tolvik::test {

class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete; // waiters point at the gate
    Gate& operator=(const Gate&) = delete;

    // Returns once the gate is open; throws CancellationError when `token` is cancelled first.
    QCoro::Task<void> wait(CancelToken token = {});
    void open();
    void close() { m_open = false; }

    [[nodiscard]] bool isOpen() const { return m_open; }
    // Coroutines suspended in wait() right now.
    [[nodiscard]] std::size_t waiting() const { return m_waiters.waiters().size(); }

private:
    bool m_open = false;
    WaitList<std::monostate> m_waiters;
};

} // namespace tolvik::test
