/*
 * Plays the scheduler, the kubelet and the controller manager on top of the simulated store. A
 * stored change reaches onChange(), which updates the two pod indexes and queues the keys of the
 * objects it may affect. A later event-loop pass, or settle(), drains that queue through run() and
 * reconcile(), which reads each object afresh and hands it to its reconciler. Reconcilers write
 * the difference between wanted and stored state, and those writes queue the next step, so a
 * rollout advances as a chain of changes. The chain ends when a pass has nothing new to write, so
 * saveStatus() skips an unchanged status.
 */
#include "sim/Controllers.h"

#include "sim/Objects.h"
#include "sim/Resources.h"
#include "sim/Selectors.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tolvik::sim {

// The resource types the controllers work on, looked up once at construction. The reconcilers
// dereference these pointers without a check, so the registry has to serve every one of them
// before a Controllers object is made.
struct Controllers::Types {
    const ResourceType* pods;
    const ResourceType* replicaSets;
    const ResourceType* deployments;
    const ResourceType* statefulSets;
    const ResourceType* daemonSets;
    const ResourceType* jobs;
    const ResourceType* nodes;
    const ResourceType* events;
    const ResourceType* budgets;
    const ResourceType* claims;
    const ResourceType* volumes;
    const ResourceType* storageClasses;
    const ResourceType* autoscalers;
    const ResourceType* namespaces;
    const ResourceType* serviceAccounts;
    const ResourceType* configMaps;
    const ResourceType* services;
    const ResourceType* endpoints;
    const ResourceType* endpointSlices;

    explicit Types(ResourceRegistry& r)
        : pods(r.find("", "v1", "pods")),
          replicaSets(r.find("apps", "v1", "replicasets")),
          deployments(r.find("apps", "v1", "deployments")),
          statefulSets(r.find("apps", "v1", "statefulsets")),
          daemonSets(r.find("apps", "v1", "daemonsets")),
          jobs(r.find("batch", "v1", "jobs")),
          nodes(r.find("", "v1", "nodes")),
          events(r.find("", "v1", "events")),
          budgets(r.find("policy", "v1", "poddisruptionbudgets")),
          claims(r.find("", "v1", "persistentvolumeclaims")),
          volumes(r.find("", "v1", "persistentvolumes")),
          storageClasses(r.find("storage.k8s.io", "v1", "storageclasses")),
          autoscalers(r.find("autoscaling", "v2", "horizontalpodautoscalers")),
          namespaces(r.find("", "v1", "namespaces")),
          serviceAccounts(r.find("", "v1", "serviceaccounts")),
          configMaps(r.find("", "v1", "configmaps")),
          services(r.find("", "v1", "services")),
          endpoints(r.find("", "v1", "endpoints")),
          endpointSlices(r.find("discovery.k8s.io", "v1", "endpointslices")) {}
};

namespace {

const char* kManager = "kube-controller-manager";
const char* kRevision = "deployment.kubernetes.io/revision";

// 32-bit FNV-1a: each byte is XORed in before the multiplication, and the product wraps modulo
// 2^32, which unsigned arithmetic guarantees. An empty text returns the start value unchanged.
std::uint32_t fnv32a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The API machinery's SafeEncodeString: no vowels, no look-alike characters.
std::string safeEncode(const std::string& text) {
    // The alphabet has 27 characters, hence the modulo. The ten decimal digits map to ten
    // different characters, so encoding a decimal number loses nothing: '0' is 48, 48 % 27 is 21
    // and gives '4', while '6' is 54 and gives 'b', so "06" becomes "4b".
    static const char alphabet[] = "bcdfghjklmnpqrstvwxz2456789";
    std::string out;
    for (unsigned char c : text) out.push_back(alphabet[c % 27]);
    return out;
}

// Empty when no owner reference has controller set; callers take that as "not controlled". The
// first such reference wins.
std::string controllerUid(const Json& object) {
    if (const Json* refs = at(object, {"metadata", "ownerReferences"}); refs && refs->is_array())
        for (const auto& r : *refs)
            if (boolean(r, {"controller"})) return str(r, {"uid"});
    return {};
}

// The pointer leads into the object passed in and is valid only as long as that object lives and
// is not changed.
const Json* controllerRef(const Json& object) {
    if (const Json* refs = at(object, {"metadata", "ownerReferences"}); refs && refs->is_array())
        for (const auto& r : *refs)
            if (boolean(r, {"controller"})) return &r;
    return nullptr;
}

// Ownership is later checked by this uid, not by name. An owner that is deleted and made again
// under the same name gets a new uid and does not take over the earlier one's pods.
Json ownerReference(const ResourceType& type, const Json& owner) {
    return {{"apiVersion", type.apiVersion()},
            {"kind", type.kind},
            {"name", str(owner, {"metadata", "name"})},
            {"uid", str(owner, {"metadata", "uid"})},
            {"controller", true},
            {"blockOwnerDeletion", true}};
}

// An object with a deletionTimestamp is still stored but on its way out. Reconcilers do not act
// for such owners, and the replica counts leave such pods out.
bool terminating(const Json& object) {
    return at(object, {"metadata", "deletionTimestamp"}) != nullptr;
}

// A finished pod never runs again here, so it is not scheduled, not counted as a replica and not
// listed in endpoints.
bool terminal(const Json& pod) {
    std::string phase = str(pod, {"status", "phase"});
    return phase == "Succeeded" || phase == "Failed";
}

// Whether an object's Ready condition is True (pods and nodes).
bool readyCondition(const Json& object) {
    if (const Json* conds = at(object, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if (str(c, {"type"}) == "Ready") return str(c, {"status"}) == "True";
    return false;
}

// Stricter than readyCondition(): a terminating pod may still carry Ready=True, but it must not
// count as an available replica. The EndpointSlice code uses readyCondition() directly to report
// such a pod as still serving.
bool podReady(const Json& pod) {
    return str(pod, {"status", "phase"}) == "Running" && !terminating(pod) && readyCondition(pod);
}

bool nodeReady(const Json& node) {
    return readyCondition(node);
}

bool tolerates(const Json& podSpec, const Json& taint, bool daemon) {
    std::string key = str(taint, {"key"});
    std::string effect = str(taint, {"effect"});
    // Daemon pods belong on a node even while it is cordoned or in trouble, so these taints count
    // as tolerated whatever their effect and whatever the template says.
    if (daemon && (key == "node.kubernetes.io/unschedulable" || key == "node.kubernetes.io/not-ready" ||
                   key == "node.kubernetes.io/unreachable" || key == "node.kubernetes.io/disk-pressure" ||
                   key == "node.kubernetes.io/memory-pressure" || key == "node.kubernetes.io/pid-pressure"))
        return true;
    if (const Json* tols = at(podSpec, {"tolerations"}); tols && tols->is_array()) {
        for (const auto& t : *tols) {
            std::string tEffect = str(t, {"effect"});
            // A toleration without an effect covers every effect; one with an effect must match
            // the taint's exactly.
            if (!tEffect.empty() && tEffect != effect) continue;
            std::string op = str(t, {"operator"}, "Equal");
            std::string tKey = str(t, {"key"});
            // Exists ignores the value, and with an empty key it tolerates any taint. For example,
            // {key: dedicated, operator: Exists} accepts dedicated=batch, while the Equal form in
            // the next line also needs the value "batch".
            if (op == "Exists" && (tKey.empty() || tKey == key)) return true;
            if (op == "Equal" && tKey == key && str(t, {"value"}) == str(taint, {"value"})) return true;
        }
    }
    return false;
}

// Whether a pod may run on a node: its node selector and the node's NoSchedule taints.
bool fits(const Json& podSpec, const Json& node, bool daemon) {
    if (const Json* sel = at(podSpec, {"nodeSelector"}); sel && sel->is_object()) {
        const Json* labels = at(node, {"metadata", "labels"});
        for (auto it = sel->begin(); it != sel->end(); ++it) {
            // Every selector entry must be present with an equal value; a node without labels
            // fails any non-empty selector.
            if (!labels || !labels->contains(it.key()) || (*labels)[it.key()] != *it) return false;
        }
    }
    if (const Json* taints = at(node, {"spec", "taints"}); taints && taints->is_array())
        for (const auto& t : *taints) {
            std::string effect = str(t, {"effect"});
            // Only these two effects keep a pod away. A PreferNoSchedule taint is a wish and does
            // not exclude the node.
            if ((effect == "NoSchedule" || effect == "NoExecute") && !tolerates(podSpec, t, daemon)) return false;
        }
    return true;
}

std::string revisionOf(const Json& object) {
    return str(object, {"metadata", "annotations", kRevision});
}

// A missing or unreadable revision counts as 0, which is below the 1 that the first ReplicaSet of
// a Deployment gets, so such a ReplicaSet does not raise the highest revision.
std::int64_t revisionNumber(const Json& object) {
    return parseInteger(revisionOf(object)).value_or(0);
}

// A value as the API server's typed decoding would see it: null members are absent ones and
// whole-valued numbers are integers, so texts that mean the same template compare equal.
Json canonical(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        // Null members are dropped from objects only. In an array a null keeps its place, since
        // leaving it out would shift the items after it.
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!it->is_null()) out[it.key()] = canonical(*it);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(canonical(item));
        return out;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A whole value such as 3.0 becomes 3, so both spellings give the same hash. The bound
        // lies just below 2^53, where a double still holds each integer exactly and the cast
        // cannot overflow; 1.5, infinities and larger values stay as they are.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    }
    return value;
}

// The template a hash is computed over: canonical, without the pod-template-hash label.
Json hashedTemplate(const Json& templ) {
    Json out = canonical(templ);
    // The label is derived from this hash and then written into the ReplicaSet's template, so it
    // must not feed back into the hash. The cast only reaches into the local copy, which is not
    // const.
    if (Json* labels = const_cast<Json*>(at(out, {"metadata", "labels"})); labels && labels->is_object()) {
        labels->erase("pod-template-hash");
        if (labels->empty()) out["metadata"].erase("labels");
    }
    // Emptied labels and metadata go too, so a template whose only label was the hash compares
    // equal to one without any metadata.
    if (Json* md = const_cast<Json*>(at(out, {"metadata"})); md && md->is_object() && md->empty()) out.erase("metadata");
    return out;
}

std::int64_t specReplicas(const Json& object) {
    return integer(object, {"spec", "replicas"}, 1);
}

std::int64_t availableReplicas(const Json& rs) {
    return integer(rs, {"status", "availableReplicas"});
}

std::int64_t intOrPercent(const Json* value, std::int64_t total, bool roundUp);

// How far a rollout may leave the desired size, in pods: maxSurge above it and maxUnavailable
// below it. Both at zero stand for Recreate.
struct RolloutLimits {
    std::int64_t maxSurge = 0;
    std::int64_t maxUnavailable = 0;
};

// A Deployment's surge and unavailability in pods, as the controller resolves them: the surge
// rounds up, unavailability down; were both zero no rollout could move, so one pod may then be
// unavailable. A Recreate Deployment has neither.
RolloutLimits rolloutLimits(const Json& deployment) {
    if (str(deployment, {"spec", "strategy", "type"}) == "Recreate") return {};
    std::int64_t desired = specReplicas(deployment);
    const Json quarter = "25%";
    const Json* surge = at(deployment, {"spec", "strategy", "rollingUpdate", "maxSurge"});
    const Json* unavailable = at(deployment, {"spec", "strategy", "rollingUpdate", "maxUnavailable"});
    // With 10 replicas the default 25% is 2.5 pods, giving a surge of 3 and an unavailability of
    // 2. With 1 replica it gives 1 and 0, so the new pod has to be ready before the old one goes.
    RolloutLimits limits{intOrPercent(surge ? surge : &quarter, desired, true),
                         intOrPercent(unavailable ? unavailable : &quarter, desired, false)};
    if (limits.maxSurge == 0 && limits.maxUnavailable == 0) limits.maxUnavailable = 1;
    // Keeps desired - maxUnavailable from going negative. With 0 replicas both percentages are 0,
    // the line above makes maxUnavailable 1, and this brings it back to 0.
    limits.maxUnavailable = std::min(limits.maxUnavailable, desired);
    return limits;
}

// Takes a plain number, a percentage such as "25%" or a number in a string. Only percentages
// depend on total and on the rounding. Null, other types and texts that do not parse give 0.
std::int64_t intOrPercent(const Json* value, std::int64_t total, bool roundUp) {
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_string()) {
        std::string s = value->get<std::string>();
        if (!s.empty() && s.back() == '%') {
            double pct = static_cast<double>(parseInteger(s.substr(0, s.size() - 1)).value_or(0));
            double v = pct * static_cast<double>(total) / 100.0;
            // The sum is done in floating point: 25% of 10 is 2.5, which becomes 3 rounded up and
            // 2 rounded down.
            return static_cast<std::int64_t>(roundUp ? std::ceil(v) : std::floor(v));
        }
        return parseInteger(s).value_or(0);
    }
    return 0;
}

std::string hex64(std::uint64_t seed) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // An xorshift generator stays at zero forever once its state is zero, so seed 0 is replaced.
    // The result depends on the seed alone, which keeps image and container IDs the same from run
    // to run.
    std::uint64_t x = seed ? seed : 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 64; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.push_back(digits[x & 15]);
    }
    return out;
}

