// Cancellable awaiting of Qt signals, timers, network replies and processes.
//
// Each operation registers a hook on the caller's CancelToken that aborts what is being
// awaited (the reply, the process, the timer) and resumes the coroutine at once, which
// then throws tolvik::CancellationError. The hook is removed when the await ends.
//
//   co_await tolvik::sleepFor(250ms, token);             // wakes early on cancel
//   co_await tolvik::awaitFinished(reply, token);        // aborts the reply on cancel
//   co_await tolvik::untilSignal(socket, &QWebSocket::connected, token);
#pragma once

#include "infra/async/Cancel.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>

class QNetworkReply;
class QProcess;

namespace tolvik {

namespace detail {
// Shared between the awaiter and the callbacks so that nothing touches the awaiter
// after the coroutine has been resumed (it may be gone by then).
struct SignalWait {
    std::coroutine_handle<> handle;
    bool fired = false;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;

    void fire() {
        if (fired) return;
        fired = true;
        QObject::disconnect(signal);
        QObject::disconnect(destroyed);
        auto h = handle;
        handle = {};
        if (h) h.resume();
    }
};
} // namespace detail

// Awaits one emission of `signal` from `sender`, or its destruction, or cancellation.
// `onCancel` runs first on cancellation (abort the operation behind the signal).
// Throws CancellationError when the token was cancelled.
// The awaiter's state is shared, so copies made by the compiler or by QCoro's
// await_transform all refer to the same wait.
template <typename Sender, typename... Args>
class SignalAwaiter {
    struct Impl {
        QPointer<Sender> sender;
        void (Sender::*signal)(Args...);
        CancelToken token;
        std::function<void()> onCancel;
        std::shared_ptr<detail::SignalWait> wait;
        CancelRegistration registration;
    };

public:
    SignalAwaiter(Sender* sender, void (Sender::*signal)(Args...), CancelToken token,
                  std::function<void()> onCancel = {})
        : m_impl(std::make_shared<Impl>()) {
        m_impl->sender = sender;
        m_impl->signal = signal;
        m_impl->token = std::move(token);
        m_impl->onCancel = std::move(onCancel);
    }

    bool await_ready() const { return m_impl->token.isCancelled() || !m_impl->sender; }

    void await_suspend(std::coroutine_handle<> h) {
        auto wait = std::make_shared<detail::SignalWait>();
        wait->handle = h;
        Sender* sender = m_impl->sender.data();
        wait->signal = QObject::connect(sender, m_impl->signal, sender, [wait]() { wait->fire(); });
        wait->destroyed = QObject::connect(sender, &QObject::destroyed, [wait] { wait->fire(); });
        m_impl->wait = wait;
        std::weak_ptr<Impl> weak = m_impl;
        m_impl->registration = m_impl->token.onCancel([wait, weak] {
            if (!wait->fired) {
                if (auto impl = weak.lock(); impl && impl->onCancel) {
                    auto abort = impl->onCancel; // the call may end the awaiting coroutine
                    abort();
                }
            }
            wait->fire();
        });
    }

    void await_resume() {
        m_impl->registration.reset();
        m_impl->token.throwIfCancelled();
    }

private:
    std::shared_ptr<Impl> m_impl;
};

template <typename Sender, typename... Args>
[[nodiscard]] SignalAwaiter<Sender, Args...> untilSignal(Sender* sender, void (Sender::*signal)(Args...),
                                                         CancelToken token, std::function<void()> onCancel = {}) {
    return SignalAwaiter<Sender, Args...>(sender, signal, std::move(token), std::move(onCancel));
}

// Sleeps on a QTimer; cancellation wakes it at once and throws CancellationError.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token);

// Awaits the reply's end. Cancellation throws CancellationError at once and aborts the
// reply through abortWhenSafe (ReplyAbort.h): a reply whose connection is still being set
// up ends later, so delete it with deleteWhenSafe, never directly. A reply made well before
// the await should have its connection watched from the start (watchConnection).
QCoro::Task<void> awaitFinished(QNetworkReply* reply, CancelToken token);

// Awaits the end of a started process with no time limit. Cancellation kills the process.
// (A process that failed to start emits no finished signal: await its start first.)
QCoro::Task<void> awaitFinished(QProcess* process, CancelToken token);

} // namespace tolvik
