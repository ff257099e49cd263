/*
 * Runs each task detached, tied to its slot only by a shared flag and cancel state, so it may
 * outlive the slot.
 */
#include "infra/async/TaskSlot.h"

#include <QtGlobal>

namespace tolvik {

void TaskSlot::start(Body body) {
    cancel();
    m_source = std::make_unique<CancelSource>();
    // A fresh flag per run: a cancelled task that ends late clears its own, not its successor's.
    m_running = std::make_shared<bool>(true);
    (void)run(std::move(body), m_source->token(), m_running);
}

void TaskSlot::cancel() {
    if (m_running) *m_running = false;
    if (m_source) m_source->cancel();
}

QCoro::Task<void> TaskSlot::run(Body body, CancelToken token, std::shared_ptr<bool> running) {
    try {
        co_await body(token);
    } catch (const CancellationError&) {
    } catch (const std::exception&) {
        qWarning("tolvik: a background task ended with an unhandled error");
    }
    *running = false;
}

} // namespace tolvik
