/*
 * Runs each object action as a detached coroutine that waits for the session's call and turns its
 * outcome into a toast. The public functions start the call and hand it to start() with a closure
 * that builds the success text; start() puts the toast centre behind a guard and passes everything
 * on to reported(). Callers get nothing back, neither a result nor an exception from the awaited
 * call.
 */
#include "app/actions/ActionTasks.h"

#include "app/state/ClusterSession.h"
#include "base/TolvikError.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"

#include <QPointer>

#include <functional>

namespace tolvik::ActionTasks {

namespace {

// Awaits the session's call and reports it. Everything it uses is a parameter (the
// coroutine frame owns it), never a capture.
QCoro::Task<void> reported(QCoro::Task<void> call, QPointer<ToastCenter> toasts, std::function<QString()> success) {
    // The exception is kept instead of being handled in the catch block, so success and failure
    // both pass the guard check below. That check has to follow the await, because the centre can
    // be destroyed during it.
    std::exception_ptr failure;
    try {
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!toasts) co_return;
    if (!failure) {
        toasts->success(success());
    } else if (!isCancellation(failure)) {
        toasts->error(QString::fromStdString(describe(failure)));
    }
}

void start(QCoro::Task<void> call, ToastCenter& toasts, std::function<QString()> success) {
    // Unstored on purpose: a QCoro task runs on when its handle is dropped.
    (void)reported(std::move(call), QPointer<ToastCenter>(&toasts), std::move(success));
}

} // namespace

void scale(ClusterSession& session, ToastCenter& toasts, const K8sObject& object, std::int64_t replicas) {
    // Copied now, because the success text is built only after the call has ended, when `object`
    // may no longer exist.
    const QString name = QString::fromUtf8(object.name().data(), qsizetype(object.name().size()));
    start(session.scale(object, replicas), toasts, [name, replicas] { return l10n("Scaled %@ to %d", name, replicas); });
}

void deleteObject(ClusterSession& session, ToastCenter& toasts, const K8sObject& object, bool restart) {
    const QString name = QString::fromUtf8(object.name().data(), qsizetype(object.name().size()));
    start(session.deleteObject(object), toasts,
          [name, restart] { return restart ? l10n("Restarted %@", name) : l10n("Deleted %@", name); });
}

void setCordon(ClusterSession& session, ToastCenter& toasts, const K8sObject& node, bool unschedulable) {
    const QString name = QString::fromUtf8(node.name().data(), qsizetype(node.name().size()));
    start(session.setCordon(node, unschedulable), toasts,
          [name, unschedulable] { return unschedulable ? l10n("Cordoned %@", name) : l10n("Uncordoned %@", name); });
}

} // namespace tolvik::ActionTasks
