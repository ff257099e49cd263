/*
 * Keeps a tally of pods and one of nodes current from list and watch callbacks, and derives the
 * unhealthy counts and the Issues list from them. A list goes through listed() to tallyTask(),
 * which builds a fresh tally on the pool while apply() holds back events; the task then replays
 * these and swaps the tally in. Outside that window apply() changes the tally directly. Both paths
 * end in changed(), which updates the count and marks the issues for rebuilding.
 */
#include "app/state/HealthWatches.h"

#include "kube/client/PoolJob.h"
#include "kube/core/model/ObjectSummary.h"

namespace tolvik {

// ---- value types

QString HealthWatches::Issue::id() const {
    return QString::fromStdString(ref.id() + "/" + object->id());
}

// The pointer comparison comes first so that shared instances skip the deep comparison. When the
// pointers differ both are dereferenced, so neither object may be null.
bool operator==(const HealthWatches::Issue& a, const HealthWatches::Issue& b) {
    return a.ref == b.ref && a.reason == b.reason && (a.object == b.object || *a.object == *b.object);
}

// ---- construction and lifetime

HealthWatches::HealthWatches(SharedListWatches& listWatches, QObject* parent)
    : QObject(parent),
      m_listWatches(listWatches),
      m_pods({[](const K8sObject& o) { return o.id(); }, [](const K8sObject& o) { return o.isUnhealthy(); },
              [](const K8sObject& o) {
                  return std::pair{std::string(o.namespaceName().value_or(std::string_view())), std::string(o.name())};
              }}),
      m_nodes({[](const K8sObject& o) { return o.id(); }, [](const K8sObject& o) { return o.isNodeNotReady(); },
               [](const K8sObject& o) { return std::pair{std::string(), std::string(o.name())}; }}) {}

HealthWatches::~HealthWatches() { stop(); }

void HealthWatches::stop() {
    // Subscriptions are dropped before the jobs are cancelled, so no new list can start another
    // tally in between.
    m_podWatch = {};
    m_nodeWatch = {};
    for (Tallying* t : {&m_podTallying, &m_nodeTallying}) {
        t->job.cancel();
        // With the held list still set and no job left to drain it, apply() would only queue
        // events.
        t->held.reset();
    }
    m_podsStarted = false;
    m_nodesStarted = false;
}

// ---- the watches

void HealthWatches::startPodWatch() { start(ResourceKind::pods); }
void HealthWatches::startNodeWatch() { start(ResourceKind::nodes); }

void HealthWatches::start(ResourceKind kind) {
    const bool pods = kind == ResourceKind::pods;
    bool& started = pods ? m_podsStarted : m_nodesStarted;
    if (started) return; // one watch per kind, also after it ended
    started = true;
    // The subscriptions go before this object does, and a dropped one calls nothing.
    SharedListWatches::Reader reader;
    reader.listed = [this, pods](const std::vector<ObjectPtr>& items, bool) { listed(pods, items); };
    // No listFailed: a failed list, first or after expiry, ends the watch silently.
    reader.apply = [this, pods](WatchEvent::EventType type, const ObjectPtr& object) { apply(pods, type, object); };
    (pods ? m_podWatch : m_nodeWatch) = m_listWatches.subscribe(ResourceKinds::ref(kind), std::nullopt, std::move(reader));
}

void HealthWatches::listed(bool pods, const std::vector<ObjectPtr>& items) {
    Tallying& t = pods ? m_podTallying : m_nodeTallying;
    t.held.emplace(); // a new list makes the events held for an earlier one moot
    t.job.start([this, pods, items](CancelToken token) { return tallyTask(this, pods, items, token); });
}

QCoro::Task<void> HealthWatches::tallyTask(HealthWatches* self, bool pods, std::vector<ObjectPtr> items,
                                           CancelToken token) {
    // The rules are copied and the items moved in here, on the main thread, so the pool work never
    // touches self.
    std::function<Tally()> work = [rules = (pods ? self->m_pods : self->m_nodes).rules(), items = std::move(items)] {
        Tally tally(rules);
        tally.assign(items);
        return tally;
    };
    const PoolJob<Tally> job = PoolJob<Tally>::start(std::move(work));
    Tally tally = co_await job.result();
    // Must come before any use of self: the destructor cancels through stop(), so self may be gone
    // once the await resumes.
    if (token.isCancelled()) co_return;
    Tallying& t = pods ? self->m_podTallying : self->m_nodeTallying;
    // Nothing suspends from here to the swap, so no event can fall between the replay and the new
    // tally. For example, a listed healthy pod with a held unhealthy update and then a held
    // deletion ends up absent and uncounted.
    std::vector<HeldEvent> held = t.held ? std::move(*t.held) : std::vector<HeldEvent>();
    t.held.reset();
    for (const HeldEvent& e : held) applyTo(tally, e.type, e.object);
    (pods ? self->m_pods : self->m_nodes) = std::move(tally);
    self->changed(pods);
}

void HealthWatches::apply(bool pods, WatchEvent::EventType type, const ObjectPtr& object) {
    Tallying& t = pods ? m_podTallying : m_nodeTallying;
    if (t.held) {
        t.held->push_back({type, object});
        return;
    }
    applyTo(pods ? m_pods : m_nodes, type, object);
    changed(pods);
}

// Every type but deleted is an upsert, so an added event for an object already in the list
// replaces it instead of counting it twice.
void HealthWatches::applyTo(Tally& tally, WatchEvent::EventType type, const ObjectPtr& object) {
    if (type == WatchEvent::EventType::deleted) {
        tally.remove(object->id());
    } else {
        tally.upsert(object);
    }
}

void HealthWatches::changed(bool pods) {
    if (pods) {
        // The count is stored before the signal, so a slot reading it sees the new value. The
        // signal goes out even when the number stayed the same.
        m_unhealthyPodCount = m_pods.badCount();
        emit unhealthyPodCountChanged();
    } else {
        m_notReadyNodeCount = m_nodes.badCount();
        emit notReadyNodeCountChanged();
    }
    rebuildIssues();
}

// ---- issues

void HealthWatches::rebuildIssues() {
    m_issuesDirty = true; // built on the next read: a busy cluster does not pay per event
    emit issuesChanged();
}

// Returns a reference to the cache, which the next read after a change clears and refills, so
// callers should not keep iterators across changes. Two NotReady nodes and three unhealthy pods
// give five entries, nodes first.
const std::vector<HealthWatches::Issue>& HealthWatches::issues() const {
    if (m_issuesDirty) {
        m_issues.clear();
        const ResourceRef nodes = ResourceKinds::ref(ResourceKind::nodes);
        const ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
        for (const ObjectPtr& n : m_nodes.badInOrder()) {
            m_issues.push_back({nodes, n, QString::fromStdString(n->summary(ResourceKind::nodes).text)});
        }
        for (const ObjectPtr& p : m_pods.badInOrder()) {
            m_issues.push_back({pods, p, QString::fromStdString(p->summary(ResourceKind::pods).text)});
        }
        m_issuesDirty = false;
    }
    return m_issues;
}

} // namespace tolvik
