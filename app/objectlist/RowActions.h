// RowActions: the object list's own tasks: the delete (or restart) after its confirmation
// and the cordon change, each ending with a toast.
//
// One per session, a child of it (RowActions::of), so a task keeps running when the row,
// the list or the pane that started it goes away, and ends quietly when the session does
// (closing the tab): the request already sent is not taken back, only its toast is dropped.
// Tasks are independent: starting one never cancels another (two quick clicks run twice).
// The toast centre is watched, never owned.
//
//   RowActions::of(session).performDelete(*object, restart, &toasts);
#pragma once

#include "app/state/ClusterSession.h"
#include "infra/async/Cancel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tolvik {

class ToastCenter;

class RowActions final : public QObject {
    Q_OBJECT
public:
    // The session's row actions, made on first use.
    [[nodiscard]] static RowActions& of(ClusterSession& session);

    // Deletes the object as one of the session's selected kind; "Restarted …" (restart)
    // or "Deleted …" as a success toast, the error's own text as an error toast.
    void performDelete(const K8sObject& object, bool restart, QPointer<ToastCenter> toasts);
    // Sets the node's spec.unschedulable to the opposite of `isCordoned` (the state the
    // menu showed); "Cordoned …" or "Uncordoned …", or the error's text.
    void toggleCordon(const K8sObject& node, bool isCordoned, QPointer<ToastCenter> toasts);

    [[nodiscard]] int running() const { return *m_running; }

signals:
    // A task ended (after its toast).
    void finished();

private:
    explicit RowActions(ClusterSession& session);
    ~RowActions() override;

    void start(QCoro::Task<void> call, std::function<QString()> doneText, QPointer<ToastCenter> toasts);

    ClusterSession& m_session;
    CancelSource m_cancel;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace tolvik
