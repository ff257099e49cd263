/*
 * Cancellable waits built on untilSignal(). Each coroutine first throws if the token is already
 * cancelled, then hands over a callback that stops the timer, reply or process on cancellation.
 * The reply and process versions return early when there is nothing left to wait for.
 */
#include "infra/async/Await.h"

#include "infra/ChildProcesses.h"
#include "infra/async/ReplyAbort.h"

#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <functional>

namespace tolvik {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token) {
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    // g++ 12 destroys a lambda temporary inside a co_await expression twice: name it first.
    std::function<void()> stop = [&timer] { timer.stop(); };
    // The callback's reference to the local timer stays valid because the await drops its cancel
    // hook before this coroutine goes on.
    co_await untilSignal(&timer, &QTimer::timeout, token, stop);
}

QCoro::Task<void> awaitFinished(QNetworkReply* reply, CancelToken token) {
    token.throwIfCancelled();
    // A finished reply will not emit the signal again, so waiting for it would hang.
    if (reply->isFinished()) co_return;
    watchConnection(reply);
    QPointer<QNetworkReply> guard(reply);
    std::function<void()> abort = [guard] {
        if (guard) abortWhenSafe(guard);
    };
    co_await untilSignal(reply, &QNetworkReply::finished, token, abort);
}

QCoro::Task<void> awaitFinished(QProcess* process, CancelToken token) {
    token.throwIfCancelled();
    if (process->state() == QProcess::NotRunning) co_return;
    QPointer<QProcess> guard(process);
    std::function<void()> kill = [guard] {
        if (guard) killWithItsGroup(guard);
    };
    co_await untilSignal(process, &QProcess::finished, token, kill);
}

} // namespace tolvik
