// Controllers: what makes the local API server behave like a cluster.
//
// They watch the store and write through the ObjectService, as the controller manager,
// scheduler and kubelet of a real cluster do:
// - Deployments own ReplicaSets named <deployment>-<pod-template-hash> with revision
//   annotations; a changed template gets a new ReplicaSet (or reuses an older one with the
//   same template, which then takes the next revision, as `rollout undo` needs), old ones are
//   scaled to zero once the new one is ready, and the history is capped.
// - ReplicaSets keep their pod count (a deleted pod gets a replacement); StatefulSets keep
//   ordered pods name-0..n-1 (and their claims); DaemonSets keep one pod per matching node;
//   Jobs run their pods to completion.
// - Each Service with a selector has Endpoints and discovery.k8s.io EndpointSlices listing its
//   matching pods, ready or not, kept in step as pods come, change and go.
// - The scheduler binds pending pods to Ready, schedulable nodes (cordoned ones get none);
//   the kubelet starts them (Running, Ready, IPs, container statuses) unless their image
//   cannot be pulled; Job pods finish after a while.
// - Disruption budgets, claims (dynamic provisioning), HPA replica counts and each
//   namespace's default ServiceAccount and root CA ConfigMap are kept current.
// - Events are recorded for these actions (repeats are counted).
//
//   Controllers controllers(objects, {.jobRunTime = 200ms});   // created by ApiServer
//   controllers.settle();   // run every queued reconcile now (tests)
#pragma once

#include "sim/DueBatch.h"
#include "sim/Json.h"
#include "sim/Store.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;

namespace tolvik::sim {

class ObjectService;
struct ResourceType;

struct ControllerOptions {
    std::chrono::milliseconds podStartDelay{0};   // Pending (ContainerCreating) before Running
    std::chrono::milliseconds jobRunTime{1000};   // how long a Job's pod runs before it succeeds
    // The most pods a ReplicaSet's pass creates or deletes, as on a cluster: a scale by
    // thousands goes in bursts, one a pass of the event loop, with requests served between.
    std::int64_t burstReplicas = 500;
    std::string caPem;                            // published in each namespace's kube-root-ca.crt
};

class Controllers {
public:
    Controllers(ObjectService& objects, ControllerOptions options);
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    // Runs queued reconciles until nothing is left (bounded), without waiting for timers.
    void settle();
    void setPodStartDelay(std::chrono::milliseconds delay) { m_options.podStartDelay = delay; }
    // Starts every pod still waiting out the start delay now, as if its delay had passed (tests
    // step rollouts with it).
    void startWaitingPods();
    // Records an event about `involved` (any stored object), as a component would.
    void recordEvent(const Json& involved, const std::string& type, const std::string& reason,
                     const std::string& message, const std::string& component, const std::string& host = {});

private:
    struct Types;
    void onChange(const ChangeEvent& event);
    void enqueue(const std::string& collection, const std::string& ns, const std::string& name);
    void scheduleRun();
    void run(bool untilSettled);
    void reconcile(const std::string& collection, const std::string& ns, const std::string& name);

    void reconcilePod(const ObjectPtr& pod);
    void reconcileReplicaSet(const ObjectPtr& rs);
    void reconcileDeployment(const ObjectPtr& deployment);
    void reconcileStatefulSet(const ObjectPtr& sts);
    void reconcileDaemonSet(const ObjectPtr& ds);
    void reconcileJob(const ObjectPtr& job);
    void reconcileBudget(const ObjectPtr& pdb);
    void reconcileClaim(const ObjectPtr& pvc);
    void reconcileAutoscaler(const ObjectPtr& hpa);
    void reconcileNamespace(const ObjectPtr& ns);
    void reconcileEndpoints(const ObjectPtr& service);
    void enqueueServicesOf(const Json& pod);

    bool schedule(Json& pod);
    void startPod(const ObjectPtr& pod);
    void finishJobPod(const std::string& ns, const std::string& name, const std::string& uid);
    ObjectPtr createPod(const ObjectPtr& owner, const ResourceType& ownerType, const Json& templ,
                        const std::string& name, const Json& extraLabels, const std::string& nodeName = {});
    void deletePod(const ObjectPtr& pod, const ObjectPtr& owner, const std::string& ownerKind);
    std::vector<ObjectPtr> ownedPods(const std::string& ownerUid) const;
    std::vector<ObjectPtr> ownedBy(const ResourceType& type, const std::string& ns, const std::string& ownerUid) const;
    ObjectPtr saveStatus(const ResourceType& type, const ObjectPtr& object, Json status, const std::string& manager);

    ObjectService& m_objects;
    Store& m_store;
    ControllerOptions m_options;
    std::unique_ptr<Types> m_types;
    int m_subscription = 0;
    std::set<std::tuple<std::string, std::string, std::string>> m_queue;
    bool m_runQueued = false;
    bool m_running = false;
    bool m_burstCut = false;  // a pass left pods for the next burst
    // pod keys ("ns/name") by the uid of their controller, and by node
    std::unordered_map<std::string, std::set<std::string>> m_podsByOwner;
    std::unordered_map<std::string, std::size_t> m_podsOnNode;
    std::map<std::string, std::string> m_eventNames;  // involved uid|reason|message -> event name
    std::set<std::string> m_started;  // pods whose start delay has passed
    DueBatch m_podStarts;             // pods waiting out their start delay
    int m_nextIp = 10;
    std::unique_ptr<QObject> m_context;
};

// The pod-template-hash of a pod template, as the Deployment controller computes it.
[[nodiscard]] std::string podTemplateHash(const Json& templ);

} // namespace tolvik::sim