std::string imageId(const std::string& image) {
    std::string repo = image.substr(0, image.rfind(':') == std::string::npos || image.rfind(':') < image.rfind('/')
                                           ? image.size()
                                           : image.rfind(':'));
    // Expands short names as container tools do: "web" becomes "docker.io/library/web" and
    // "team/web" becomes "docker.io/team/web". A dot before the first slash marks a registry host,
    // so "registry.example/team/web" keeps its name.
    if (repo.find('/') == std::string::npos) repo = "docker.io/library/" + repo;
    else if (repo.find('.') == std::string::npos || repo.find('.') > repo.find('/')) repo = "docker.io/" + repo;
    // The digest is seeded from the full image text, tag included, so one reference gives the same
    // ID on every start while a changed tag leads to another seed.
    return repo + "@sha256:" + hex64(fnv32a(image));
}

// Lets a test choose a failing image by name: an image that contains one of these texts makes
// startPod() leave the pod in ImagePullBackOff.
bool cannotPull(const std::string& image) {
    return image.find("doesnotexist") != std::string::npos || image.find("does-not-exist") != std::string::npos ||
           image.find("nonexistent") != std::string::npos;
}

Json condition(const std::string& type, const std::string& status, const std::string& now,
               const std::string& reason = {}, const std::string& message = {}) {
    Json c = {{"type", type}, {"status", status}, {"lastProbeTime", nullptr}, {"lastTransitionTime", now}};
    // Reason and message are left out when empty instead of being stored as empty texts.
    if (!reason.empty()) c["reason"] = reason;
    if (!message.empty()) c["message"] = message;
    return c;
}

std::string nodeAddress(const Json& node) {
    if (const Json* addrs = at(node, {"status", "addresses"}); addrs && addrs->is_array())
        for (const auto& a : *addrs)
            if (str(a, {"type"}) == "InternalIP") return str(a, {"address"});
    // A node without an InternalIP still needs some host address for its pods' status, so a fixed
    // one is used.
    return "10.0.0.1";
}

} // namespace

// Hashes the canonical template text and encodes the number's decimal digits, so the result has at
// most 10 characters. Deployments use it in ReplicaSet names and labels, StatefulSets and
// DaemonSets as their revision; equal templates give equal hashes, and that is how a current pod
// or ReplicaSet is recognised.
std::string podTemplateHash(const Json& templ) {
    return safeEncode(std::to_string(fnv32a(hashedTemplate(templ).dump())));
}

Controllers::Controllers(ObjectService& objects, ControllerOptions options)
    : m_objects(objects),
      m_store(objects.store()),
      m_options(options),
      m_types(std::make_unique<Types>(objects.registry())),
      m_context(std::make_unique<QObject>()) {
    // Index what is already stored, then follow the changes.
    for (const auto& pod : m_store.list(*m_types->pods)) {
        // Replaying stored pods as Added events sends them through the same code as live changes,
        // which fills the owner and node indexes and queues the pods with their owners. The event
        // has no previous object, so nothing is subtracted from the counts.
        ChangeEvent e;
        e.type = ChangeType::Added;
        e.collection = "pods";
        e.resource = m_types->pods;
        e.object = pod;
        onChange(e);
    }
    // Namespaces and Services are queued by hand, so those that existed before this object also
    // get their default objects and endpoints.
    for (const auto& ns : m_store.list(*m_types->namespaces)) enqueue("namespaces", "", ns->name());
    for (const auto& svc : m_store.list(*m_types->services)) enqueue("services", svc->namespaceName(), svc->name());
    // Subscribed only after the replay, so that a stored pod is not counted twice in the node
    // index.
    m_subscription = m_store.subscribe([this](const ChangeEvent& e) { onChange(e); });
}

Controllers::~Controllers() {
    // The callback captures this, so it has to be gone before the members it uses are destroyed.
    m_store.unsubscribe(m_subscription);
}

// Queues a key, not an object. By the time the key is handled the object may have changed or
// vanished, so reconcile() reads the store again.
void Controllers::enqueue(const std::string& collection, const std::string& ns, const std::string& name) {
    m_queue.emplace(collection, ns, name);
    scheduleRun();
}

void Controllers::scheduleRun() {
    // One pending timer is enough for any number of queued keys. During a run none is needed
    // either, because run() looks at the queue again at its end.
    if (m_runQueued || m_running) return;
    m_runQueued = true;
    // Zero delay means "on the next pass of the event loop", so a burst of changes is collected
    // first and nothing is reconciled inside the store's notification. The context object cancels
    // the timer when the controllers go away.
    QTimer::singleShot(0, m_context.get(), [this] {
        m_runQueued = false;
        run(false);
    });
}

// Runs the controllers in the caller's own stack and goes on through cut bursts until the queue is
// empty or the round limit is reached. Work that waits on a timer, such as a delayed pod start or
// a Job's run time, is not waited for.
void Controllers::settle() {
    run(true);
}

void Controllers::run(bool untilSettled) {
    // A nested call returns at once: the outer run drains whatever the nested caller has queued.
    if (m_running) return;
    m_running = true;
    // Rounds follow each other until the queue is empty (bounded). From the event loop, a run
    // stops after a round that cut a burst short, and goes on in a later pass, so that
    // requests are answered between bursts; a chain of small changes still settles in one run.
    for (int round = 0; round < 64 && !m_queue.empty(); ++round) {
        // Each round works on a snapshot, so keys queued by the reconcilers land in the emptied
        // queue and form the next round. The explicit clear is needed because a moved-from
        // container is only in a valid, unspecified state.
        auto batch = std::move(m_queue);
        m_queue.clear();
        m_burstCut = false;
        for (const auto& [collection, ns, name] : batch) {
            // Caught for each key, so one failing object does not keep the rest of the batch from
            // being handled.
            try {
                reconcile(collection, ns, name);
            } catch (const ApiError&) {
                // A conflict or a vanished object: the next change brings it back.
            }
        }
        if (!untilSettled && m_burstCut) break;
    }
    // The flag must be cleared before scheduleRun(), which does nothing while a run is active;
    // otherwise keys left over from a cut burst or from the 64-round limit would wait for some
    // later change.
    m_running = false;
    if (!m_queue.empty()) scheduleRun();
}

void Controllers::onChange(const ChangeEvent& event) {
    const std::string& c = event.collection;
    const Json& object = event.object->json();
    const std::string& ns = event.object->namespaceName();
    const std::string& name = event.object->name();
    // The form "namespace/name" is what ownedPods() splits again at the slash.
    std::string key = ns + "/" + name;
    if (c == "pods") {
        // The earlier version's contribution is taken out before the new one is added, so the
        // indexes stay right when a pod gets a node, changes its owner or is deleted. The guard
        // keeps the node count from going below zero.
        if (event.previous) {
            std::string oldOwner = controllerUid(event.previous->json());
            if (!oldOwner.empty()) m_podsByOwner[oldOwner].erase(key);
            std::string oldNode = str(event.previous->json(), {"spec", "nodeName"});
            if (!oldNode.empty() && m_podsOnNode[oldNode] > 0) --m_podsOnNode[oldNode];
        }
        if (event.type != ChangeType::Deleted) {
            std::string owner = controllerUid(object);
            if (!owner.empty()) m_podsByOwner[owner].insert(key);
            std::string node = str(object, {"spec", "nodeName"});
            if (!node.empty()) ++m_podsOnNode[node];
            enqueue("pods", ns, name);
        }
        // The owner is queued on every pod change, deletion included. That is how a lost pod gets
        // replaced and how readiness reaches the owner's status.
        if (const Json* ref = controllerRef(object)) {
            std::string kind = str(*ref, {"kind"});
            if (kind == "ReplicaSet") enqueue("replicasets.apps", ns, str(*ref, {"name"}));
            else if (kind == "StatefulSet") enqueue("statefulsets.apps", ns, str(*ref, {"name"}));
            else if (kind == "DaemonSet") enqueue("daemonsets.apps", ns, str(*ref, {"name"}));
            else if (kind == "Job") enqueue("jobs.batch", ns, str(*ref, {"name"}));
        }
        // Selectors are not checked here: each budget in the namespace is queued, and an
        // unaffected one computes the same status and writes nothing.
        for (const auto& pdb : m_store.list(*m_types->budgets, ns)) enqueue("poddisruptionbudgets.policy", ns, pdb->name());
        enqueueServicesOf(object);
        // The former labels count too. A pod whose label changed from app=a to app=b has to leave
        // the endpoints of one Service and join those of the other.
        if (event.previous) enqueueServicesOf(event.previous->json());
        // A new pod may be the first consumer a WaitForFirstConsumer claim is waiting for, so the
        // claims it mounts are looked at again. Later changes to the pod do not alter that answer.
        if (const Json* vols = at(object, {"spec", "volumes"}); vols && vols->is_array() && event.type == ChangeType::Added)
            for (const auto& v : *vols)
                if (const Json* claim = at(v, {"persistentVolumeClaim", "claimName"}); claim && claim->is_string())
                    enqueue("persistentvolumeclaims", ns, claim->get<std::string>());
        return;
    }
    if (c == "services") {
        // Deletions are queued as well, because reconcile() then removes the Endpoints object of
        // the missing Service.
        enqueue(c, ns, name);
        return;
    }
    // A deleted object needs no reconciling of its own, but a Deployment that loses a ReplicaSet
    // has to notice and make or count again.
    if (event.type == ChangeType::Deleted) {
        if (c == "replicasets.apps" || c == "statefulsets.apps" || c == "daemonsets.apps" || c == "jobs.batch") {
            if (const Json* ref = controllerRef(object); ref && str(*ref, {"kind"}) == "Deployment")
                enqueue("deployments.apps", ns, str(*ref, {"name"}));
        }
        return;
    }
    if (c == "replicasets.apps") {
        enqueue(c, ns, name);
        // A rollout depends on this: the Deployment takes one step, the ReplicaSet reports its new
        // status, and that change brings the Deployment back for the next step.
        if (const Json* ref = controllerRef(object); ref && str(*ref, {"kind"}) == "Deployment")
            enqueue("deployments.apps", ns, str(*ref, {"name"}));
    } else if (c == "deployments.apps" || c == "statefulsets.apps" || c == "daemonsets.apps" || c == "jobs.batch" ||
               c == "poddisruptionbudgets.policy" || c == "persistentvolumeclaims" ||
               c == "horizontalpodautoscalers.autoscaling") {
        enqueue(c, ns, name);
    } else if (c == "namespaces") {
        // Only a new namespace is queued, so a default ServiceAccount or CA ConfigMap that is
        // deleted later does not come back when the namespace is edited.
        if (event.type == ChangeType::Added) enqueue(c, "", name);
    } else if (c == "nodes") {
        // A changed label, taint or new node can alter where daemon pods belong, so all DaemonSets
        // of all namespaces are checked again.
        for (const auto& ds : m_store.list(*m_types->daemonSets)) enqueue("daemonsets.apps", ds->namespaceName(), ds->name());
        // True whenever the node is ready and not cordoned now, even if it was so before this
        // change. The pods it queues are checked again in reconcilePod(), so a needless entry does
        // no harm.
        bool becameReady = nodeReady(object) && !boolean(object, {"spec", "unschedulable"});
        if (becameReady) {
            for (const auto& pod : m_store.list(*m_types->pods)) {
                const Json& p = pod->json();
                // Two kinds of pods can profit from the node: those without any node yet, and
                // those bound to this one that startPod() left Pending because it was not ready.
                if (str(p, {"spec", "nodeName"}).empty() ||
                    (str(p, {"spec", "nodeName"}) == name && str(p, {"status", "phase"}) == "Pending"))
                    enqueue("pods", pod->namespaceName(), pod->name());
            }
        }
    }
    if (c == "deployments.apps" || c == "replicasets.apps" || c == "statefulsets.apps") {
        // Matched by target name alone; reconcileAutoscaler() then resolves the target by its kind
        // as well.
        for (const auto& hpa : m_store.list(*m_types->autoscalers, ns))
            if (str(hpa->json(), {"spec", "scaleTargetRef", "name"}) == name)
                enqueue("horizontalpodautoscalers.autoscaling", ns, hpa->name());
    }
}

