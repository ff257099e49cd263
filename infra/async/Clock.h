// Clock: the injectable source of "now" and of sleeping.
//
// Back-offs, polls, retries and token expiry take a Clock so tests can drive time by hand
// (tests/support/ManualClock.h) instead of waiting. The default is SystemClock.
//
//   co_await clock.sleep(250ms, token);     // cancellable
//   if (clock.now() >= expiry) renew();
#pragma once

#include "infra/async/Cancel.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tolvik {

class Clock {
public:
    virtual ~Clock() = default;
    // Current time, UTC.
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Sleeps for `duration`; throws CancellationError when `token` is cancelled.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token) = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken token) override;
};

} // namespace tolvik
