// ListWatchLoop: list a collection, then follow its watch stream; list again in place when
// the stream ends because its resume point expired.
//
// The loop knows nothing of its consumer: it hands the listed page, list failures and
// events to the callbacks of a ListWatchPlan. After every resumption it checks its token
// first, so once the token is cancelled nothing reaches the callbacks, not even a list
// answer that arrived late. A failed list (first or relist) is handed over once and ends
// the loop; so does a stream that ends for any reason other than an expired resume point.
// A loop given a page listed already starts from it: it is handed over as the first list
// and watched from, without a list request of its own.
//
//   ListWatchPlan<Page, Event> plan{list, watch, isExpired, listed, listFailed, apply};
//   slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
#pragma once

#include "infra/async/Cancel.h"
#include "infra/async/Stream.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tolvik {

template <class Page, class Event>
struct ListWatchPlan {
    // Lists the collection (items and the resourceVersion to watch from).
    std::function<QCoro::Task<Page>(CancelToken)> list;
    // Opens the watch stream that follows the given page.
    std::function<Stream<Event>(const Page&, CancelToken)> watch;
    // True for the error that ends a stream whose resume point has expired.
    std::function<bool(const std::exception_ptr&)> isExpired;
    // A page arrived; `relist` is false for the first list, true for a list after expiry.
    std::function<void(Page&&, bool relist)> listed;
    // A list failed (never called for a cancellation); the loop then ends.
    std::function<void(const std::exception_ptr&, bool relist)> listFailed;
    // One event of the stream, in arrival order.
    std::function<void(Event&&)> apply;
};

template <class Page, class Event>
QCoro::Task<void> runListWatch(ListWatchPlan<Page, Event> plan, CancelToken token,
                               std::optional<Page> listed = std::nullopt) {
    bool relist = false;
    for (;;) {
        std::optional<Page> page = std::exchange(listed, std::nullopt);
        if (!page) {
            std::exception_ptr listError;
            try {
                page.emplace(co_await plan.list(token));
            } catch (...) {
                listError = std::current_exception();
            }
            if (token.isCancelled() || isCancellation(listError)) co_return;
            if (listError) {
                if (plan.listFailed) plan.listFailed(listError, relist);
                co_return;
            }
        }

        Stream<Event> stream = plan.watch(*page, token);
        plan.listed(std::move(*page), relist);
        page.reset();

        std::exception_ptr streamError;
        try {
            while (auto event = co_await stream.next(token)) {
                if (token.isCancelled()) co_return;
                plan.apply(std::move(*event));
            }
        } catch (...) {
            streamError = std::current_exception();
        }
        if (token.isCancelled() || !streamError || !plan.isExpired(streamError)) co_return;
        relist = true;
    }
}

} // namespace tolvik