// Turns a queued key back into the current object and picks its reconciler. A key whose object has
// vanished is skipped, except for a Service, whose Endpoints still have to be removed.
void Controllers::reconcile(const std::string& collection, const std::string& ns, const std::string& name) {
    const Types& t = *m_types;
    auto fetch = [&](const ResourceType* type) { return m_store.get(*type, ns, name); };
    if (collection == "pods") {
        if (auto o = fetch(t.pods)) reconcilePod(o);
    } else if (collection == "replicasets.apps") {
        if (auto o = fetch(t.replicaSets)) reconcileReplicaSet(o);
    } else if (collection == "deployments.apps") {
        if (auto o = fetch(t.deployments)) reconcileDeployment(o);
    } else if (collection == "statefulsets.apps") {
        if (auto o = fetch(t.statefulSets)) reconcileStatefulSet(o);
    } else if (collection == "daemonsets.apps") {
        if (auto o = fetch(t.daemonSets)) reconcileDaemonSet(o);
    } else if (collection == "jobs.batch") {
        if (auto o = fetch(t.jobs)) reconcileJob(o);
    } else if (collection == "poddisruptionbudgets.policy") {
        if (auto o = fetch(t.budgets)) reconcileBudget(o);
    } else if (collection == "persistentvolumeclaims") {
        if (auto o = fetch(t.claims)) reconcileClaim(o);
    } else if (collection == "horizontalpodautoscalers.autoscaling") {
        if (auto o = fetch(t.autoscalers)) reconcileAutoscaler(o);
    } else if (collection == "namespaces") {
        // Namespaces are stored without a namespace of their own, so the shared fetch helper,
        // which uses ns, is replaced by an explicit empty one.
        if (auto o = m_store.get(*t.namespaces, "", name)) reconcileNamespace(o);
    } else if (collection == "services") {
        if (auto o = fetch(t.services)) reconcileEndpoints(o);
        // A deleted Service's Endpoints go with it (its EndpointSlices are owned and collected).
        else if (m_store.get(*t.endpoints, ns, name)) m_objects.remove(*t.endpoints, ns, name, {});
    }
}

// Records a Kubernetes Event, or raises the count of the earlier one when uid, reason and message
// are the same. Three failed attempts with one message thus give a single Event with count 3, its
// lastTimestamp moved and its firstTimestamp kept.
void Controllers::recordEvent(const Json& involved, const std::string& type, const std::string& reason,
                              const std::string& message, const std::string& component, const std::string& host) {
    std::string uid = str(involved, {"metadata", "uid"});
    std::string ns = str(involved, {"metadata", "namespace"});
    // Events about cluster-wide objects such as nodes carry no namespace and are kept in
    // "default".
    if (ns.empty()) ns = "default";
    // Creating an Event in a namespace that is already gone would leave an orphan, so it is
    // dropped.
    if (!m_store.get(*m_types->namespaces, "", ns)) return;
    std::string now = nowRfc3339();
    std::string dedup = uid + "|" + reason + "|" + message;
    if (auto it = m_eventNames.find(dedup); it != m_eventNames.end()) {
        // The remembered name may belong to an Event that has been deleted since; then a new one
        // is written below and the map entry is replaced.
        if (ObjectPtr existing = m_store.get(*m_types->events, ns, it->second)) {
            Json next = existing->json();
            next["count"] = integer(next, {"count"}, 1) + 1;
            next["lastTimestamp"] = now;
            m_objects.save(*m_types->events, std::move(next), component);
            return;
        }
    }
    char buf[24];
    // Names need a distinct suffix even within one millisecond, so the time scaled to nanoseconds
    // gets the size of the map added, which grows with each new kind of event. A 64-bit number
    // takes at most 16 hex digits, so the buffer is large enough.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf,
                                   static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) * 1000000ULL +
                                       m_eventNames.size(),
                                   16);
    (void)ec;
    std::string name = str(involved, {"metadata", "name"}) + "." + std::string(buf, end);
    Json involvedObject = {{"kind", str(involved, {"kind"})},
                           {"name", str(involved, {"metadata", "name"})},
                           {"uid", uid},
                           {"apiVersion", str(involved, {"apiVersion"})},
                           {"resourceVersion", str(involved, {"metadata", "resourceVersion"})}};
    if (!str(involved, {"metadata", "namespace"}).empty()) involvedObject["namespace"] = ns;
    Json source = {{"component", component}};
    if (!host.empty()) source["host"] = host;
    Json event = {{"apiVersion", "v1"},
                  {"kind", "Event"},
                  {"metadata", {{"name", name}, {"namespace", ns}}},
                  {"involvedObject", involvedObject},
                  {"reason", reason},
                  {"message", message},
                  {"source", source},
                  {"firstTimestamp", now},
                  {"lastTimestamp", now},
                  {"count", 1},
                  {"type", type},
                  {"eventTime", nullptr},
                  {"reportingComponent", component},
                  {"reportingInstance", host}};
    m_objects.save(*m_types->events, std::move(event), component);
    m_eventNames[dedup] = name;
}

// Writes the status only if it differs from the stored one. Without this check each reconcile
// would cause a change, that change would queue the object again, and the queue would not come to
// rest. Reconcilers that put times in their conditions must therefore carry the old times over.
ObjectPtr Controllers::saveStatus(const ResourceType& type, const ObjectPtr& object, Json status,
                                  const std::string& manager) {
    if (object->json().value("status", Json::object()) == status) return object;
    Json next = object->json();
    next["status"] = std::move(status);
    return m_objects.save(type, std::move(next), manager, "status");
}

// Uses the owner index instead of listing every pod, and reads each pod from the store, so the
// result shows the state of this moment, including pods made or deleted earlier in the same
// reconcile. Finished and terminating pods are in it; callers filter them.
std::vector<ObjectPtr> Controllers::ownedPods(const std::string& ownerUid) const {
    std::vector<ObjectPtr> out;
    auto it = m_podsByOwner.find(ownerUid);
    if (it == m_podsByOwner.end()) return out;
    for (const auto& key : it->second) {
        auto slash = key.find('/');
        if (ObjectPtr p = m_store.get(*m_types->pods, key.substr(0, slash), key.substr(slash + 1))) out.push_back(p);
    }
    return out;
}

// Objects other than pods have no index, so the namespace is searched. Comparing uids keeps out
// objects that belong to an earlier owner of the same name.
std::vector<ObjectPtr> Controllers::ownedBy(const ResourceType& type, const std::string& ns,
                                            const std::string& ownerUid) const {
    std::vector<ObjectPtr> out;
    for (const auto& o : m_store.list(type, ns))
        if (controllerUid(o->json()) == ownerUid) out.push_back(o);
    return out;
}

// Makes a pod from an owner's template and records the event on the owner. An empty name asks for
// a generated one; a given nodeName binds the pod at once, so it does not go through schedule().
// Creation follows the API's create rules and may throw, which ends the owner's reconcile for this
// round.
ObjectPtr Controllers::createPod(const ObjectPtr& owner, const ResourceType& ownerType, const Json& templ,
                                 const std::string& name, const Json& extraLabels, const std::string& nodeName) {
    const Json& o = owner->json();
    Json metadata = templ.value("metadata", Json::object());
    // A template may carry these two fields, but a name in it would give all pods of the owner the
    // same name.
    metadata.erase("name");
    metadata.erase("creationTimestamp");
    Json& labels = metadata["labels"];
    if (!labels.is_object()) labels = Json::object();
    // Applied after the template's labels, so a revision label set by the controller wins over one
    // the template happens to contain.
    for (auto it = extraLabels.begin(); it != extraLabels.end(); ++it) labels[it.key()] = *it;
    if (name.empty()) metadata["generateName"] = owner->name() + "-";
    else metadata["name"] = name;
    metadata["namespace"] = owner->namespaceName();
    metadata["ownerReferences"] = Json::array({ownerReference(ownerType, o)});
    Json pod = {{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", metadata}, {"spec", templ.value("spec", Json::object())}};
    if (!nodeName.empty()) pod["spec"]["nodeName"] = nodeName;
    WriteOptions options;
    options.manager = kManager;
    ObjectPtr created = m_objects.create(*m_types->pods, owner->namespaceName(), std::move(pod), options);
    std::string component = ownerType.kind == "ReplicaSet"    ? "replicaset-controller"
                            : ownerType.kind == "StatefulSet" ? "statefulset-controller"
                            : ownerType.kind == "DaemonSet"   ? "daemonset-controller"
                                                              : "job-controller";
    std::string message = ownerType.kind == "StatefulSet"
                              ? "create Pod " + created->name() + " in StatefulSet " + owner->name() + " successful"
                              : "Created pod: " + created->name();
    recordEvent(o, "Normal", "SuccessfulCreate", message, component);
    return created;
}

// Deletes like an ordinary DELETE, so the pod may stay stored as terminating for a while. The
// event goes to the owner, which is passed in as the snapshot being reconciled.
void Controllers::deletePod(const ObjectPtr& pod, const ObjectPtr& owner, const std::string& ownerKind) {
    DeleteOptions options;
    m_objects.remove(*m_types->pods, pod->namespaceName(), pod->name(), options);
    std::string component = ownerKind == "ReplicaSet"    ? "replicaset-controller"
                            : ownerKind == "StatefulSet" ? "statefulset-controller"
                                                         : "daemonset-controller";
    std::string message = ownerKind == "StatefulSet"
                              ? "delete Pod " + pod->name() + " in StatefulSet " + owner->name() + " successful"
                              : "Deleted pod: " + pod->name();
    recordEvent(owner->json(), "Normal", "SuccessfulDelete", message, component);
}

// ---- scheduler and kubelet ----

bool Controllers::schedule(Json& pod) {
    // Returns whether the pod got a node; either way `pod` carries the scheduler's conditions.
    const Json& spec = pod["spec"];
    // Each rejected node is counted once, under the first reason that applies: not ready, then
    // cordoned, then a selector or taint that does not fit. The counts therefore add up to the
    // total in the message.
    std::vector<ObjectPtr> candidates;
    std::size_t total = 0, notReady = 0, cordoned = 0, selector = 0;
    for (const auto& node : m_store.list(*m_types->nodes)) {
        ++total;
        const Json& n = node->json();
        if (!nodeReady(n)) {
            ++notReady;
            continue;
        }
        if (boolean(n, {"spec", "unschedulable"})) {
            ++cordoned;
            continue;
        }
        if (!fits(spec, n, false)) {
            ++selector;
            continue;
        }
        candidates.push_back(node);
    }
    std::string now = nowRfc3339();
    if (candidates.empty()) {
        std::vector<std::string> reasons;
        if (selector) reasons.push_back(std::to_string(selector) + " node(s) didn't match Pod's node affinity/selector");
        if (notReady) reasons.push_back(std::to_string(notReady) + " node(s) had untolerated taint {node.kubernetes.io/not-ready: }");
        if (cordoned) reasons.push_back(std::to_string(cordoned) + " node(s) were unschedulable");
        std::string message = std::to_string(total) + "/" + std::to_string(total) + " nodes are available";
        // With three nodes, one not ready and two cordoned, the text starts "0/3 nodes are
        // available: 1 node(s) had untolerated taint {node.kubernetes.io/not-ready: }, 2 node(s)
        // were unschedulable". Without any node a separate wording is used.
        if (total > 0) {
            message = "0/" + std::to_string(total) + " nodes are available: ";
            for (std::size_t i = 0; i < reasons.size(); ++i) message += (i ? ", " : "") + reasons[i];
            message += ". preemption: 0/" + std::to_string(total) +
                       " nodes are available: " + std::to_string(total) +
                       " Preemption is not helpful for scheduling.";
        } else {
            message = "no nodes available to schedule pods";
        }
        Json status = pod.value("status", Json::object());
        status["phase"] = "Pending";
        status["conditions"] = Json::array({condition("PodScheduled", "False", now, "Unschedulable", message)});
        // The event is recorded only when the status text really changes, so a retry with the same
        // outcome stays quiet.
        if (pod["status"] != status) {
            pod["status"] = status;
            recordEvent(pod, "Warning", "FailedScheduling", message, "default-scheduler");
        }
        return false;
    }
    // The node with the fewest pods comes first. The sort is stable, so nodes with equal counts
    // keep the store's order: with counts a=2, b=1, c=1 the choice is b. Finished pods still count
    // until they are deleted.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const ObjectPtr& a, const ObjectPtr& b) {
        return m_podsOnNode[a->name()] < m_podsOnNode[b->name()];
    });
    std::string node = candidates.front()->name();
    // Only the caller's copy is changed here; the node's pod count rises when the saved pod comes
    // back through onChange().
    pod["spec"]["nodeName"] = node;
    pod["status"]["conditions"] = Json::array({condition("PodScheduled", "True", now)});
    recordEvent(pod, "Normal", "Scheduled",
                "Successfully assigned " + str(pod, {"metadata", "namespace"}) + "/" + str(pod, {"metadata", "name"}) +
                    " to " + node,
                "default-scheduler");
    return true;
}

