/*
 * Runs delete and cordon calls as detached coroutines and reports how each ended in a toast. The
 * public methods build the call and a closure for its success text, and start() passes both to
 * runAction() with the shared counter and a token. Destroying the RowActions cancels that token,
 * so a task resuming later ends with no toast and no signal.
 */
#include "app/objectlist/RowActions.h"

#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"

namespace tolvik {

namespace {

// Holds no pointer to the session or the list: only the awaited call, the texts, the
// guarded toast centre and the guarded owner.
QCoro::Task<void> runAction(QCoro::Task<void> call, std::function<QString()> doneText, QPointer<ToastCenter> toasts, CancelToken token,
                            std::shared_ptr<int> running, QPointer<RowActions> owner) {
    ++*running;
    std::exception_ptr failure;
    try {
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // Lowered before the cancellation check, so success, failure and cancellation all count down;
    // the shared pointer keeps the counter alive after the RowActions is gone.
    --*running;
    if (token.isCancelled() || isCancellation(failure)) co_return;
    if (toasts) {
        if (failure) {
            toasts->error(QString::fromStdString(describe(failure)));
        } else {
            toasts->success(doneText());
        }
    }
    if (owner) emit owner->finished();
}

} // namespace

RowActions::RowActions(ClusterSession& session) : QObject(&session), m_session(session) {
    setObjectName(QStringLiteral("RowActions"));
}

RowActions::~RowActions() { m_cancel.cancel(); }

RowActions& RowActions::of(ClusterSession& session) {
    if (auto* existing = session.findChild<RowActions*>(QStringLiteral("RowActions"), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    // The constructor sets the parent and the name searched for above, so the next call finds this
    // instance.
    return *new RowActions(session);
}

void RowActions::start(QCoro::Task<void> call, std::function<QString()> doneText, QPointer<ToastCenter> toasts) {
    // Detached on purpose: the task is owned through the cancellation source, not a handle.
    (void)runAction(std::move(call), std::move(doneText), std::move(toasts), m_cancel.token(), m_running,
                    QPointer<RowActions>(this));
}

void RowActions::performDelete(const K8sObject& object, bool restart, QPointer<ToastCenter> toasts) {
    // The name is copied because the text is built only after the call ends; `restart` changes
    // this text alone, the request being the same delete.
    std::function<QString()> done = [restart, name = std::string(object.name())] {
        return restart ? l10n("Restarted %@", name) : l10n("Deleted %@", name);
    };
    start(m_session.deleteObject(object), std::move(done), std::move(toasts));
}

void RowActions::toggleCordon(const K8sObject& node, bool isCordoned, QPointer<ToastCenter> toasts) {
    const bool unschedulable = !isCordoned;
    const std::string name(node.name());
    std::function<QString()> done = [unschedulable, name] {
        return unschedulable ? l10n("Cordoned %@", name) : l10n("Uncordoned %@", name);
    };
    std::shared_ptr<ClusterApi> api = m_session.api();
    start(api->setCordon(name, unschedulable, m_cancel.token()), std::move(done), std::move(toasts));
}

} // namespace tolvik
