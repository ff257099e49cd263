// WorkloadLogsView: the Logs tab of a Deployment, ReplicaSet, StatefulSet, DaemonSet, Job or
// Service: the pods the object selects (one list request, at most 51, sorted by name), one
// log stream per pod (the last 100 lines, then following), their lines merged in order of
// arrival into one bounded list, each prefixed by its pod name tinted by the pod's position.
//
// One run at a time (a TaskSlot): it starts when the view is first shown and again on
// reload(), and is cancelled with the view. Every pod stream of a run is a task of its own
// that holds the run's token, so cancelling the run cancels them all and a cancelled run
// changes nothing. Lines reach the log text view at most once per frame, and not at all
// while the view is hidden (a background tab): they are all there when it is shown again.
// The detail pane hands newer versions of the object to setObject().
//
//   auto* logs = new WorkloadLogsView(client, deployment, ResourceKinds::ref(ResourceKind::deployments));
#pragma once

#include "app/logs/FrameCoalescer.h"
#include "app/logs/LogLines.h"
#include "infra/async/TaskSlot.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>


namespace tolvik {

class K8sClient;
class ElidedLabel;
class LogArea;
class LogChip;
class LogFilterField;
class LogIconButton;
class LogPlaceholder;
class LogTextView;

class WorkloadLogsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int podListLimit = 51;
    static constexpr int tailLinesPerPod = 100;

    WorkloadLogsView(std::shared_ptr<K8sClient> client, K8sObject object, ResourceRef ref, QWidget* parent = nullptr);
    ~WorkloadLogsView() override;

    // A newer version of the same object: the running streams go on; the next reload
    // resolves the pods with it (a Service's selector may have changed).
    void setObject(K8sObject object) { m_object = std::move(object); }
    [[nodiscard]] const K8sObject& object() const { return m_object; }

    [[nodiscard]] const QStringList& pods() const { return m_pods; }
    [[nodiscard]] const LogLines& buffer() const { return m_buffer; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool following() const { return m_following; }
    // Pod streams of the current run that are still open.
    [[nodiscard]] int openStreams() const { return m_openStreams; }
    [[nodiscard]] LogTextView* logText() const;
    [[nodiscard]] LogPlaceholder* placeholder() const;
    [[nodiscard]] QString podBadgeText() const;
    [[nodiscard]] QString podBadgeToolTip() const;
    [[nodiscard]] bool showsLog() const;

    void setFilter(const QString& filter);
    void toggleFollowing();
    // Re-resolves the pods and restarts every stream (filter and following stay).
    void reload();
    void copyVisibleLines();
    void flush() { m_frame.flush(); }

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QCoro::Task<void> streamLogs(CancelToken token);
    QCoro::Task<void> followPod(std::int64_t index, QString pod, QString ns, CancelToken token);
    void refresh();
    void retranslate();

    std::shared_ptr<K8sClient> m_client;
    K8sObject m_object;
    ResourceRef m_ref;
    LogLines m_buffer{LogLines::Match::textOrPod};
    QStringList m_pods;
    bool m_following = true;
    std::optional<QString> m_error;
    bool m_loading = true;
    std::int64_t m_nextId = 0;
    int m_openStreams = 0;
    bool m_started = false;
    TaskSlot m_run;
    FrameCoalescer m_frame;

    LogChip* m_badge;
    LogFilterField* m_filter;
    ElidedLabel* m_count;
    LogIconButton* m_followButton;
    LogIconButton* m_reloadButton;
    LogIconButton* m_copyButton;
    LogArea* m_area;
};

} // namespace tolvik
