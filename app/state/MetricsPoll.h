// MetricsPoll: fetch usage now and then every 15 seconds, until cancelled or until the
// first failure, which is reported once and ends the poll for good.
//
// An answer that arrives after cancellation is dropped. Time comes from the given Clock,
// so tests drive the interval by hand.
//
//   slot.start([=](CancelToken t) { return runMetricsPoll<UsageMap>(fetch, publish, failed, clock, t); });
#pragma once

#include "infra/async/Cancel.h"
#include "infra/async/Clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tolvik {

inline constexpr std::chrono::milliseconds metricsPollInterval{15'000};

template <class Usage>
QCoro::Task<void> runMetricsPoll(std::function<QCoro::Task<Usage>(CancelToken)> fetch,
                                 std::function<void(Usage&&)> publish, std::function<void()> failed,
                                 std::shared_ptr<Clock> clock, CancelToken token) {
    for (;;) {
        if (token.isCancelled()) co_return;
        std::optional<Usage> usage;
        std::exception_ptr error;
        try {
            usage.emplace(co_await fetch(token));
        } catch (...) {
            error = std::current_exception();
        }
        if (token.isCancelled() || isCancellation(error)) co_return;
        if (error) {
            failed();
            co_return;
        }
        publish(std::move(*usage));
        co_await clock->sleep(metricsPollInterval, token);
    }
}

} // namespace tolvik
