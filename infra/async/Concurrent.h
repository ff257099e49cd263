// runConcurrently: start every job, at most `limit` at a time, and deliver the results
// in finishing order as a Stream.
//
// Jobs should not throw: a job that throws (other than by cancellation) ends the stream
// with its error and cancels the other jobs. Destroying the stream, or cancelling
// `parent`, cancels every running job and starts no more.
//
//   std::vector<Job<Status>> pings = ...;
//   auto results = runConcurrently(5, std::move(pings));
//   while (auto r = co_await results.next()) show(*r);
#pragma once

#include "infra/async/Stream.h"

#include <vector>

namespace tolvik {

template <typename T>
using Job = std::function<QCoro::Task<T>(CancelToken)>;

namespace detail {
template <typename T>
struct ConcurrentRun {
    std::vector<Job<T>> jobs;
    std::size_t nextJob = 0;
    std::size_t finished = 0;
    typename Stream<T>::Writer writer;

    explicit ConcurrentRun(typename Stream<T>::Writer w) : writer(std::move(w)) {}

    static QCoro::Task<void> runOne(std::shared_ptr<ConcurrentRun> run, std::size_t index) {
        const CancelToken token = run->writer.token();
        try {
            T result = co_await run->jobs[index](token);
            run->writer.yield(std::move(result));
        } catch (const CancellationError&) {
            // The stream was stopped: end quietly.
        } catch (...) {
            run->writer.fail(std::current_exception());
        }
        ++run->finished;
        if (run->writer.isCancelled()) co_return;
        if (run->nextJob < run->jobs.size()) {
            (void)runOne(run, run->nextJob++);
        } else if (run->finished == run->jobs.size()) {
            run->writer.finish();
        }
    }
};
} // namespace detail

template <typename T>
[[nodiscard]] Stream<T> runConcurrently(std::size_t limit, std::vector<Job<T>> jobs, const CancelToken& parent = {}) {
    auto [stream, writer] = Stream<T>::channel(parent);
    auto run = std::make_shared<detail::ConcurrentRun<T>>(writer);
    run->jobs = std::move(jobs);
    if (run->jobs.empty()) {
        writer.finish();
        return std::move(stream);
    }
    const std::size_t first = std::min(std::max<std::size_t>(limit, 1), run->jobs.size());
    run->nextJob = first;
    for (std::size_t i = 0; i < first; ++i) (void)detail::ConcurrentRun<T>::runOne(run, i);
    return std::move(stream);
}

} // namespace tolvik