// Takes a pod one step further: without a node it is scheduled and saved, and that save queues it
// again; with a node it is started in the next round. Finished and terminating pods are left
// alone.
void Controllers::reconcilePod(const ObjectPtr& podObject) {
    const Json& pod = podObject->json();
    if (terminating(pod) || terminal(pod)) return;
    if (str(pod, {"spec", "nodeName"}).empty()) {
        Json next = pod;
        schedule(next);
        // Saved even when no node was found, because the copy then carries the Unschedulable
        // condition. The pod is tried again when a node changes and is usable.
        m_objects.save(*m_types->pods, std::move(next), "kube-scheduler");
        return;
    }
    // The presence of containerStatuses marks a pod that startPod() has already handled, so one
    // that waits for its delay or for an image is not started anew each time it is queued.
    if (str(pod, {"status", "phase"}) == "Pending" && !at(pod, {"status", "containerStatuses"})) startPod(podObject);
}

void Controllers::startPod(const ObjectPtr& podObject) {
    const Json& pod = podObject->json();
    std::string nodeName = str(pod, {"spec", "nodeName"});
    ObjectPtr node = m_store.get(*m_types->nodes, "", nodeName);
    // The pod stays Pending without container statuses, which lets reconcilePod() start it once
    // the node is reported ready.
    if (!node || !nodeReady(node->json())) return;
    std::string now = nowRfc3339();
    Json next = pod;
    Json& status = next["status"];
    std::string hostIp = nodeAddress(node->json());
    status["hostIP"] = hostIp;
    status["hostIPs"] = Json::array({{{"ip", hostIp}}});
    status["startTime"] = now;
    const Json* containers = at(pod, {"spec", "containers"});
    // A pod passes here twice when a start delay is set: first it gets ContainerCreating and a
    // timer, then its uid is in m_started and the same function lets it run.
    bool delayed = m_options.podStartDelay.count() > 0 && !m_started.count(str(pod, {"metadata", "uid"}));
    bool pullFailure = false;
    Json statuses = Json::array();
    int index = 0;
    for (const auto& c : containers && containers->is_array() ? *containers : Json::array()) {
        std::string image = str(c, {"image"});
        std::string name = str(c, {"name"});
        Json s = {{"name", name}, {"image", image}, {"imageID", ""}, {"ready", false}, {"restartCount", 0},
                  {"started", false}, {"lastState", Json::object()}};
        // One image that cannot be pulled keeps the whole pod Pending and without an address, even
        // though its other containers are still shown as running.
        if (cannotPull(image)) {
            pullFailure = true;
            s["state"] = {{"waiting", {{"reason", "ImagePullBackOff"},
                                       {"message", "Back-off pulling image \"" + image + "\""}}}};
            recordEvent(pod, "Normal", "Pulling", "Pulling image \"" + image + "\"", "kubelet", nodeName);
            recordEvent(pod, "Warning", "Failed",
                        "Failed to pull image \"" + image + "\": rpc error: code = NotFound desc = failed to pull and "
                        "unpack image \"" + image + "\": not found",
                        "kubelet", nodeName);
            recordEvent(pod, "Warning", "Failed", "Error: ErrImagePull", "kubelet", nodeName);
            recordEvent(pod, "Normal", "BackOff", "Back-off pulling image \"" + image + "\"", "kubelet", nodeName);
        } else if (delayed) {
            s["state"] = {{"waiting", {{"reason", "ContainerCreating"}}}};
        } else {
            s["imageID"] = imageId(image);
            // Built from the pod name, the container name and the position, so the containers of
            // one pod get different seeds and the ID does not change between two runs with the
            // same names.
            s["containerID"] = "containerd://" + hex64(fnv32a(podObject->name() + name) + static_cast<std::uint64_t>(index));
            s["ready"] = true;
            s["started"] = true;
            s["state"] = {{"running", {{"startedAt", now}}}};
            recordEvent(pod, "Normal", "Pulled",
                        "Container image \"" + image + "\" already present on machine", "kubelet", nodeName);
            recordEvent(pod, "Normal", "Created", "Created container " + name, "kubelet", nodeName);
            recordEvent(pod, "Normal", "Started", "Started container " + name, "kubelet", nodeName);
        }
        statuses.push_back(std::move(s));
        ++index;
    }
    // Init containers are not run; once the pod starts they are reported as finished with exit
    // code 0. Until then no status is written for them.
    if (const Json* inits = at(pod, {"spec", "initContainers"}); inits && inits->is_array() && !pullFailure && !delayed) {
        Json initStatuses = Json::array();
        for (const auto& c : *inits)
            initStatuses.push_back({{"name", str(c, {"name"})}, {"image", str(c, {"image"})},
                                    {"imageID", imageId(str(c, {"image"}))}, {"ready", true}, {"restartCount", 0},
                                    {"started", false},
                                    {"state", {{"terminated", {{"exitCode", 0}, {"reason", "Completed"},
                                                               {"startedAt", now}, {"finishedAt", now}}}}}});
        status["initContainerStatuses"] = initStatuses;
    }
    status["containerStatuses"] = statuses;
    bool running = !pullFailure && !delayed;
    if (running) {
        int n = m_nextIp++;
        std::string ip = "10.244." + std::to_string((n / 250) % 250) + "." + std::to_string(n % 250 + 1);
        status["podIP"] = ip;
        status["podIPs"] = Json::array({{{"ip", ip}}});
        status["phase"] = "Running";
    } else {
        status["phase"] = "Pending";
    }
    std::string readyStatus = running ? "True" : "False";
    // With a failed pull the pod's surroundings are ready and only the image is missing, so this
    // is True; during a start delay it is still False.
    Json conditions = Json::array({condition("PodReadyToStartContainers", running || pullFailure ? "True" : "False", now),
                                   condition("Initialized", "True", now)});
    if (running) {
        conditions.push_back(condition("Ready", "True", now));
        conditions.push_back(condition("ContainersReady", "True", now));
    } else {
        std::string names;
        for (const auto& s : statuses) names += (names.empty() ? "" : " ") + str(s, {"name"});
        conditions.push_back(condition("Ready", "False", now, "ContainersNotReady",
                                       "containers with unready status: [" + names + "]"));
        conditions.push_back(condition("ContainersReady", "False", now, "ContainersNotReady",
                                       "containers with unready status: [" + names + "]"));
    }
    conditions.push_back(condition("PodScheduled", "True", now));
    status["conditions"] = conditions;
    // The status is saved before any timer is set, so that a timer that fires finds the pod with
    // its container statuses in the store.
    m_objects.save(*m_types->pods, std::move(next), "kubelet", "status");
    std::string ns = podObject->namespaceName();
    std::string name = podObject->name();
    std::string uid = str(pod, {"metadata", "uid"});
    if (delayed) {
        m_podStarts.add(m_options.podStartDelay, [this, ns, name, uid] {
            ObjectPtr current = m_store.get(*m_types->pods, ns, name);
            // The timer knows the pod by name, and in the meantime that name may belong to a new
            // pod. Comparing the uid keeps an old timer from starting the wrong one.
            if (!current || str(current->json(), {"metadata", "uid"}) != uid || terminating(current->json())) return;
            // Must come before the call: otherwise startPod() would see the delay again and set
            // another timer instead of starting the pod.
            m_started.insert(uid);
            startPod(current);
        });
        return;
    }
    if (running) {
        // Only pods controlled by a Job end by themselves, after jobRunTime; the others run until
        // they are deleted or changed from outside.
        if (const Json* ref = controllerRef(pod); ref && str(*ref, {"kind"}) == "Job") {
            QTimer::singleShot(m_options.jobRunTime, m_context.get(),
                               [this, ns, name, uid] { finishJobPod(ns, name, uid); });
        }
    }
}

// Starts at once the pods that would still sit out their start delay. A pod has to be bound and
// already show container statuses, so unscheduled pods and those on a node that is not ready are
// passed over.
void Controllers::startWaitingPods() {
    for (const auto& pod : m_store.list(*m_types->pods)) {
        const Json& p = pod->json();
        std::string uid = str(p, {"metadata", "uid"});
        if (m_started.count(uid) || terminating(p) || str(p, {"status", "phase"}) != "Pending" ||
            str(p, {"spec", "nodeName"}).empty() || !at(p, {"status", "containerStatuses"}))
            continue;
        m_started.insert(uid);
        startPod(pod);
    }
}

// The timer's end of a Job pod. It does nothing if the pod was replaced, deleted or has finished
// by other means, so it cannot turn a pod that a test made fail into a successful one. The saved
// change queues the Job, which then counts the success.
void Controllers::finishJobPod(const std::string& ns, const std::string& name, const std::string& uid) {
    ObjectPtr current = m_store.get(*m_types->pods, ns, name);
    if (!current || str(current->json(), {"metadata", "uid"}) != uid || terminating(current->json()) ||
        terminal(current->json()))
        return;
    std::string now = nowRfc3339();
    Json next = current->json();
    Json& status = next["status"];
    status["phase"] = "Succeeded";
    if (Json* statuses = &status["containerStatuses"]; statuses->is_array())
        for (auto& s : *statuses) {
            // Read before the state is replaced below, since the start time exists only in
            // state.running.
            std::string started = str(s, {"state", "running", "startedAt"}, now);
            s["ready"] = false;
            s["started"] = false;
            s["state"] = {{"terminated", {{"exitCode", 0}, {"reason", "Completed"}, {"startedAt", started},
                                          {"finishedAt", now}, {"containerID", str(s, {"containerID"})}}}};
        }
    status["conditions"] = Json::array({condition("PodReadyToStartContainers", "False", now),
                                        condition("Initialized", "True", now, "PodCompleted"),
                                        condition("Ready", "False", now, "PodCompleted"),
                                        condition("ContainersReady", "False", now, "PodCompleted"),
                                        condition("PodScheduled", "True", now)});
    m_objects.save(*m_types->pods, std::move(next), "kubelet", "status");
}

// ---- ReplicaSets and Deployments ----

void Controllers::reconcileReplicaSet(const ObjectPtr& rsObject) {
    const Json& rs = rsObject->json();
    if (terminating(rs)) return;
    std::string uid = str(rs, {"metadata", "uid"});
    std::int64_t desired = integer(rs, {"spec", "replicas"}, 1);
    // Finished and terminating pods do not count, so a replacement is made as soon as a pod begins
    // to terminate, not only once it has gone.
    std::vector<ObjectPtr> active;
    for (const auto& p : ownedPods(uid))
        if (!terminating(p->json()) && !terminal(p->json())) active.push_back(p);
    auto count = static_cast<std::int64_t>(active.size());
    const Json& templ = rs["spec"]["template"];
    // As a cluster's ReplicaSet controller does, one pass makes or deletes at most a burst of
    // pods; each of them brings the ReplicaSet back, and the next pass takes the next burst.
    const std::int64_t burst = std::max<std::int64_t>(1, m_options.burstReplicas);
    // Tells run() to let the event loop breathe after this round. The earlier value is kept, so
    // another ReplicaSet's cut in the same round is not forgotten. Scaling from 0 to 1200 with a
    // burst of 500 takes passes of 500, 500 and 200, and the first two set the flag.
    m_burstCut = m_burstCut || std::abs(desired - count) > burst;
    for (std::int64_t i = count; i < std::min(desired, count + burst); ++i)
        createPod(rsObject, *m_types->replicaSets, templ, {}, Json::object());
    if (count > desired) {
        // Unscheduled, pending and not-ready pods go first, then the newest.
        struct Candidate {
            int rank;
            std::string created;
            ObjectPtr pod;
        };
        std::vector<Candidate> candidates;
        candidates.reserve(active.size());
        for (auto& pod : active) {
            const Json& p = pod->json();
            int rank = str(p, {"spec", "nodeName"}).empty()         ? 0
                       : str(p, {"status", "phase"}) == "Pending" ? 1
                       : !podReady(p)                             ? 2
                                                                  : 3;
            // The sort keys are taken out beforehand, because the pod pointer moves into the
            // candidate and the comparison should not have to read the JSON again.
            candidates.push_back({rank, str(p, {"metadata", "creationTimestamp"}), std::move(pod)});
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            // Creation times are RFC 3339 texts of one format, so comparing them as text compares
            // them by time; the greater one is the newer pod and goes first.
            return a.created > b.created;
        });
        const std::int64_t excess = std::min(count - desired, burst);
        for (std::int64_t i = 0; i < excess; ++i) deletePod(candidates[static_cast<std::size_t>(i)].pod, rsObject, "ReplicaSet");
    }
    // Counted afresh from the store, because pods have been made or deleted above. No minimum
    // ready time is applied, so a ready pod is also an available one.
    std::int64_t replicas = 0, ready = 0, labeled = 0;
    LabelSelector selector = LabelSelector::fromObject(rs["spec"].value("selector", Json::object()));
    for (const auto& p : ownedPods(uid)) {
        if (terminating(p->json()) || terminal(p->json())) continue;
        ++replicas;
        if (podReady(p->json())) ++ready;
        if (selector.matches(p->json())) ++labeled;
    }
    ObjectPtr current = m_store.get(*m_types->replicaSets, rsObject->namespaceName(), rsObject->name());
    if (!current) return;
    // Recording the generation tells the Deployment that this status belongs to the current spec;
    // reconcileDeployment() holds back its next rollout step until it does.
    Json status = {{"replicas", replicas},
                   {"fullyLabeledReplicas", labeled},
                   {"readyReplicas", ready},
                   {"availableReplicas", ready},
                   {"observedGeneration", integer(current->json(), {"metadata", "generation"}, 1)}};
    // Zero counts are left out, as the real API omits them. Readers use integer(), which takes a
    // missing field as 0.
    if (ready == 0) status.erase("readyReplicas"), status.erase("availableReplicas");
    if (labeled == 0) status.erase("fullyLabeledReplicas");
    saveStatus(*m_types->replicaSets, current, status, kManager);
}

