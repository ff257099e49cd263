#include "tests/support/Gate.h"

namespace tolvik::test {

QCoro::Task<void> Gate::wait(CancelToken token) {
    token.throwIfCancelled();
    if (m_open) co_return;
    const std::monostate untagged; // named: a braced temporary inside co_await is destroyed twice by g++ 12
    co_await m_waiters.wait(untagged, std::move(token));
}

void Gate::open() {
    m_open = true;
    m_waiters.wakeAll();
}

} // namespace tolvik::test
