// TaskSlot: the field that owns one long-running task.
//
// start() cancels whatever the slot held and starts the new task with a fresh token;
// cancel() and the destructor cancel it. A cancelled task ends with CancellationError,
// which the slot swallows; any other escaping error is logged without its text being
// shown (tasks report their own failures to their owner before ending).
//
//   TaskSlot m_watch;   // in ClusterSession
//   m_watch.start([this](CancelToken t) { return watchLoop(t); });
//   m_watch.cancel();   // stop(): the awaited reply is aborted, nothing runs after
#pragma once

#include "infra/async/Cancel.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tolvik {

class TaskSlot {
public:
    using Body = std::function<QCoro::Task<void>(CancelToken)>;

    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { cancel(); }

    void start(Body body);
    void cancel();

    // True from start() until the task ends or is cancelled.
    [[nodiscard]] bool isRunning() const { return m_running && *m_running; }
    [[nodiscard]] CancelToken token() const { return m_source ? m_source->token() : CancelToken(); }

private:
    static QCoro::Task<void> run(Body body, CancelToken token, std::shared_ptr<bool> running);

    std::unique_ptr<CancelSource> m_source;
    std::shared_ptr<bool> m_running;
};

} // namespace tolvik