// Finds or makes the ReplicaSet for the current template, moves the sizes one step toward the
// wanted state, removes surplus history and then reports status. Pods are not touched directly:
// the ReplicaSets make and delete them, and their status changes call this again. A paused
// Deployment skips to the status part.
void Controllers::reconcileDeployment(const ObjectPtr& deployObject) {
    const Json& d = deployObject->json();
    if (terminating(d)) return;
    const std::string& ns = deployObject->namespaceName();
    std::string uid = str(d, {"metadata", "uid"});
    std::int64_t desired = integer(d, {"spec", "replicas"}, 1);
    const Json& templ = d["spec"]["template"];
    std::string hash = podTemplateHash(templ);
    bool recreate = str(d, {"spec", "strategy", "type"}) == "Recreate";
    RolloutLimits limits = rolloutLimits(d);
    auto owned = ownedBy(*m_types->replicaSets, ns, uid);
    std::int64_t maxRevision = 0;
    ObjectPtr current;
    for (const auto& rs : owned) {
        maxRevision = std::max(maxRevision, revisionNumber(rs->json()));
        // The hash label decides which ReplicaSet is current. Going back to an earlier template
        // thus finds its old ReplicaSet again instead of making a new one.
        if (str(rs->json(), {"metadata", "labels", "pod-template-hash"}) == hash) current = rs;
    }
    bool paused = boolean(d, {"spec", "paused"});
    auto scaleTo = [&](const ObjectPtr& rs, std::int64_t replicas) -> ObjectPtr {
        std::int64_t from = specReplicas(rs->json());
        // No change means no write and no event, so callers may ask for the size that is already
        // set.
        if (from == replicas) return rs;
        Json next = rs->json();
        next["spec"]["replicas"] = replicas;
        next["metadata"]["annotations"]["deployment.kubernetes.io/desired-replicas"] = std::to_string(desired);
        next["metadata"]["annotations"]["deployment.kubernetes.io/max-replicas"] =
            std::to_string(desired + limits.maxSurge);
        ObjectPtr saved = m_objects.save(*m_types->replicaSets, std::move(next), kManager);
        recordEvent(d, "Normal", "ScalingReplicaSet",
                    std::string(replicas > from ? "Scaled up" : "Scaled down") + " replica set " + rs->name() +
                        " to " + std::to_string(replicas) + " from " + std::to_string(from),
                    "deployment-controller");
        return saved;
    };
    if (!paused) {
        std::vector<ObjectPtr> old;
        std::int64_t total = 0, oldPods = 0;
        // Holds the rollout while some ReplicaSet has not yet reported on its latest spec. Acting
        // on availability figures from before the last scaling could remove more old pods than
        // maxUnavailable allows.
        bool settled = true;  // every ReplicaSet's status tells of its current spec
        for (const auto& rs : owned) {
            total += specReplicas(rs->json());
            if (!terminating(rs->json()) &&
                integer(rs->json(), {"status", "observedGeneration"}) < integer(rs->json(), {"metadata", "generation"}, 1))
                settled = false;
            if (current && rs->name() == current->name()) continue;
            old.push_back(rs);
            oldPods += integer(rs->json(), {"status", "replicas"});
        }
        // Oldest first, as the controller scales old ReplicaSets down.
        std::stable_sort(old.begin(), old.end(), [](const ObjectPtr& a, const ObjectPtr& b) {
            return std::pair(str(a->json(), {"metadata", "creationTimestamp"}), a->name()) <
                   std::pair(str(b->json(), {"metadata", "creationTimestamp"}), b->name());
        });
        // The first size of a new ReplicaSet: all at once when nothing else runs, else within the surge.
        auto firstSize = [&](std::int64_t have) {
            // Recreate waits until the old ReplicaSets have size 0 and report no pods, and then
            // goes to full size in one step.
            if (recreate) return oldPods == 0 && total == have ? desired : have;
            // The room left under desired + maxSurge, counting the specs of all ReplicaSets. With
            // 4 desired, a surge of 1 and 4 old replicas the new one gets 1; with nothing else
            // there the room is 5 and the clamp limits it to 4.
            std::int64_t room = desired + limits.maxSurge - total;
            return have + std::clamp<std::int64_t>(room, 0, std::max<std::int64_t>(0, desired - have));
        };
        if (!current) {
            Json rsTemplate = templ;
            // The hash goes into the template's labels and into the selector, so the ReplicaSets
            // of one Deployment do not select each other's pods.
            rsTemplate["metadata"]["labels"]["pod-template-hash"] = hash;
            Json selector = d["spec"].value("selector", Json::object());
            selector["matchLabels"]["pod-template-hash"] = hash;
            Json annotations = Json::object();
            if (const Json* a = at(d, {"metadata", "annotations"}); a && a->is_object())
                for (auto it = a->begin(); it != a->end(); ++it)
                    if (it.key().rfind("deployment.kubernetes.io/", 0) != 0 &&
                        it.key() != "kubectl.kubernetes.io/last-applied-configuration")
                        annotations[it.key()] = *it;
            annotations[kRevision] = std::to_string(maxRevision + 1);
            annotations["deployment.kubernetes.io/desired-replicas"] = std::to_string(desired);
            annotations["deployment.kubernetes.io/max-replicas"] = std::to_string(desired + limits.maxSurge);
            Json labels = rsTemplate["metadata"]["labels"];
            std::int64_t replicas = firstSize(0);
            Json rs = {{"apiVersion", "apps/v1"},
                       {"kind", "ReplicaSet"},
                       {"metadata",
                        {{"name", deployObject->name() + "-" + hash},
                         {"namespace", ns},
                         {"labels", labels},
                         {"annotations", annotations},
                         {"ownerReferences", Json::array({ownerReference(*m_types->deployments, d)})}}},
                       {"spec", {{"replicas", replicas}, {"selector", selector}, {"template", rsTemplate}}}};
            WriteOptions options;
            options.manager = kManager;
            current = m_objects.create(*m_types->replicaSets, ns, std::move(rs), options);
            if (replicas > 0)
                recordEvent(d, "Normal", "ScalingReplicaSet",
                            "Scaled up replica set " + current->name() + " to " + std::to_string(replicas) + " from 0",
                            "deployment-controller");
            maxRevision += 1;
        } else if (revisionNumber(current->json()) < maxRevision) {
            // An older template is back (rollout undo): its ReplicaSet takes the next revision.
            Json next = current->json();
            // With revisions 1, 2 and 3, going back to the template of 1 gives its ReplicaSet
            // revision 4 and adds "1" to its history. The numbers only grow, so the current
            // ReplicaSet always has the highest one.
            std::string history = str(next, {"metadata", "annotations", "deployment.kubernetes.io/revision-history"});
            history += (history.empty() ? "" : ",") + revisionOf(next);
            next["metadata"]["annotations"]["deployment.kubernetes.io/revision-history"] = history;
            next["metadata"]["annotations"][kRevision] = std::to_string(maxRevision + 1);
            current = m_objects.save(*m_types->replicaSets, std::move(next), kManager);
            maxRevision += 1;
        } else if (settled) {
            // One step of the rollout per reconcile; the ReplicaSets' next status brings the next.
            std::int64_t have = specReplicas(current->json());
            std::int64_t oldTotal = total - have;
            if (recreate) {
                // The old ReplicaSets are scaled to 0 first. The new one follows in a later
                // reconcile, once oldPods, which comes from their status, has reached 0.
                for (const auto& rs : old)
                    if (specReplicas(rs->json()) > 0) scaleTo(rs, 0);
                if (oldPods == 0) current = scaleTo(current, desired);
            } else if (have > desired) {
                current = scaleTo(current, desired);
            } else if (std::int64_t up = firstSize(have); up > have) {
                current = scaleTo(current, up);
            } else if (oldTotal > 0) {
                // Old pods go as far as availability allows: unhealthy ones first, then
                // available ones down to desired - maxUnavailable.
                std::int64_t minAvailable = desired - limits.maxUnavailable;
                // How many old pods may go in all, where new pods that are not available yet are
                // held back from the sum. With 4 desired, maxUnavailable 1, 4 old and 1 new pod
                // the minimum is 3: the budget is 5 - 3 - 1 = 1 while the new pod starts, and 5 -
                // 3 - 0 = 2 once it is available.
                std::int64_t budget = total - minAvailable - (have - availableReplicas(current->json()));
                std::int64_t available = availableReplicas(current->json());
                for (const auto& rs : old) available += availableReplicas(rs->json());
                // How many available pods may be lost. In the same example 4 available pods leave
                // a surplus of 1 while the new pod starts, and 5 leave 2, so the old ReplicaSet
                // goes from 4 to 3 or to 2.
                std::int64_t surplus = budget > 0 ? available - minAvailable : 0;
                for (auto& rs : old) {
                    std::int64_t replicas = specReplicas(rs->json());
                    std::int64_t unhealthy = replicas - availableReplicas(rs->json());
                    // Unavailable old pods serve nobody, so removing them costs no availability;
                    // only the budget limits them.
                    if (budget <= 0 || replicas == 0 || unhealthy <= 0) continue;
                    std::int64_t down = std::min(budget, unhealthy);
                    // The saved object replaces the list entry, so the second loop starts from the
                    // reduced size and does not write over it with the old one.
                    rs = scaleTo(rs, replicas - down);
                    budget -= down;
                }
                for (const auto& rs : old) {
                    std::int64_t replicas = specReplicas(rs->json());
                    if (surplus <= 0 || replicas == 0) continue;
                    std::int64_t down = std::min(replicas, surplus);
                    scaleTo(rs, replicas - down);
                    surplus -= down;
                }
            }
        }
        // History beyond revisionHistoryLimit goes, oldest first.
        std::int64_t limit = integer(d, {"spec", "revisionHistoryLimit"}, 10);
        std::vector<ObjectPtr> retired;
        // Only ReplicaSets that want no pods and report none may go, and never the current one, so
        // cleaning up the history cannot take running pods with it.
        for (const auto& rs : ownedBy(*m_types->replicaSets, ns, uid))
            if (rs->name() != current->name() && specReplicas(rs->json()) == 0 &&
                integer(rs->json(), {"status", "replicas"}) == 0)
                retired.push_back(rs);
        std::sort(retired.begin(), retired.end(), [](const ObjectPtr& a, const ObjectPtr& b) {
            return revisionNumber(a->json()) < revisionNumber(b->json());
        });
        // The signed comparison copes with a limit of 0, which removes every retired ReplicaSet.
        // With 12 retired and a limit of 10, the two with the lowest revisions go.
        for (std::size_t i = 0; static_cast<std::int64_t>(retired.size() - i) > limit; ++i)
            m_objects.remove(*m_types->replicaSets, ns, retired[i]->name(), {});
    }
    // Read again, because the snapshot passed in may be outdated after the writes above; the
    // revision and the status are put on the latest version.
    ObjectPtr latest = m_store.get(*m_types->deployments, ns, deployObject->name());
    if (!latest) return;
    if (current && revisionOf(latest->json()) != revisionOf(current->json())) {
        Json next = latest->json();
        next["metadata"]["annotations"][kRevision] = revisionOf(current->json());
        latest = m_objects.save(*m_types->deployments, std::move(next), kManager);
    }
    std::int64_t replicas = 0, ready = 0, updated = 0;
    for (const auto& rs : ownedBy(*m_types->replicaSets, ns, uid)) {
        replicas += integer(rs->json(), {"status", "replicas"});
        ready += integer(rs->json(), {"status", "readyReplicas"});
        if (current && rs->name() == current->name()) updated = integer(rs->json(), {"status", "replicas"});
    }
    std::string now = nowRfc3339();
    const Json* oldConditions = at(latest->json(), {"status", "conditions"});
    // A condition whose type, status and reason are unchanged keeps its times. With a new time at
    // each pass the status would always differ, and saveStatus() would set off one reconcile after
    // another.
    auto keepTime = [&](Json c) {
        if (oldConditions && oldConditions->is_array())
            for (const auto& o : *oldConditions)
                if (str(o, {"type"}) == str(c, {"type"}) && str(o, {"status"}) == str(c, {"status"}) &&
                    str(o, {"reason"}) == str(c, {"reason"})) {
                    c["lastTransitionTime"] = o.value("lastTransitionTime", now);
                    c["lastUpdateTime"] = o.value("lastUpdateTime", now);
                }
        return c;
    };
    // With 4 desired and maxUnavailable 1, three ready pods are enough for Available. Being
    // complete asks for more: all pods are of the new template, all are ready and no old ones are
    // left.
    bool available = ready >= desired - limits.maxUnavailable;
    bool complete = current && updated == desired && replicas == desired && ready == desired;
    Json conditions = Json::array();
    conditions.push_back(keepTime({{"type", "Available"},
                                   {"status", available ? "True" : "False"},
                                   {"lastUpdateTime", now},
                                   {"lastTransitionTime", now},
                                   {"reason", available ? "MinimumReplicasAvailable" : "MinimumReplicasUnavailable"},
                                   {"message", available ? "Deployment has minimum availability."
                                                         : "Deployment does not have minimum availability."}}));
    // A paused Deployment may have no ReplicaSet for its template; then there is no progress to
    // report.
    if (current) {
        conditions.push_back(keepTime({{"type", "Progressing"},
                                       {"status", "True"},
                                       {"lastUpdateTime", now},
                                       {"lastTransitionTime", now},
                                       {"reason", complete ? "NewReplicaSetAvailable" : "ReplicaSetUpdated"},
                                       {"message", complete ? "ReplicaSet \"" + current->name() +
                                                                  "\" has successfully progressed."
                                                            : "ReplicaSet \"" + current->name() + "\" is progressing."}}));
    }
    Json status = {{"observedGeneration", integer(latest->json(), {"metadata", "generation"}, 1)},
                   {"replicas", replicas},
                   {"updatedReplicas", updated},
                   {"readyReplicas", ready},
                   {"availableReplicas", ready},
                   {"conditions", conditions}};
    // Appears only while pods are missing, as do the other counts that are left out at zero below.
    if (desired - ready > 0) status["unavailableReplicas"] = desired - ready;
    if (replicas == 0) status.erase("replicas");
    if (ready == 0) status.erase("readyReplicas"), status.erase("availableReplicas");
    if (updated == 0) status.erase("updatedReplicas");
    saveStatus(*m_types->deployments, latest, status, kManager);
}

