// runTask: drives a QCoro task to completion on the event loop, with a deadline.
//
//   int n = runTask(countItems(token));            // returns the value or rethrows
//   EXPECT_THROW(runTask(failing()), ClientError);
//
// Past the deadline the test fails with TaskTimeout (the task is cancelled through the
// optional source, if one is given, and left detached). The deadline only stops a hung
// test: no test decides by it.
//
// TOLVIK_TEST_HANG_FACTOR (a whole number, set by the sanitizer run) stretches every deadline
// for builds that run several times slower.
//
// settle() runs what is already set in motion; it is the step before checking that
// something did NOT happen, once the test has waited for the event that would have caused it.
#pragma once

#include "infra/async/Cancel.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvik::test {

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task did not finish before the deadline") {}
};

namespace runner {
inline std::chrono::milliseconds hangLimit(std::chrono::milliseconds deadline) {
    const int factor = qEnvironmentVariableIntValue("TOLVIK_TEST_HANG_FACTOR");
    return factor > 1 ? deadline * factor : deadline;
}

template <typename T>
struct TaskRun {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
};
template <>
struct TaskRun<void> {
    bool done = false;
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskRun<T>> run) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            run->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        run->error = std::current_exception();
    }
    run->done = true;
    if (run->loop) run->loop->quit();
}
} // namespace runner

// The hang limit of a task that starts the user's own login shell: it runs the user's
// profile first, which can take seconds, and many times longer on a loaded machine.
inline constexpr std::chrono::seconds kLoginShellHangLimit{90};

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20),
          CancelSource* cancelOnTimeout = nullptr) {
    auto run = std::make_shared<runner::TaskRun<T>>();
    (void)runner::driveTask<T>(std::move(task), run);
    if (!run->done) {
        QEventLoop loop;
        run->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(runner::hangLimit(deadline));
        loop.exec();
        run->loop = nullptr;
        if (!run->done) {
            if (cancelOnTimeout) cancelOnTimeout->cancel();
            throw TaskTimeout();
        }
    }
    if (run->error) std::rethrow_exception(run->error);
    if constexpr (!std::is_void_v<T>) return std::move(*run->value);
}

// Runs the event loop until `condition` holds or the deadline passes; returns whether it held.
template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    QEventLoop loop;
    QTimer poll;
    poll.start(1);
    bool checking = false; // a condition that runs the event loop itself must not be re-entered
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (checking) return;
        checking = true;
        const bool met = condition();
        checking = false;
        if (met) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(runner::hangLimit(deadline));
    if (!condition()) loop.exec();
    poll.stop();
    return condition();
}

// Runs the event loop until nothing is left to do at once: every posted event, expired timer,
// ready socket and deferred deletion has been handled, and whatever those set in motion too.
// Work that waits on something still to come (a timer not yet due, a reply not yet sent)
// is not waited for: wait for its event first (a gate, the task's end, the ManualClock).
// False when the loop never became idle (something keeps posting work).
inline bool settle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 100'000; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Without WaitForMoreEvents this never blocks and tells whether it handled anything.
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return true;
    }
    return false;
}

} // namespace tolvik::test
