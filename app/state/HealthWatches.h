// HealthWatches: the cluster-wide pod and node watches of one session, and the Issues list
// they feed.
//
// Owned by its ClusterSession (which hands its members through to the views). Each watch
// follows its kind in every namespace through the session's SharedListWatches (the object
// list showing the same collection shares its list and watch, and a reload of that list
// replaces the tally with its new list), keeping a HealthTally; the
// counts and the Issues list follow every change. A list is tallied on the thread pool, so
// the object list showing it does not wait for the tally; the events that arrive meanwhile
// wait and are applied, in order, right after it. Each watch starts once; stop() and
// destruction cancel both, and after stop() each may start again. Lives on the main thread.
//
//   HealthWatches health(listWatches);
//   health.startPodWatch(); health.startNodeWatch();
//   connect(&health, &HealthWatches::issuesChanged, view, &IssuesView::refresh);
//   for (const HealthWatches::Issue& issue : health.issues()) ...
#pragma once

#include "app/state/HealthTally.h"
#include "app/state/SharedListWatches.h"
#include "infra/async/TaskSlot.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

class HealthWatches final : public QObject {
    Q_OBJECT
public:
    using ObjectPtr = std::shared_ptr<const K8sObject>;

    // One entry of the Issues view: a NotReady node or an unhealthy pod, with its status text.
    struct Issue {
        ResourceRef ref;
        ObjectPtr object;
        QString reason;
        // The reference's id, "/" and the object's id.
        [[nodiscard]] QString id() const;
        friend bool operator==(const Issue& a, const Issue& b);
    };

    // `listWatches` outlives this object (the session holds both).
    explicit HealthWatches(SharedListWatches& listWatches, QObject* parent = nullptr);
    ~HealthWatches() override;

    // Each starts once, and stays started after its watch ended (a failed list ends it
    // silently), until stop().
    void startPodWatch();
    void startNodeWatch();
    // Cancels both watches; nothing from them arrives afterwards. The counts and issues stay.
    void stop();

    [[nodiscard]] int unhealthyPodCount() const { return m_unhealthyPodCount; }
    [[nodiscard]] int notReadyNodeCount() const { return m_notReadyNodeCount; }
    // NotReady nodes by name, then unhealthy pods by namespace and name.
    [[nodiscard]] const std::vector<Issue>& issues() const;
    // Marks the issues as changed (they are rebuilt on the next read) and says so.
    void rebuildIssues();

signals:
    void unhealthyPodCountChanged();
    void notReadyNodeCountChanged();
    void issuesChanged();

private:
    using Tally = HealthTally<K8sObject>;
    struct HeldEvent {
        WatchEvent::EventType type;
        ObjectPtr object;
    };
    // What one kind's watch keeps besides its tally: the tally of a list being built on the
    // pool, and the events waiting for it.
    struct Tallying {
        TaskSlot job;
        std::optional<std::vector<HeldEvent>> held; // set while a list is being tallied
    };

    void start(ResourceKind kind);
    void listed(bool pods, const std::vector<ObjectPtr>& items);
    void apply(bool pods, WatchEvent::EventType type, const ObjectPtr& object);
    static void applyTo(Tally& tally, WatchEvent::EventType type, const ObjectPtr& object);
    static QCoro::Task<void> tallyTask(HealthWatches* self, bool pods, std::vector<ObjectPtr> items, CancelToken token);
    void changed(bool pods);

    SharedListWatches& m_listWatches;
    HealthTally<K8sObject> m_pods;
    HealthTally<K8sObject> m_nodes;
    int m_unhealthyPodCount = 0;
    int m_notReadyNodeCount = 0;
    mutable std::vector<Issue> m_issues; // built on read after a change
    mutable bool m_issuesDirty = false;
    bool m_podsStarted = false;
    bool m_nodesStarted = false;
    Tallying m_podTallying;
    Tallying m_nodeTallying;
    SharedListWatches::Subscription m_podWatch;
    SharedListWatches::Subscription m_nodeWatch;
};

} // namespace tolvik