// ---- StatefulSets, DaemonSets, Jobs ----

void Controllers::reconcileStatefulSet(const ObjectPtr& stsObject) {
    const Json& s = stsObject->json();
    if (terminating(s)) return;
    const std::string& ns = stsObject->namespaceName();
    const std::string& name = stsObject->name();
    std::string uid = str(s, {"metadata", "uid"});
    std::int64_t desired = integer(s, {"spec", "replicas"}, 1);
    // OrderedReady is the default: a pod is made only when all those with lower numbers are ready.
    // With any other policy all missing pods are made in one pass.
    bool ordered = str(s, {"spec", "podManagementPolicy"}, "OrderedReady") == "OrderedReady";
    const Json& templ = s["spec"]["template"];
    std::string revision = name + "-" + podTemplateHash(templ);
    std::map<std::int64_t, ObjectPtr> byOrdinal;
    for (const auto& p : ownedPods(uid)) {
        const std::string& podName = p->name();
        // The number follows the set's name and a dash: for the set "web" the pod "web-2" gives 2.
        // Names too short or without a number after the dash are ignored.
        if (podName.size() <= name.size() + 1) continue;
        if (auto ordinal = parseInteger(podName.substr(name.size() + 1))) byOrdinal[*ordinal] = p;
    }
    bool allReady = true;
    for (std::int64_t i = 0; i < desired; ++i) {
        auto it = byOrdinal.find(i);
        if (it == byOrdinal.end()) {
            // The name is fixed by the number, so a replacement for web-1 is again web-1. A
            // terminating pod still holds its name and counts as not ready, so its successor waits
            // until it has gone.
            std::string podName = name + "-" + std::to_string(i);
            Json podTemplate = templ;
            Json& spec = podTemplate["spec"];
            // Hostname and subdomain give the pod its stable DNS name; reconcileEndpoints()
            // publishes the hostname when the subdomain equals the Service's name.
            spec["hostname"] = podName;
            if (!str(s, {"spec", "serviceName"}).empty()) spec["subdomain"] = str(s, {"spec", "serviceName"});
            if (const Json* claims = at(s, {"spec", "volumeClaimTemplates"}); claims && claims->is_array()) {
                for (const auto& claim : *claims) {
                    std::string claimName = str(claim, {"metadata", "name"}) + "-" + podName;
                    // The claim is named after the template and the pod, such as "data-web-0", and
                    // is reused if it exists. A pod that is deleted and made again, or scaled away
                    // and back, finds its earlier volume.
                    if (!m_store.get(*m_types->claims, ns, claimName)) {
                        Json pvc = claim;
                        pvc["apiVersion"] = "v1";
                        pvc["kind"] = "PersistentVolumeClaim";
                        pvc["metadata"] = {{"name", claimName}, {"namespace", ns},
                                           {"labels", templ["metadata"].value("labels", Json::object())}};
                        pvc.erase("status");
                        WriteOptions options;
                        options.manager = kManager;
                        m_objects.create(*m_types->claims, ns, std::move(pvc), options);
                    }
                    Json& volumes = spec["volumes"];
                    if (!volumes.is_array()) volumes = Json::array();
                    volumes.push_back({{"name", str(claim, {"metadata", "name"})},
                                       {"persistentVolumeClaim", {{"claimName", claimName}}}});
                }
            }
            createPod(stsObject, *m_types->statefulSets, podTemplate, podName,
                      {{"statefulset.kubernetes.io/pod-name", podName},
                       {"apps.kubernetes.io/pod-index", std::to_string(i)},
                       {"controller-revision-hash", revision}});
            // The new pod is not ready in this pass, so the rolling update below must not begin,
            // and in ordered mode the pods with higher numbers wait.
            allReady = false;
            if (ordered) break;
            continue;
        }
        if (!podReady(it->second->json())) {
            allReady = false;
            if (ordered) break;
        }
    }
    // Scale down from the highest ordinal; roll outdated pods one at a time once all are ready.
    for (auto it = byOrdinal.rbegin(); it != byOrdinal.rend(); ++it) {
        // Goes through the numbers from the highest down and skips pods that are already
        // terminating. Ordered sets delete one pod per pass, others all surplus pods at once.
        if (it->first >= desired && !terminating(it->second->json())) {
            deletePod(it->second, stsObject, "StatefulSet");
            if (ordered) break;
        }
    }
    // Only a fully ready set loses a pod to an update. The deletion makes the set incomplete, so
    // the next outdated pod has to wait until the replacement is ready.
    if (allReady) {
        for (auto it = byOrdinal.rbegin(); it != byOrdinal.rend(); ++it) {
            if (it->first >= desired || terminating(it->second->json())) continue;
            // The revision label was set when the pod was made, so a changed template shows up as
            // a mismatch; the highest number is replaced first.
            if (str(it->second->json(), {"metadata", "labels", "controller-revision-hash"}) != revision) {
                deletePod(it->second, stsObject, "StatefulSet");
                break;
            }
        }
    }
    // Counted from the store again, since pods may have been made or deleted above.
    std::int64_t replicas = 0, ready = 0, updatedCount = 0;
    for (const auto& p : ownedPods(uid)) {
        if (terminating(p->json()) || terminal(p->json())) continue;
        ++replicas;
        if (podReady(p->json())) ++ready;
        if (str(p->json(), {"metadata", "labels", "controller-revision-hash"}) == revision) ++updatedCount;
    }
    ObjectPtr latest = m_store.get(*m_types->statefulSets, ns, name);
    if (!latest) return;
    Json status = {{"observedGeneration", integer(latest->json(), {"metadata", "generation"}, 1)},
                   {"replicas", replicas},
                   {"readyReplicas", ready},
                   {"currentReplicas", updatedCount},
                   {"updatedReplicas", updatedCount},
                   {"availableReplicas", ready},
                   {"currentRevision", revision},
                   {"updateRevision", revision},
                   {"collisionCount", 0}};
    saveStatus(*m_types->statefulSets, latest, status, kManager);
}

void Controllers::reconcileDaemonSet(const ObjectPtr& dsObject) {
    const Json& ds = dsObject->json();
    if (terminating(ds)) return;
    const std::string& ns = dsObject->namespaceName();
    std::string uid = str(ds, {"metadata", "uid"});
    const Json& templ = ds["spec"]["template"];
    std::string revision = podTemplateHash(templ);
    // Live pods by the node they are bound to. An entry is also needed for nodes that turn out not
    // to be eligible, because those pods are deleted further down.
    std::map<std::string, std::vector<ObjectPtr>> byNode;
    for (const auto& p : ownedPods(uid))
        if (!terminating(p->json())) byNode[str(p->json(), {"spec", "nodeName"})].push_back(p);
    std::int64_t desired = 0;
    std::set<std::string> eligible;
    for (const auto& node : m_store.list(*m_types->nodes)) {
        // Readiness is not asked for, and the daemon flag tolerates the built-in node taints, so a
        // node that is down or cordoned still counts as one that should have a pod.
        if (!fits(templ.value("spec", Json::object()), node->json(), true)) continue;
        ++desired;
        eligible.insert(node->name());
        auto& pods = byNode[node->name()];
        // Outdated pods are deleted and, as none of the current revision is found then, replaced
        // within the same pass. A template change thus rolls over all nodes at once.
        for (const auto& p : pods)
            if (str(p->json(), {"metadata", "labels", "controller-revision-hash"}) != revision)
                deletePod(p, dsObject, "DaemonSet");
        bool current = std::any_of(pods.begin(), pods.end(), [&](const ObjectPtr& p) {
            return str(p->json(), {"metadata", "labels", "controller-revision-hash"}) == revision;
        });
        if (!current) {
            Json podTemplate = templ;
            // The pod is pinned to its node by name, as the real controller writes it. Here the
            // affinity is for readers of the object only: createPod() also sets nodeName, which is
            // what binds the pod.
            podTemplate["spec"]["affinity"]["nodeAffinity"]["requiredDuringSchedulingIgnoredDuringExecution"] = {
                {"nodeSelectorTerms",
                 Json::array({{{"matchFields", Json::array({{{"key", "metadata.name"},
                                                             {"operator", "In"},
                                                             {"values", Json::array({node->name()})}}})}}})}};
            // Added to the template's own tolerations, so that the stored pod shows what
            // tolerates() grants to daemon pods anyway.
            Json tolerations = podTemplate["spec"].value("tolerations", Json::array());
            for (const char* key : {"node.kubernetes.io/not-ready", "node.kubernetes.io/unreachable"})
                tolerations.push_back({{"key", key}, {"operator", "Exists"}, {"effect", "NoExecute"}});
            for (const char* key : {"node.kubernetes.io/disk-pressure", "node.kubernetes.io/memory-pressure",
                                    "node.kubernetes.io/pid-pressure", "node.kubernetes.io/unschedulable"})
                tolerations.push_back({{"key", key}, {"operator", "Exists"}, {"effect", "NoSchedule"}});
            podTemplate["spec"]["tolerations"] = tolerations;
            ObjectPtr pod = createPod(dsObject, *m_types->daemonSets, podTemplate, {},
                                      {{"controller-revision-hash", revision}, {"pod-template-generation",
                                                                                std::to_string(integer(ds, {"metadata", "generation"}, 1))}},
                                      node->name());
            // The pod was bound without going through schedule(), so the event the scheduler would
            // have recorded is written here.
            recordEvent(pod->json(), "Normal", "Scheduled",
                        "Successfully assigned " + ns + "/" + pod->name() + " to " + node->name(), "default-scheduler");
        }
    }
    // Pods on nodes that no longer fit, for instance after a new taint or a changed label, are
    // removed.
    for (const auto& [node, pods] : byNode)
        if (!eligible.count(node))
            for (const auto& p : pods) deletePod(p, dsObject, "DaemonSet");
    // Only pods on eligible nodes enter the counts, so those just removed do not show up even if
    // they are still stored.
    std::int64_t scheduled = 0, ready = 0, updatedCount = 0;
    for (const auto& p : ownedPods(uid)) {
        if (terminating(p->json())) continue;
        if (!eligible.count(str(p->json(), {"spec", "nodeName"}))) continue;
        ++scheduled;
        if (podReady(p->json())) ++ready;
        if (str(p->json(), {"metadata", "labels", "controller-revision-hash"}) == revision) ++updatedCount;
    }
    ObjectPtr latest = m_store.get(*m_types->daemonSets, ns, dsObject->name());
    if (!latest) return;
    Json status = {{"currentNumberScheduled", scheduled},
                   {"desiredNumberScheduled", desired},
                   {"numberMisscheduled", 0},
                   {"numberReady", ready},
                   {"numberAvailable", ready},
                   {"updatedNumberScheduled", updatedCount},
                   {"observedGeneration", integer(latest->json(), {"metadata", "generation"}, 1)}};
    if (desired - ready > 0) status["numberUnavailable"] = desired - ready;
    saveStatus(*m_types->daemonSets, latest, status, kManager);
}

