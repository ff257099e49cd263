// ClusterSession: the live state of one open cluster.
//
// One per open tab (AppState creates, starts and stops it). Owns the session's ClusterApi,
// every long-running task that talks to the cluster (the list-then-watch of each followed
// collection, one per kind and namespace however many follow it (SharedListWatches); the
// metrics poll; the one-shot namespace and custom resource loads), its health watches with
// the Issues list (HealthWatches) and its port forwards (PortForwards); the session hands
// their members through. Lives on the main thread; every
// published field has its own change signal, and the object list announces its changes
// row by row through objectChanges(). Objects are shared, never copied: the list, the
// health maps, the issues and the views hold the same instance.
//
// Every task is cancelled by stop() and by destruction; once cancelled, nothing from it
// reaches the session, not even an answer that was already on its way. A watch whose
// resume point expired lists again in place (the selection stays while still listed).
//
//   auto session = std::make_unique<ClusterSession>(context, auth, factory);
//   session->reload(); session->loadNamespaces(); session->loadCustomResources();
//   session->startPodHealthWatch(); session->startNodeHealthWatch();
//   connect(&session->objectChanges(), &ListChanges::inserted, model, &ObjectModel::onInserted);
#pragma once

#include "app/state/ClusterApi.h"
#include "app/state/HealthWatches.h"
#include "app/state/PortForwards.h"
#include "app/state/SharedListWatches.h"
#include "app/state/SharedObjects.h"
#include "app/state/ListChanges.h"
#include "app/state/SessionTypes.h"
#include "app/state/SortedObjectList.h"
#include "infra/async/Clock.h"
#include "infra/async/TaskSlot.h"
#include "kube/core/model/ObjectSorting.h"
#include "kube/core/model/UsageChange.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

class ClusterSession final : public QObject {
    Q_OBJECT
public:
    using ObjectPtr = std::shared_ptr<const K8sObject>;
    // The listed objects in the list's order: indexable, iterable.
    using Objects = SortedObjectList<K8sObject>::Rows;

    // One entry of the Issues view: a NotReady node or an unhealthy pod, with its status text.
    using Issue = HealthWatches::Issue;

    // One hit of a search: the object as listed under its kind.
    struct SearchResult {
        ResourceRef ref;
        ObjectPtr object;
        [[nodiscard]] QString id() const;
    };

