// RolloutHistorySheet: a Deployment's revisions, newest first, with roll back.
//
// Loads the workload's own ReplicaSets through the session once per sheet, when first
// shown ("Loading revisions…", then the rows, "No revision history found.", or the load's
// error in orange). Each row shows "Revision <n>", the first container's image and the
// age; the newest is marked "Current" and every other row offers "Rollback", which asks
// for confirmation (a ConfirmationSheet over the window) and then writes that
// revision's pod template into the Deployment through the session. While a roll back runs
// every Rollback button is disabled. Success shows "Rolled back <name> to revision <n>"
// and closes the sheet; a failure (a revision without a pod template included) shows the
// error as a toast and leaves the sheet open as it was. The roll back runs in a task of
// its own and reports even when the sheet has gone.
//
//   SheetHost::of(pane)->present(new RolloutHistorySheet(session, deployment, toasts));
#pragma once

#include "app/forms/RolloutRows.h"
#include "infra/async/Cancel.h"
#include "kube/core/model/K8sObject.h"
#include "ui-kit/ConfirmationSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvik {

namespace FormKit {
class ElidedLabel;
}
class ClusterSession;
class VisibleTextLabel;
class KitButton;
class ToastCenter;

class RolloutHistorySheet final : public QWidget {
    Q_OBJECT
public:
    RolloutHistorySheet(ClusterSession& session, K8sObject deployment, ToastCenter& toasts, QWidget* parent = nullptr);
    ~RolloutHistorySheet() override;

    [[nodiscard]] const std::optional<std::vector<K8sObject>>& history() const { return m_history; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::vector<RolloutRow>& rows() const { return m_rows; }
    [[nodiscard]] bool isRollingBack() const { return m_rollingBack; }
    // The Rollback button of a row; none for the current row.
    [[nodiscard]] KitButton* rollbackButton(std::size_t row) const;
    // The text shown in place of the list while there is none (loading, empty, error).
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] ConfirmationSheet* confirmation() const;
    [[nodiscard]] KitButton* closeButton() const { return m_close; }

    // Loads once (showing the sheet does this).
    void load();
    // A row's Rollback: asks for confirmation of that revision.
    void askRollback(std::size_t row);
    // The confirmation's Roll Back.
    void rollBack(const K8sObject& revision);

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    static QCoro::Task<void> loadHistory(QPointer<RolloutHistorySheet> self, QPointer<ClusterSession> session,
                                         K8sObject deployment, CancelToken token);
    void showHistory();
    void buildRows();
    void setRollingBack(bool on);
    void dismissSelf();
    void retranslate();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    K8sObject m_deployment;
    std::optional<std::vector<K8sObject>> m_history;
    std::optional<QString> m_error;
    std::vector<RolloutRow> m_rows;
    bool m_loading = false;
    bool m_rollingBack = false;
    CancelSource m_cancel;

    FormKit::ElidedLabel* m_title;          // child
    KitButton* m_close;                     // child
    QStackedWidget* m_content;              // child
    QLabel* m_statusIcon;                   // child
    VisibleTextLabel* m_status;             // child
    QWidget* m_busy;                        // child
    QScrollArea* m_scroll;                  // child
    QWidget* m_list;                        // child of m_scroll
    QVBoxLayout* m_listColumn;
    std::vector<QWidget*> m_rowWidgets;     // children of m_list
    std::vector<KitButton*> m_rollbacks;    // per row; nullptr for the current one
    QPointer<ConfirmationSheet> m_confirm;
};

} // namespace tolvik