void Controllers::reconcileJob(const ObjectPtr& jobObject) {
    const Json& job = jobObject->json();
    if (terminating(job)) return;
    // A finished Job is left as it is. This also keeps the closing event and the completion time
    // from being written again when its pods change later.
    if (const Json* conds = at(job, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if ((str(c, {"type"}) == "Complete" || str(c, {"type"}) == "Failed") && str(c, {"status"}) == "True") return;
    std::string uid = str(job, {"metadata", "uid"});
    std::int64_t completions = integer(job, {"spec", "completions"}, 1);
    std::int64_t parallelism = integer(job, {"spec", "parallelism"}, 1);
    std::int64_t active = 0, ready = 0, succeeded = 0, failed = 0;
    for (const auto& p : ownedPods(uid)) {
        const Json& pod = p->json();
        std::string phase = str(pod, {"status", "phase"});
        // Finished pods count by phase even while they are being deleted; a pod that is deleted
        // before it finishes counts as nothing and is replaced.
        if (phase == "Succeeded") ++succeeded;
        else if (phase == "Failed") ++failed;
        else if (!terminating(pod)) {
            ++active;
            if (podReady(pod)) ++ready;
        }
    }
    // More failed pods than the back-off limit allows fail the Job; its running pods go.
    bool failing = failed > integer(job, {"spec", "backoffLimit"}, 6);
    // With the default limit of 6 the seventh failed pod fails the Job.
    if (failing) {
        for (const auto& p : ownedPods(uid)) {
            if (terminal(p->json()) || terminating(p->json())) continue;
            m_objects.remove(*m_types->pods, p->namespaceName(), p->name(), {});
            --active;
            // Looks at the snapshot from before the deletion, so a pod that was ready is still
            // seen as such and is taken out of the ready count.
            if (podReady(p->json())) --ready;
        }
    }
    bool suspended = boolean(job, {"spec", "suspend"});
    if (!failing && !suspended && succeeded < completions) {
        // Limited by free slots and by the successes still missing. With 5 completions,
        // parallelism 3, 1 succeeded and 2 active, it is min(1, 2) = 1. With 4 succeeded and none
        // active, it is min(3, 1) = 1. A negative result makes no pods.
        std::int64_t want = std::min(parallelism - active, completions - succeeded - active);
        for (std::int64_t i = 0; i < want; ++i) {
            createPod(jobObject, *m_types->jobs, job["spec"]["template"], {}, Json::object());
            ++active;
        }
    }
    ObjectPtr latest = m_store.get(*m_types->jobs, jobObject->namespaceName(), jobObject->name());
    if (!latest) return;
    std::string now = nowRfc3339();
    // Starts from the stored status, so that startTime, set in the first pass that is not
    // suspended, survives the later ones.
    Json status = latest->json().value("status", Json::object());
    if (!status.contains("startTime") && !suspended) status["startTime"] = now;
    status["active"] = active;
    status["ready"] = ready;
    status["terminating"] = 0;
    status["uncountedTerminatedPods"] = Json::object();
    if (succeeded) status["succeeded"] = succeeded;
    if (failed) status["failed"] = failed;
    if (active == 0) status.erase("active");
    // The condition sets of Kubernetes 1.32: the interim condition first, then the final one.
    auto finished = [&](const char* interim, const char* final, const char* reason, const char* message) {
        Json conditions = Json::array();
        for (const char* type : {interim, final})
            conditions.push_back({{"type", type}, {"status", "True"}, {"reason", reason}, {"message", message},
                                  {"lastProbeTime", now}, {"lastTransitionTime", now}});
        status["conditions"] = conditions;
    };
    if (failing) {
        finished("FailureTarget", "Failed", "BackoffLimitExceeded", "Job has reached the specified backoff limit");
        // The status is stored before the event, and its conditions make the next reconcile return
        // at the top, so the event is recorded once.
        saveStatus(*m_types->jobs, latest, status, kManager);
        recordEvent(latest->json(), "Warning", "BackoffLimitExceeded", "Job has reached the specified backoff limit",
                    "job-controller");
        return;
    }
    // A Job with 0 completions meets this at once and completes without ever having made a pod.
    if (succeeded >= completions) {
        status["completionTime"] = now;
        finished("SuccessCriteriaMet", "Complete", "CompletionsReached", "Reached expected number of succeeded pods");
        saveStatus(*m_types->jobs, latest, status, kManager);
        recordEvent(latest->json(), "Normal", "Completed", "Job completed", "job-controller");
        return;
    }
    saveStatus(*m_types->jobs, latest, status, kManager);
}

// ---- budgets, claims, autoscalers, namespaces ----

void Controllers::reconcileBudget(const ObjectPtr& pdbObject) {
    const Json& pdb = pdbObject->json();
    const Json* selectorJson = at(pdb, {"spec", "selector"});
    LabelSelector selector = LabelSelector::fromObject(selectorJson ? *selectorJson : Json::object());
    std::int64_t expected = 0, healthy = 0;
    // An absent or empty selector selects nothing here, so such a budget expects 0 pods instead of
    // covering the whole namespace.
    if (selectorJson && selectorJson->is_object() && !selectorJson->empty()) {
        for (const auto& p : m_store.list(*m_types->pods, pdbObject->namespaceName())) {
            if (!selector.matches(p->json()) || terminal(p->json())) continue;
            ++expected;
            if (podReady(p->json())) ++healthy;
        }
    }
    std::int64_t desiredHealthy = 0;
    // Percentages refer to the matching pods and round up. With 5 pods a minAvailable of 50% means
    // 3, so 5 healthy pods allow 2 disruptions; a maxUnavailable of 30% means 2, which also leaves
    // 3 required. If both are set, minAvailable wins.
    if (const Json* min = at(pdb, {"spec", "minAvailable"})) desiredHealthy = intOrPercent(min, expected, true);
    else if (const Json* max = at(pdb, {"spec", "maxUnavailable"}))
        desiredHealthy = std::max<std::int64_t>(0, expected - intOrPercent(max, expected, true));
    // Never negative: when fewer pods are healthy than required, no disruption is allowed.
    std::int64_t allowed = std::max<std::int64_t>(0, healthy - desiredHealthy);
    std::string now = nowRfc3339();
    Json status = {{"observedGeneration", integer(pdb, {"metadata", "generation"}, 1)},
                   {"disruptionsAllowed", allowed},
                   {"currentHealthy", healthy},
                   {"desiredHealthy", desiredHealthy},
                   {"expectedPods", expected},
                   {"conditions", Json::array({{{"type", "DisruptionAllowed"},
                                                {"status", allowed > 0 ? "True" : "False"},
                                                {"reason", allowed > 0 ? "SufficientPods" : "InsufficientPods"},
                                                {"message", ""},
                                                {"observedGeneration", integer(pdb, {"metadata", "generation"}, 1)},
                                                {"lastTransitionTime", now}}})}};
    const Json* old = at(pdb, {"status", "conditions"});
    // The time moves only when the condition turns from True to False or back. Otherwise each pod
    // change would store a new status even with all counts the same.
    if (old && old->is_array() && !old->empty() && str((*old)[0], {"status"}) == str(status["conditions"][0], {"status"}))
        status["conditions"][0]["lastTransitionTime"] = (*old)[0].value("lastTransitionTime", now);
    saveStatus(*m_types->budgets, pdbObject, status, kManager);
}

void Controllers::reconcileClaim(const ObjectPtr& claimObject) {
    const Json& pvc = claimObject->json();
    // A bound claim is final here, so its volume is provisioned only once.
    if (terminating(pvc) || str(pvc, {"status", "phase"}) == "Bound") return;
    std::string className = str(pvc, {"spec", "storageClassName"});
    ObjectPtr storageClass;
    if (className.empty()) {
        // A claim that names no class takes the one annotated as default; if several are, the last
        // in the store's order is used.
        for (const auto& sc : m_store.list(*m_types->storageClasses))
            if (str(sc->json(), {"metadata", "annotations", "storageclass.kubernetes.io/is-default-class"}) == "true")
                storageClass = sc;
    } else {
        storageClass = m_store.get(*m_types->storageClasses, "", className);
    }
    // Without a matching class the claim stays unbound, and so does one that names its volume
    // itself, since nothing is provisioned for it.
    if (!storageClass || !str(pvc, {"spec", "volumeName"}).empty()) return;
    const std::string& ns = claimObject->namespaceName();
    if (str(storageClass->json(), {"volumeBindingMode"}) == "WaitForFirstConsumer") {
        bool used = false;
        for (const auto& p : m_store.list(*m_types->pods, ns))
            if (const Json* vols = at(p->json(), {"spec", "volumes"}); vols && vols->is_array())
                for (const auto& v : *vols)
                    if (str(v, {"persistentVolumeClaim", "claimName"}) == claimObject->name()) used = true;
        // The claim waits until some pod in the namespace mounts it; onChange() queues it again
        // when such a pod is added.
        if (!used) {
            recordEvent(pvc, "Normal", "WaitForFirstConsumer",
                        "waiting for first consumer to be created before binding", "persistentvolume-controller");
            return;
        }
    }
    // The uid makes the name unique, so a claim deleted and made again under the same name gets a
    // new volume.
    std::string volumeName = "pvc-" + str(pvc, {"metadata", "uid"});
    std::string size = str(pvc, {"spec", "resources", "requests", "storage"}, "1Gi");
    Json modes = pvc["spec"].value("accessModes", Json::array({"ReadWriteOnce"}));
    Json pv = {{"apiVersion", "v1"},
               {"kind", "PersistentVolume"},
               {"metadata",
                {{"name", volumeName},
                 {"annotations", {{"pv.kubernetes.io/provisioned-by", str(storageClass->json(), {"provisioner"})}}},
                 {"finalizers", Json::array({"kubernetes.io/pv-protection"})}}},
               {"spec",
                {{"capacity", {{"storage", size}}},
                 {"accessModes", modes},
                 {"persistentVolumeReclaimPolicy", str(storageClass->json(), {"reclaimPolicy"}, "Delete")},
                 {"storageClassName", storageClass->name()},
                 {"volumeMode", str(pvc, {"spec", "volumeMode"}, "Filesystem")},
                 {"hostPath", {{"path", "/var/lib/sim-volumes/" + volumeName}, {"type", ""}}},
                 {"claimRef",
                  {{"kind", "PersistentVolumeClaim"},
                   {"namespace", ns},
                   {"name", claimObject->name()},
                   {"uid", str(pvc, {"metadata", "uid"})},
                   {"apiVersion", "v1"},
                   {"resourceVersion", std::to_string(claimObject->resourceVersion())}}}}},
               {"status", {{"phase", "Bound"}}}};
    // The volume is saved before the claim, so that a claim that points to it never refers to
    // something not yet stored.
    m_objects.save(*m_types->volumes, std::move(pv), "kube-controller-manager");
    Json next = pvc;
    next["spec"]["volumeName"] = volumeName;
    // A claim that relied on the default class gets it written in, so a later change of the
    // default does not alter what it says.
    if (className.empty()) next["spec"]["storageClassName"] = storageClass->name();
    next["metadata"]["annotations"]["pv.kubernetes.io/bind-completed"] = "yes";
    next["metadata"]["annotations"]["pv.kubernetes.io/bound-by-controller"] = "yes";
    // The size and modes are those that were asked for, so the claim reports the same capacity as
    // the volume made for it.
    next["status"] = {{"phase", "Bound"}, {"accessModes", modes}, {"capacity", {{"storage", size}}}};
    ObjectPtr bound = m_objects.save(*m_types->claims, std::move(next), "kube-controller-manager");
    recordEvent(bound->json(), "Normal", "ProvisioningSucceeded",
                "Successfully provisioned volume " + volumeName, str(storageClass->json(), {"provisioner"}));
}

void Controllers::reconcileAutoscaler(const ObjectPtr& hpaObject) {
    const Json& hpa = hpaObject->json();
    std::string kind = str(hpa, {"spec", "scaleTargetRef", "kind"});
    std::string name = str(hpa, {"spec", "scaleTargetRef", "name"});
    const ResourceType* type = kind == "Deployment"    ? m_types->deployments
                               : kind == "StatefulSet" ? m_types->statefulSets
                               : kind == "ReplicaSet"  ? m_types->replicaSets
                                                       : nullptr;
    // Targets of other kinds are ignored and the autoscaler's status stays as it is.
    if (!type) return;
    ObjectPtr target = m_store.get(*type, hpaObject->namespaceName(), name);
    if (!target) return;
    std::int64_t replicas = integer(target->json(), {"status", "replicas"});
    // No metrics are looked at: the wanted size is the target's own, brought within the limits. A
    // target at 12 with a minimum of 2 and a maximum of 10 gives 10. Only the status is written;
    // the target is not scaled.
    std::int64_t desired = std::clamp<std::int64_t>(integer(target->json(), {"spec", "replicas"}, 1),
                                                    integer(hpa, {"spec", "minReplicas"}, 1),
                                                    std::max<std::int64_t>(1, integer(hpa, {"spec", "maxReplicas"}, 1)));
    Json status = hpa.value("status", Json::object());
    status["currentReplicas"] = replicas;
    status["desiredReplicas"] = desired;
    saveStatus(*m_types->autoscalers, hpaObject, status, kManager);
}

void Controllers::reconcileNamespace(const ObjectPtr& nsObject) {
    if (terminating(nsObject->json())) return;
    const std::string& ns = nsObject->name();
    // Each object is made only if missing, so one that was put there beforehand with its own
    // content is kept.
    if (!m_store.get(*m_types->serviceAccounts, ns, "default")) {
        m_objects.save(*m_types->serviceAccounts,
                       {{"apiVersion", "v1"}, {"kind", "ServiceAccount"}, {"metadata", {{"name", "default"}, {"namespace", ns}}}},
                       kManager);
    }
    if (!m_store.get(*m_types->configMaps, ns, "kube-root-ca.crt")) {
        m_objects.save(*m_types->configMaps,
                       {{"apiVersion", "v1"},
                        {"kind", "ConfigMap"},
                        {"metadata",
                         {{"name", "kube-root-ca.crt"},
                          {"namespace", ns},
                          {"annotations", {{"kubernetes.io/description",
                                            "Contains a CA bundle that can be used to verify the kube-apiserver when "
                                            "using internal endpoints such as the internal service IP or "
                                            "kubernetes.default.svc. No other usage is guaranteed across distributions "
                                            "of Kubernetes clusters."}}}}},
                        {"data", {{"ca.crt", m_options.caPem}}}},
                       kManager);
    }
}

// ---- endpoints ----

namespace {

// These two labels mark the slices written here: the first names the Service, the second the
// writer. Slices that carry another writer's name are neither reused nor deleted.
const char* kServiceNameLabel = "kubernetes.io/service-name";
const char* kManagedByLabel = "endpointslice.kubernetes.io/managed-by";
const char* kSliceController = "endpointslice-controller.k8s.io";

// Null for a missing or empty selector alike, because an empty one would otherwise match every pod
// in the namespace.
const Json* serviceSelector(const Json& service) {
    const Json* selector = at(service, {"spec", "selector"});
    return selector && selector->is_object() && !selector->empty() ? selector : nullptr;
}

// The ports a Service reaches on one pod: a named targetPort resolves through the pod's
// container ports (a pod without that name is not reached on it), a missing one is the port.
Json podPorts(const Json& service, const Json& pod) {
    Json out = Json::array();
    if (const Json* ports = at(service, {"spec", "ports"}); ports && ports->is_array()) {
        for (const auto& p : *ports) {
            const Json* target = at(p, {"targetPort"});
            std::int64_t number = integer(p, {"port"});
            if (target && target->is_number_integer()) {
                number = target->get<std::int64_t>();
            } else if (target && target->is_string()) {
                std::string wanted = target->get<std::string>();
                // A text such as "8080" is taken as the number; anything else gives 0 and is
                // looked up among the container port names.
                number = parseInteger(wanted).value_or(0);
                if (const Json* containers = at(pod, {"spec", "containers"}); !number && containers && containers->is_array())
                    for (const auto& c : *containers)
                        if (const Json* cports = at(c, {"ports"}); cports && cports->is_array())
                            for (const auto& cp : *cports)
                                if (str(cp, {"name"}) == wanted) number = integer(cp, {"containerPort"});
                if (!number) continue;
            }
            // The name is kept even when empty, as EndpointSlices show it; reconcileEndpoints()
            // removes empty names for the Endpoints object.
            Json port = {{"name", str(p, {"name"})}, {"port", number}, {"protocol", str(p, {"protocol"}, "TCP")}};
            if (const Json* app = at(p, {"appProtocol"}); app && app->is_string()) port["appProtocol"] = *app;
            out.push_back(std::move(port));
        }
    }
    return out;
}

} // namespace

// Queues each Service whose selector matches this version of the pod. onChange() calls it for the
// new and the earlier version, so both the Services gained and those lost are covered.
void Controllers::enqueueServicesOf(const Json& pod) {
    const std::string ns = str(pod, {"metadata", "namespace"});
    for (const auto& svc : m_store.list(*m_types->services, ns)) {
        const Json* selector = serviceSelector(svc->json());
        if (selector && LabelSelector::fromObject({{"matchLabels", *selector}}).matches(pod))
            enqueue("services", ns, svc->name());
    }
}

// Derives both forms of a Service's endpoints from the pods it selects: one Endpoints object with
// the Service's name and a set of EndpointSlices. Both are built anew in a fixed order and
// compared with what is stored, so a pod change that does not affect the addresses causes no
// write.
void Controllers::reconcileEndpoints(const ObjectPtr& serviceObject) {
    // Services without a selector keep the endpoints their owner writes.
    const Json& svc = serviceObject->json();
    const Json* selector = serviceSelector(svc);
    if (!selector || terminating(svc)) return;
    const std::string& ns = serviceObject->namespaceName();
    const std::string& name = serviceObject->name();
    LabelSelector matcher = LabelSelector::fromObject({{"matchLabels", *selector}});
    bool publishNotReady = boolean(svc, {"spec", "publishNotReadyAddresses"});
    bool headless = str(svc, {"spec", "clusterIP"}) == "None";
    // A Service without ports is told apart from one whose ports do not resolve on a pod: in the
    // first case the pod is still listed, in the second it is left out.
    bool portless = !at(svc, {"spec", "ports"}) || svc["spec"]["ports"].empty();

    // Matching pods with an address, grouped by the ports the Service reaches on them.
    std::map<std::string, std::pair<Json, std::vector<ObjectPtr>>> groups;
    for (const auto& pod : m_store.list(*m_types->pods, ns)) {
        const Json& p = pod->json();
        // Pods get their address when they start, so those that are pending or waiting for an
        // image do not appear at all.
        if (!matcher.matches(p) || terminal(p) || str(p, {"status", "podIP"}).empty()) continue;
        Json ports = podPorts(svc, p);
        if (ports.empty() && !portless) continue;
        // The text of the resolved ports is the group key. If the port name "http" means 8080 on
        // some pods and 9090 on others, this makes two groups, because one list of ports cannot
        // describe both.
        auto& group = groups[ports.dump()];
        group.first = ports;
        group.second.push_back(pod);
    }
    auto targetRef = [](const Json& pod) {
        return Json{{"kind", "Pod"},
                    {"namespace", str(pod, {"metadata", "namespace"})},
                    {"name", str(pod, {"metadata", "name"})},
                    {"uid", str(pod, {"metadata", "uid"})}};
    };
    auto hostname = [&](const Json& pod) {
        std::string host = str(pod, {"spec", "hostname"});
        // The hostname is published only if the pod's subdomain names this very Service; a
        // StatefulSet's pods meet this for their governing Service.
        return !host.empty() && str(pod, {"spec", "subdomain"}) == name ? host : std::string();
    };
    Json labels = svc["metadata"].value("labels", Json::object());
    if (headless) labels["service.kubernetes.io/headless"] = "";

    // Endpoints: ready addresses and not-ready ones per port set; terminating pods are left out.
    Json subsets = Json::array();
    for (const auto& [key, group] : groups) {
        Json ready = Json::array(), notReady = Json::array();
        for (const auto& pod : group.second) {
            const Json& p = pod->json();
            // With publishNotReadyAddresses the Service wants every pod listed, so terminating
            // pods stay and all of them count as ready.
            if (terminating(p) && !publishNotReady) continue;
            Json address = {{"ip", str(p, {"status", "podIP"})}, {"targetRef", targetRef(p)}};
            if (!str(p, {"spec", "nodeName"}).empty()) address["nodeName"] = str(p, {"spec", "nodeName"});
            if (std::string host = hostname(p); !host.empty()) address["hostname"] = host;
            (publishNotReady || podReady(p) ? ready : notReady).push_back(std::move(address));
        }
        auto byIp = [](const Json& a, const Json& b) { return str(a, {"ip"}) < str(b, {"ip"}); };
        std::sort(ready.begin(), ready.end(), byIp);
        std::sort(notReady.begin(), notReady.end(), byIp);
        // A group can be empty when all its pods are terminating; it then adds no subset.
        if (ready.empty() && notReady.empty()) continue;
        Json subset = Json::object();
        if (!ready.empty()) subset["addresses"] = ready;
        if (!notReady.empty()) subset["notReadyAddresses"] = notReady;
        if (!group.first.empty()) {
            Json ports = group.first;
            for (auto& port : ports)
                if (str(port, {"name"}).empty()) port.erase("name");
            subset["ports"] = ports;
        }
        subsets.push_back(std::move(subset));
    }
    ObjectPtr endpoints = m_store.get(*m_types->endpoints, ns, name);
    // Starts from the stored object, so that the metadata the server filled in stays and the
    // comparison below sees only real differences.
    Json wanted = endpoints ? endpoints->json()
                            : Json{{"apiVersion", "v1"}, {"kind", "Endpoints"},
                                   {"metadata", {{"name", name}, {"namespace", ns}}}};
    wanted["metadata"]["labels"] = labels;
    if (subsets.empty()) wanted.erase("subsets");
    else wanted["subsets"] = subsets;
    if (!endpoints || wanted != endpoints->json()) m_objects.save(*m_types->endpoints, std::move(wanted), "endpoint-controller");

    // EndpointSlices: one per port set (an empty one when no pod matches), every pod with its state.
    Json sliceLabels = labels;
    sliceLabels[kServiceNameLabel] = name;
    sliceLabels[kManagedByLabel] = kSliceController;
    std::vector<Json> slices;
    for (const auto& [key, group] : groups) {
        Json list = Json::array();
        for (const auto& pod : group.second) {
            const Json& p = pod->json();
            // Unlike in the Endpoints object, a terminating pod stays in the slice: it may go on
            // serving while ready is already false, which lets clients finish their work with it.
            bool serving = publishNotReady || readyCondition(p);
            Json endpoint = {{"addresses", Json::array({str(p, {"status", "podIP"})})},
                             {"conditions", {{"ready", serving && !terminating(p)},
                                             {"serving", serving},
                                             {"terminating", terminating(p)}}},
                             {"targetRef", targetRef(p)}};
            std::string nodeName = str(p, {"spec", "nodeName"});
            if (!nodeName.empty()) {
                endpoint["nodeName"] = nodeName;
                // The zone comes from the node's label and is left out when the node is gone or
                // has none.
                if (ObjectPtr node = m_store.get(*m_types->nodes, "", nodeName)) {
                    std::string zone = str(node->json(), {"metadata", "labels", "topology.kubernetes.io/zone"});
                    if (!zone.empty()) endpoint["zone"] = zone;
                }
            }
            if (std::string host = hostname(p); !host.empty()) endpoint["hostname"] = host;
            list.push_back(std::move(endpoint));
        }
        std::sort(list.begin(), list.end(),
                  [](const Json& a, const Json& b) { return a["addresses"][0] < b["addresses"][0]; });
        slices.push_back({{"endpoints", list}, {"ports", group.first}});
    }
    // A Service without matching pods still gets one empty slice, which tells a client that the
    // Service is known but has no endpoints.
    if (slices.empty()) slices.push_back({{"endpoints", Json::array()}, {"ports", Json::array()}});
    std::vector<ObjectPtr> existing;
    for (const auto& slice : m_store.list(*m_types->endpointSlices, ns)) {
        const Json& e = slice->json();
        if (str(e, {"metadata", "labels", kServiceNameLabel}) == name &&
            str(e, {"metadata", "labels", kManagedByLabel}) == kSliceController)
            existing.push_back(slice);
    }
    // The Service owns its slices, so they are collected with it; the Endpoints object has no
    // owner reference and is removed in reconcile().
    Json owner = ownerReference(*m_types->services, svc);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Slices are reused by position, whatever ports they held before. With 2 wanted and 3
        // existing, the first two are updated and the third is deleted at the end; with 2 wanted
        // and 1 existing, one is created under a generated name.
        Json wantedSlice = i < existing.size()
                               ? existing[i]->json()
                               : Json{{"apiVersion", "discovery.k8s.io/v1"}, {"kind", "EndpointSlice"},
                                      {"metadata", {{"generateName", name + "-"}, {"namespace", ns}}}};
        wantedSlice["metadata"]["labels"] = sliceLabels;
        wantedSlice["metadata"]["ownerReferences"] = Json::array({owner});
        wantedSlice["addressType"] = "IPv4";
        wantedSlice["endpoints"] = slices[i]["endpoints"];
        wantedSlice["ports"] = slices[i]["ports"];
        if (i < existing.size()) {
            if (wantedSlice != existing[i]->json())
                m_objects.save(*m_types->endpointSlices, std::move(wantedSlice), "endpointslice-controller");
            continue;
        }
        WriteOptions options;
        options.manager = "endpointslice-controller";
        m_objects.create(*m_types->endpointSlices, ns, std::move(wantedSlice), options);
    }
    for (std::size_t i = slices.size(); i < existing.size(); ++i)
        m_objects.remove(*m_types->endpointSlices, ns, existing[i]->name(), {});
}

} // namespace tolvik::sim
