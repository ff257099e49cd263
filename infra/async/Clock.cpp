/*
 * Implements the real clock: one shared instance, built on the first system() call, that reads UTC
 * time and hands cancellable sleeping to sleepFor.
 */
#include "infra/async/Clock.h"

#include "infra/async/Await.h"

namespace tolvik {

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration, CancelToken token) {
    co_await sleepFor(duration, std::move(token));
}

} // namespace tolvik
