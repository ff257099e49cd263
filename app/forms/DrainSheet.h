// DrainSheet: drains one node, showing the progress as it comes.
//
// The drain (cordon, then one eviction after another; see K8sClient::drainStream) starts
// the first time the sheet is shown, once per sheet, and is read report by report: first
// "Cordoning & listing pods…", then a progress bar with the line of the latest report
// (under it, while an eviction is refused and waits to be tried again, the server's
// reason), and at the end either the green result line with the success toast "Drained <node>", or
// the failure's text in orange (no toast). Cancel stops the drain at once and closes the
// sheet; closing the sheet any other way (Escape, its host dismissing it, destruction)
// stops it too. Stopping is never reported, and nothing is undone: the node stays
// cordoned and evicted pods stay evicted. Close (Return) closes a finished sheet.
//
//   SheetHost::of(pane)->present(new DrainSheet(session, node, toasts));
#pragma once

#include "app/state/ClusterApi.h"
#include "infra/async/Cancel.h"
#include "kube/core/model/K8sObject.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QStackedWidget;

namespace tolvik {

namespace FormKit {
class ElidedLabel;
}
class ClusterSession;
class VisibleTextLabel;
class KitButton;
class ToastCenter;

class DrainSheet final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { listing, evicting, drained, failed };

    DrainSheet(ClusterSession& session, K8sObject node, ToastCenter& toasts, QWidget* parent = nullptr);
    ~DrainSheet() override;

    [[nodiscard]] Phase phase() const;
    [[nodiscard]] const std::optional<K8sClient::DrainProgress>& progress() const { return m_progress; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }
    [[nodiscard]] bool isRunning() const { return m_started && !m_finished; }
    // What the status area shows now (the line of text beside or under the indicator).
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] KitButton* button() const { return m_button; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_bar; }
    // The server's reason the current eviction waits, under the progress line; hidden
    // while there is none.
    [[nodiscard]] VisibleTextLabel* refusalLabel() const { return m_refusal; }

    // Starts the drain unless it has started (showing the sheet does this).
    void start();
    // The button's action: Cancel stops the drain; both close the sheet.
    void cancelOrClose();

signals:
    // The drain has ended (drained, failed or stopped).
    void finished();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    static QCoro::Task<void> run(QPointer<DrainSheet> self, Stream<K8sClient::DrainProgress> stream, CancelToken token);
    void stop();
    void dismissSelf();
    void refresh();
    void retranslate();

    QPointer<ClusterSession> m_session;
    QPointer<ToastCenter> m_toasts;
    K8sObject m_node;
    std::optional<K8sClient::DrainProgress> m_progress;
    std::optional<QString> m_failure;
    bool m_done = false;
    bool m_started = false;
    bool m_finished = false;
    CancelSource m_cancel;

    FormKit::ElidedLabel* m_title; // child
    QStackedWidget* m_status;     // child
    QProgressBar* m_busy;         // child
    QLabel* m_listing;            // child
    QProgressBar* m_bar;          // child
    VisibleTextLabel* m_line;     // child
    VisibleTextLabel* m_refusal;  // child
    QLabel* m_resultIcon;         // child
    VisibleTextLabel* m_result;   // child
    KitButton* m_button;          // child
};

} // namespace tolvik