    // Builds the session's ClusterApi through `makeApi`; its error propagates (for example
    // "Invalid server URL: …"). Starts nothing.
    ClusterSession(ResolvedContext context, const AuthResolver& auth, const ClusterApiFactory& makeApi,
                   std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~ClusterSession() override;

    [[nodiscard]] const ResolvedContext& context() const { return m_context; }
    [[nodiscard]] const QString& id() const { return m_context.name; }
    [[nodiscard]] const std::shared_ptr<ClusterApi>& api() const { return m_api; }

    // Published fields.
    [[nodiscard]] const ResourceRef& selectedRef() const { return m_selectedRef; }
    [[nodiscard]] const ObjectSortOrder& sort() const { return m_sort; }
    [[nodiscard]] const std::vector<ResourceRef>& customResources() const { return m_customResources; }
    [[nodiscard]] const Objects& objects() const { return m_objects.items(); }
    [[nodiscard]] ListChanges& objectChanges() { return m_objectChanges; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<std::string>& selectedObjectID() const { return m_selectedObjectID; }
    [[nodiscard]] bool detailOpen() const { return m_detailOpen; }
    [[nodiscard]] const std::optional<RequestedAction>& requestedAction() const { return m_requestedAction; }
    [[nodiscard]] const std::optional<std::string>& namespaceFilter() const { return m_namespaceFilter; }
    [[nodiscard]] const QStringList& namespaces() const { return m_namespaces; }
    [[nodiscard]] const UsageMap& usage() const { return *m_usage; }
    [[nodiscard]] bool metricsAvailable() const { return m_metricsAvailable; }
    [[nodiscard]] int unhealthyPodCount() const { return m_health->unhealthyPodCount(); }
    [[nodiscard]] int notReadyNodeCount() const { return m_health->notReadyNodeCount(); }
    // NotReady nodes by name, then unhealthy pods by namespace and name.
    [[nodiscard]] const std::vector<Issue>& issues() const { return m_health->issues(); }
    [[nodiscard]] bool showingIssues() const { return m_showingIssues; }
    [[nodiscard]] const QList<ActiveForward>& forwards() const { return m_forwards->forwards(); }
    // The node whose drain the user confirmed in the object list, until whoever shows the
    // drain sheet takes it (and sets it back to none when the sheet closes).
    [[nodiscard]] const ObjectPtr& drainTarget() const { return m_drainTarget; }

    // Fields the views change.
    void setSort(const ObjectSortOrder& order);               // re-sorts when the order differs
    void setSelectedObjectID(std::optional<std::string> id);  // opens or closes the detail pane
    void setDetailOpen(bool open);
    void setRequestedAction(std::optional<RequestedAction> action);
    void setNamespaceFilter(std::optional<std::string> ns);   // the caller reloads afterwards
    void setShowingIssues(bool on);
    void setDrainTarget(ObjectPtr node);

    // The selected object while it is listed.
    [[nodiscard]] ObjectPtr selectedObject() const;
    [[nodiscard]] bool showsRestarts() const;
    [[nodiscard]] bool showsUsage() const;

    // Lists the selected kind again and follows it (the list, selection and error are
    // cleared first), also when the health watches follow the same collection: the new
    // list is theirs too, and a failed one is this list's error only. Its usage, for pods
    // and nodes, is polled from the same moment, asked for right behind the list.
    void reload();
    // Shows a kind: hides the Issues view; reloads unless this kind is already listed.
    void select(const ResourceRef& ref);
    // Fill `namespaces` and `customResources` once; failures are silent.
    void loadNamespaces();
    void loadCustomResources();
    // Applies one watch event: insert at the sorted row, replace in place, or remove
    // (clearing the selection when it was the selected object). While a list is being
    // sorted, its events wait and are applied, in order, right after it.
    void applyWatchEvent(WatchEvent::EventType type, ObjectPtr object);
    // Cancels every task (Service forwards being set up included) and stops every port forward.
    void stop();

    // Health watches (each starts once per session), issues and metrics.
    void startPodHealthWatch() { m_health->startPodWatch(); }
    void startNodeHealthWatch() { m_health->startNodeWatch(); }
    void rebuildIssues() { m_health->rebuildIssues(); }
    // Collections followed by a list-watch right now: the selected kind, the health watches
    // and the pods behind port forwards, one per collection however many of them read it.
    [[nodiscard]] std::size_t followedCollections() const;
    void restartMetrics(const ResourceRef& ref, const std::optional<std::string>& ns);

    // Search across every kind: ranked, at most 50 hits. Never throws: a kind that cannot be
    // listed adds nothing, and a cancelled search ends with the hits it has.
    QCoro::Task<std::vector<SearchResult>> search(QString query, bool allNamespaces, CancelToken token = {});

    // Port forwards (see PortForwards); a local port outside 1-65535 fails with "Invalid
    // local port.", a Service forward overtaken by stop() or destruction with CancellationError.
    void startForward(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort) {
        m_forwards->startForward(pod, remotePort, localPort);
    }
    void stopForward(const QUuid& id) { m_forwards->stopForward(id); }
    QCoro::Task<void> forwardService(K8sObject service, ServicePort port, std::int64_t localPort) {
        return m_forwards->forwardService(std::move(service), std::move(port), localPort);
    }

    // Object actions on the selected kind; the change itself comes back through the watch.
    QCoro::Task<void> deleteObject(K8sObject object);
    QCoro::Task<void> scale(K8sObject object, std::int64_t replicas);
    QCoro::Task<void> update(K8sObject object, QByteArray body);
    // The same with a body still being made (a draft converted off the main thread): the
    // cluster and the kind are taken now, so the update goes out once the body is ready
    // even when the session has been closed and destroyed meanwhile.
    QCoro::Task<void> update(K8sObject object, QCoro::Task<QByteArray> body);
    // Sets the node's spec.unschedulable (cordon: true, uncordon: false).
    QCoro::Task<void> setCordon(K8sObject node, bool unschedulable);
    // The workload's own ReplicaSets (owned by its uid), newest revision first.
    QCoro::Task<std::vector<K8sObject>> rolloutHistory(K8sObject workload);
    // Throws RollbackError when the revision holds no pod template.
    QCoro::Task<void> rollback(K8sObject workload, K8sObject replicaSet);

signals:
    void selectedRefChanged();
    void sortChanged();
    void customResourcesChanged();
    void isLoadingChanged();
    void errorChanged();
    void selectedObjectIDChanged();
    void detailOpenChanged();
    void requestedActionChanged();
    void namespaceFilterChanged();
    void namespacesChanged();
    // Only the entries the last reading changed (their keys); the rest read as before.
    void usageChanged(const tolvik::UsageChange& change);
    void metricsAvailableChanged();
    void unhealthyPodCountChanged();
    void notReadyNodeCountChanged();
    void issuesChanged();
    void showingIssuesChanged();
    void forwardsChanged();
    void drainTargetChanged();

private:
    void setSelectedRef(const ResourceRef& ref);
    void setLoading(bool on);
    void setError(std::optional<QString> text);
    void setUsage(std::shared_ptr<const UsageMap> usage, const UsageChange& change);
    void setMetricsAvailable(bool on);
    void cancelTasks();
    [[nodiscard]] SortedObjectList<K8sObject>::Less precedes() const;
    void resort();
    void applyList(const std::vector<ObjectPtr>& items, bool relist);
    void applySortedList(SortedObjectList<K8sObject>::Indexed sorted, bool relist, const ObjectSortOrder& order,
                         const std::shared_ptr<const UsageMap>& usage);
    void applyEvent(WatchEvent::EventType type, ObjectPtr object);
    static QCoro::Task<void> sortListTask(ClusterSession* self, std::vector<ObjectPtr> items, bool relist,
                                          CancelToken token);
    void applyListFailure(const std::exception_ptr& error);
    static QCoro::Task<void> loadNamespacesTask(ClusterSession* self, std::shared_ptr<ClusterApi> api,
                                                CancelToken token);
    static QCoro::Task<void> loadCustomResourcesTask(ClusterSession* self, std::shared_ptr<ClusterApi> api,
                                                     CancelToken token);

    ResolvedContext m_context;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ClusterApi> m_api;

    ResourceRef m_selectedRef;
    ObjectSortOrder m_sort;
    std::vector<ResourceRef> m_customResources;
    ListChanges m_objectChanges;
    SharedObjects m_shared; // the list and the health maps hold one handle per version
    SortedObjectList<K8sObject> m_objects;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    std::optional<std::string> m_selectedObjectID;
    bool m_detailOpen = false;
    std::optional<RequestedAction> m_requestedAction;
    std::optional<std::string> m_namespaceFilter;
    QStringList m_namespaces;
    // Never changed in place: a metrics reading replaces it whole, so that the next reading
    // can be compared with it on the thread pool while this thread keeps reading it.
    std::shared_ptr<const UsageMap> m_usage = std::make_shared<const UsageMap>();
    bool m_metricsAvailable = true;
    bool m_showingIssues = false;
    ObjectPtr m_drainTarget;

    // Declared after m_shared, which they use: destroyed before it. The object list and the
    // health watches share the list-watch of a collection they both follow.
    std::unique_ptr<SharedListWatches> m_listWatches;
    std::unique_ptr<HealthWatches> m_health;
    std::unique_ptr<PortForwards> m_forwards;

    SharedListWatches::Subscription m_watch; // the selected kind's objects
    // A list is sorted on the thread pool; the watch events that arrive meanwhile wait here.
    TaskSlot m_listSort;
    struct HeldEvent {
        WatchEvent::EventType type;
        ObjectPtr object;
    };
    std::optional<std::vector<HeldEvent>> m_heldEvents; // set while a list is being sorted
    TaskSlot m_metrics;
    TaskSlot m_namespacesLoad;
    TaskSlot m_customResourcesLoad;
};

} // namespace tolvik
