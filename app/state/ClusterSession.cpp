// g++ 12 at -O2 reports a moved-from std::optional<WatchEvent> inside Stream<T>::next() as
// maybe uninitialised (a false positive of its shared_ptr member).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "app/state/ClusterSession.h"

#include "app/state/MetricsPoll.h"
#include "app/state/SearchAcross.h"
#include "kube/client/PoolJob.h"
#include "kube/core/model/SearchRanking.h"

#include <QThreadPool>

#include <algorithm>

namespace tolvik {

namespace {

using ObjectPtr = ClusterSession::ObjectPtr;

std::vector<ObjectPtr> shared(std::vector<K8sObject> items) {
    std::vector<ObjectPtr> out;
    out.reserve(items.size());
    for (K8sObject& o : items) out.push_back(std::make_shared<const K8sObject>(std::move(o)));
    return out;
}

// `items` in the order of `order`: the same handles, none copied.
template <class Handles>
std::vector<ObjectPtr> sortedHandles(const Handles& items, const ObjectSortOrder& order, const ResourceRef& ref,
                                     const UsageMap& usage) {
    std::vector<const K8sObject*> objects;
    objects.reserve(items.size());
    for (const ObjectPtr& p : items) objects.push_back(p.get());
    std::vector<ObjectPtr> out;
    out.reserve(items.size());
    for (std::size_t i : ObjectSorting::sortedOrder(objects, order, ref, usage)) out.push_back(items[i]);
    return out;
}

bool isBuiltin(const ResourceRef& ref, ResourceKind kind) { return ref.builtin && *ref.builtin == kind; }

std::optional<std::string> namespaceOf(const K8sObject& o) {
    if (auto ns = o.namespaceName()) return std::string(*ns);
    return std::nullopt;
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QCoro::Task<std::vector<ObjectPtr>> listItems(std::shared_ptr<ClusterApi> api, ResourceRef ref,
                                              std::optional<std::string> ns, CancelToken token) {
    ClusterApi::ListPage page = co_await api->list(std::move(ref), std::move(ns), std::nullopt, token);
    co_return shared(std::move(page.items));
}

// One metrics reading: the new map, and what changed against the map it was compared with.
struct UsageReading {
    std::shared_ptr<const UsageMap> usage;
    UsageChange change;
};

// Reads usage, then builds its map and compares it with `shown` on the usage thread: this
// thread only swaps the maps and hears which entries changed.
QCoro::Task<UsageReading> readUsage(std::shared_ptr<ClusterApi> api, bool pods, std::optional<std::string> ns,
                                    std::shared_ptr<const UsageMap> shown, CancelToken token) {
    // (Two co_awaits in one conditional expression free their result twice with g++ 12.)
    std::vector<ResourceUsage> entries;
    if (pods) {
        entries = co_await api->podMetrics(std::move(ns), token);
    } else {
        entries = co_await api->nodeMetrics(token);
    }
    std::function<UsageReading()> work = [entries = std::move(entries), shown = std::move(shown)]() mutable {
        UsageReading reading;
        reading.usage = std::make_shared<const UsageMap>(usageMap(std::move(entries)));
        reading.change = usageChange(*shown, *reading.usage);
        shown.reset();
        return reading;
    };
    const PoolJob<UsageReading> job = PoolJob<UsageReading>::start(std::move(work), usagePool());
    // Cancelled, the poll stops waiting at once: this frame and the API it holds end with the
    // session, not whenever the usage thread's answer comes back.
    co_return co_await job.result(token);
}

// Drops a reference on the usage thread: when it is the last, the map is freed there,
// where the next reading will be built.
void releaseOnPool(std::shared_ptr<const UsageMap> usage) {
    if (usage.use_count() > 1) return; // someone else frees it
    usagePool()->start([usage = std::move(usage)]() mutable { usage.reset(); });
}

bool ownedBy(const K8sObject& object, std::string_view uid) {
    for (const ObjectView& owner : object.objectArray({"metadata", "ownerReferences"})) {
        const AnyCodable* ownerUid = owner.find("uid");
        if (ownerUid && ownerUid->isString() && ownerUid->asString() == uid) return true;
    }
    return false;
}

} // namespace

// ---- value types

QString ClusterSession::SearchResult::id() const {
    return QString::fromStdString(ref.id() + "/" + object->id());
}

// ---- construction and lifetime

ClusterSession::ClusterSession(ResolvedContext context, const AuthResolver& auth, const ClusterApiFactory& makeApi,
                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_clock(std::move(clock)),
      m_selectedRef(ResourceKinds::ref(ResourceKind::pods)),
      m_objects([](const K8sObject& o) { return o.id(); }, &m_objectChanges) {
    m_api = makeApi(m_context, auth);
    m_listWatches = std::make_unique<SharedListWatches>(m_api, m_shared);
    m_health = std::make_unique<HealthWatches>(*m_listWatches);
    m_forwards = std::make_unique<PortForwards>(m_api, *m_listWatches);
    connect(m_health.get(), &HealthWatches::unhealthyPodCountChanged, this, &ClusterSession::unhealthyPodCountChanged);
    connect(m_health.get(), &HealthWatches::notReadyNodeCountChanged, this, &ClusterSession::notReadyNodeCountChanged);
    connect(m_health.get(), &HealthWatches::issuesChanged, this, &ClusterSession::issuesChanged);
    connect(m_forwards.get(), &PortForwards::forwardsChanged, this, &ClusterSession::forwardsChanged);
}

ClusterSession::~ClusterSession() { cancelTasks(); }

void ClusterSession::cancelTasks() {
    m_watch = {};
    m_listSort.cancel();
    m_heldEvents.reset();
    m_metrics.cancel();
    m_namespacesLoad.cancel();
    m_customResourcesLoad.cancel();
}

void ClusterSession::stop() {
    cancelTasks();
    m_health->stop(); // a stopped session can start its health watches again
    m_forwards->stop();
}

// ---- published fields

void ClusterSession::setSelectedRef(const ResourceRef& ref) {
    if (ref == m_selectedRef) return;
    m_selectedRef = ref;
    emit selectedRefChanged();
    setSort(ObjectSortOrder::defaultFor(ref)); // a new kind starts from its default order
}

void ClusterSession::setSort(const ObjectSortOrder& order) {
    if (order == m_sort) return;
    m_sort = order;
    emit sortChanged();
    resort();
}

void ClusterSession::setSelectedObjectID(std::optional<std::string> id) {
    m_selectedObjectID = std::move(id);
    emit selectedObjectIDChanged();
    setDetailOpen(m_selectedObjectID.has_value());
}

void ClusterSession::setDetailOpen(bool open) {
    if (open == m_detailOpen) return;
    m_detailOpen = open;
    emit detailOpenChanged();
}

void ClusterSession::setRequestedAction(std::optional<RequestedAction> action) {
    if (action == m_requestedAction) return;
    m_requestedAction = action;
    emit requestedActionChanged();
}

void ClusterSession::setNamespaceFilter(std::optional<std::string> ns) {
    if (ns == m_namespaceFilter) return;
    m_namespaceFilter = std::move(ns);
    emit namespaceFilterChanged();
}

void ClusterSession::setShowingIssues(bool on) {
    if (on == m_showingIssues) return;
    m_showingIssues = on;
    emit showingIssuesChanged();
}

void ClusterSession::setDrainTarget(ObjectPtr node) {
    if (node == m_drainTarget) return;
    m_drainTarget = std::move(node);
    emit drainTargetChanged();
}

void ClusterSession::setLoading(bool on) {
    if (on == m_isLoading) return;
    m_isLoading = on;
    emit isLoadingChanged();
}

void ClusterSession::setError(std::optional<QString> text) {
    if (text == m_error) return;
    m_error = std::move(text);
    emit errorChanged();
}

void ClusterSession::setUsage(std::shared_ptr<const UsageMap> usage, const UsageChange& change) {
    if (change.empty()) return; // the same readings: nothing to redraw or re-sort
    releaseOnPool(std::exchange(m_usage, std::move(usage)));
    emit usageChanged(change);
    if (m_sort.column == SortColumn::cpu || m_sort.column == SortColumn::memory) resort();
}

void ClusterSession::setMetricsAvailable(bool on) {
    if (on == m_metricsAvailable) return;
    m_metricsAvailable = on;
    emit metricsAvailableChanged();
}

ClusterSession::ObjectPtr ClusterSession::selectedObject() const {
    return m_selectedObjectID ? m_objects.find(*m_selectedObjectID) : nullptr;
}

bool ClusterSession::showsRestarts() const { return isBuiltin(m_selectedRef, ResourceKind::pods); }

bool ClusterSession::showsUsage() const {
    return m_metricsAvailable &&
           (isBuiltin(m_selectedRef, ResourceKind::pods) || isBuiltin(m_selectedRef, ResourceKind::nodes)) &&
           !m_usage->empty();
}

SortedObjectList<K8sObject>::Less ClusterSession::precedes() const {
    // Reads the session's order, kind and usage as they are at each comparison.
    return [this](const K8sObject& a, const K8sObject& b) {
        return ObjectSorting::precedes(a, b, m_sort, m_selectedRef, *m_usage);
    };
}

void ClusterSession::resort() {
    const Objects& items = m_objects.items();
    std::vector<ObjectPtr> order = sortedHandles(items, m_sort, m_selectedRef, *m_usage);
    m_objects.reorder(std::move(order));
}

// ---- the selected kind: list, watch, list again

void ClusterSession::reload() {
    m_watch = {};
    m_listSort.cancel();
    m_heldEvents.reset();
    m_objects.clear();
    setSelectedObjectID(std::nullopt);
    setError(std::nullopt);
    setLoading(true);
    const std::optional<std::string> ns = m_selectedRef.isNamespaced ? m_namespaceFilter : std::nullopt;

    // The subscription goes before the session does, and a dropped one calls nothing.
    SharedListWatches::Reader reader;
    reader.listed = [this](const std::vector<ObjectPtr>& items, bool relist) { applyList(items, relist); };
    reader.listFailed = [this](const std::exception_ptr& e, bool) { applyListFailure(e); };
    reader.apply = [this](WatchEvent::EventType type, const ObjectPtr& object) { applyWatchEvent(type, object); };
    // Listed again also when the health watches follow the same collection: a reload shows
    // what the cluster holds now (or why it cannot), and its list is theirs as well.
    m_watch = m_listWatches->subscribe(m_selectedRef, ns, std::move(reader), SharedListWatches::Join::relist);
    // The first usage reading is asked for right behind the list: its figures are there
    // when the rows are, or come in while they are shown.
    restartMetrics(m_selectedRef, ns);
}

void ClusterSession::applyList(const std::vector<ObjectPtr>& items, bool relist) {
    // A new list makes the events held for an earlier one moot.
    m_heldEvents.emplace();
    m_listSort.start([this, items, relist](CancelToken t) { return sortListTask(this, items, relist, t); });
}

QCoro::Task<void> ClusterSession::sortListTask(ClusterSession* self, std::vector<ObjectPtr> items, bool relist,
                                               CancelToken token) {
    // The order and usage as they are now; they may change while the pool sorts.
    const ObjectSortOrder order = self->m_sort;
    const ResourceRef ref = self->m_selectedRef;
    const std::shared_ptr<const UsageMap> usage = self->m_usage;
    using Indexed = SortedObjectList<K8sObject>::Indexed;
    std::function<Indexed()> work = [items = std::move(items), order, ref, usage, idOf = self->m_objects.idOf()]() {
        return SortedObjectList<K8sObject>::indexed(sortedHandles(items, order, ref, *usage), idOf);
    };
    const PoolJob<Indexed> job = PoolJob<Indexed>::start(std::move(work));
    Indexed sorted = co_await job.result();
    if (token.isCancelled()) co_return;
    self->applySortedList(std::move(sorted), relist, order, usage);
}

void ClusterSession::applySortedList(SortedObjectList<K8sObject>::Indexed sorted, bool relist, const ObjectSortOrder& order,
                                     const std::shared_ptr<const UsageMap>& usage) {
    std::vector<HeldEvent> held = m_heldEvents ? std::move(*m_heldEvents) : std::vector<HeldEvent>();
    m_heldEvents.reset();
    m_objects.assign(std::move(sorted));
    // Sorted by an order or usage that has changed since: sorted again as they are now.
    if (order != m_sort || (usage != m_usage && (m_sort.column == SortColumn::cpu || m_sort.column == SortColumn::memory))) {
        resort();
    }
    if (!relist) {
        setLoading(false);
    } else if (m_selectedObjectID && !m_objects.contains(*m_selectedObjectID)) {
        // A list after an expired watch: the selection stays while its object is still listed.
        setSelectedObjectID(std::nullopt);
    }
    for (HeldEvent& e : held) applyEvent(e.type, std::move(e.object));
}

void ClusterSession::applyListFailure(const std::exception_ptr& error) {
    m_listSort.cancel();
    m_heldEvents.reset();
    if (!m_objects.empty()) m_objects.clear();
    if (m_selectedObjectID) setSelectedObjectID(std::nullopt);
    setError(QString::fromStdString(describe(error)));
    setLoading(false);
}

void ClusterSession::applyWatchEvent(WatchEvent::EventType type, ObjectPtr object) {
    if (m_heldEvents) {
        m_heldEvents->push_back({type, std::move(object)});
        return;
    }
    applyEvent(type, std::move(object));
}

void ClusterSession::applyEvent(WatchEvent::EventType type, ObjectPtr object) {
    switch (type) {
    case WatchEvent::EventType::added:
    case WatchEvent::EventType::modified:
        m_objects.upsert(std::move(object), precedes());
        break;
    case WatchEvent::EventType::deleted: {
        const std::string id = object->id();
        m_objects.remove(id, precedes());
        if (m_selectedObjectID == id) setSelectedObjectID(std::nullopt);
        break;
    }
    case WatchEvent::EventType::bookmark:
    case WatchEvent::EventType::error:
        break;
    }
}

void ClusterSession::select(const ResourceRef& ref) {
    setShowingIssues(false);
    if (ref == m_selectedRef && !m_objects.empty()) return;
    setSelectedRef(ref);
    reload();
}

// ---- one-shot loads

void ClusterSession::loadNamespaces() {
    m_namespacesLoad.start([this, api = m_api](CancelToken t) { return loadNamespacesTask(this, api, t); });
}

QCoro::Task<void> ClusterSession::loadNamespacesTask(ClusterSession* self, std::shared_ptr<ClusterApi> api,
                                                     CancelToken token) {
    QStringList names;
    try {
        ClusterApi::ListPage page =
            co_await api->list(ResourceKinds::ref(ResourceKind::namespaces), std::nullopt, std::nullopt, token);
        for (const K8sObject& o : page.items) names.push_back(text(o.name()));
    } catch (...) {
        co_return; // silent, cancellation included
    }
    if (token.isCancelled()) co_return;
    std::sort(names.begin(), names.end());
    self->m_namespaces = std::move(names);
    emit self->namespacesChanged();
}

void ClusterSession::loadCustomResources() {
    m_customResourcesLoad.start([this, api = m_api](CancelToken t) { return loadCustomResourcesTask(this, api, t); });
}

QCoro::Task<void> ClusterSession::loadCustomResourcesTask(ClusterSession* self, std::shared_ptr<ClusterApi> api,
                                                          CancelToken token) {
    std::vector<ResourceRef> refs;
    try {
        const std::vector<CRDInfo> crds = co_await api->customResourceDefinitions(token);
        for (const CRDInfo& crd : crds) refs.push_back(crd.ref());
    } catch (...) {
        co_return;
    }
    if (token.isCancelled()) co_return;
    self->m_customResources = std::move(refs);
    emit self->customResourcesChanged();
}

std::size_t ClusterSession::followedCollections() const { return m_listWatches->runningCount(); }

// ---- metrics

void ClusterSession::restartMetrics(const ResourceRef& ref, const std::optional<std::string>& ns) {
    m_metrics.cancel();
    const bool pods = isBuiltin(ref, ResourceKind::pods);
    if (!m_metricsAvailable || !(pods || isBuiltin(ref, ResourceKind::nodes))) return;
    // Each reading is compared with the usage shown when it is asked for: only this poll
    // changes it, and never while a reading of it is on its way.
    std::function<QCoro::Task<UsageReading>(CancelToken)> fetch = [this, pods, ns](CancelToken t) {
        return readUsage(m_api, pods, ns, m_usage, t);
    };
    std::function<void(UsageReading&&)> publish = [this](UsageReading&& reading) {
        setUsage(std::move(reading.usage), reading.change);
    };
    std::function<void()> failed = [this] { setMetricsAvailable(false); };
    m_metrics.start([fetch, publish, failed, clock = m_clock](CancelToken t) {
        return runMetricsPoll<UsageReading>(fetch, publish, failed, clock, t);
    });
}

// ---- search

QCoro::Task<std::vector<ClusterSession::SearchResult>> ClusterSession::search(QString query, bool allNamespaces,
                                                                            CancelToken token) {
    std::vector<ResourceRef> kinds;
    for (ResourceKind kind : ResourceKinds::allCases()) kinds.push_back(ResourceKinds::ref(kind));
    kinds.insert(kinds.end(), m_customResources.begin(), m_customResources.end());
    const std::optional<std::string> ns = allNamespaces ? std::nullopt : m_namespaceFilter;

    SearchPlan<ResourceRef, K8sObject> plan;
    plan.listKind = [api = m_api, ns](ResourceRef ref, CancelToken t) {
        std::optional<std::string> listNamespace = ref.isNamespaced ? ns : std::nullopt;
        return listItems(api, std::move(ref), std::move(listNamespace), t);
    };
    plan.nameOf = [](const K8sObject& o) { return text(o.name()); };
    plan.rank = [](std::vector<SearchHit<ResourceRef, K8sObject>>& hits, const QString& q) {
        const std::string needle = q.toStdString();
        hits = SearchRanking::sortByRelevance(hits, needle, [](const SearchHit<ResourceRef, K8sObject>& h) {
            return std::string(h.object->name());
        });
    };
    std::vector<SearchHit<ResourceRef, K8sObject>> hits =
        co_await searchAcross<ResourceRef, K8sObject>(std::move(kinds), std::move(query), plan, token);
    std::vector<SearchResult> results;
    results.reserve(hits.size());
    for (auto& h : hits) results.push_back({std::move(h.ref), std::move(h.object)});
    co_return results;
}

// ---- object actions

QCoro::Task<void> ClusterSession::deleteObject(K8sObject object) {
    std::shared_ptr<ClusterApi> api = m_api;
    co_await api->deleteObject(m_selectedRef, std::string(object.name()), namespaceOf(object));
}

QCoro::Task<void> ClusterSession::scale(K8sObject object, std::int64_t replicas) {
    std::shared_ptr<ClusterApi> api = m_api;
    co_await api->scale(m_selectedRef, std::string(object.name()), namespaceOf(object), replicas);
}

QCoro::Task<void> ClusterSession::update(K8sObject object, QByteArray body) {
    std::shared_ptr<ClusterApi> api = m_api;
    co_await api->update(m_selectedRef, std::string(object.name()), namespaceOf(object), std::move(body));
}

QCoro::Task<void> ClusterSession::update(K8sObject object, QCoro::Task<QByteArray> body) {
    // Nothing of the session is read after the first suspension: it may be gone by then.
    std::shared_ptr<ClusterApi> api = m_api;
    ResourceRef ref = m_selectedRef;
    QByteArray ready = co_await std::move(body);
    co_await api->update(std::move(ref), std::string(object.name()), namespaceOf(object), std::move(ready));
}

QCoro::Task<void> ClusterSession::setCordon(K8sObject node, bool unschedulable) {
    std::shared_ptr<ClusterApi> api = m_api;
    co_await api->setCordon(std::string(node.name()), unschedulable);
}

QCoro::Task<std::vector<K8sObject>> ClusterSession::rolloutHistory(K8sObject workload) {
    const std::optional<std::string> selector = workload.matchLabelSelector();
    if (!selector) co_return std::vector<K8sObject>{};
    std::shared_ptr<ClusterApi> api = m_api;
    ClusterApi::ListPage page =
        co_await api->list(ResourceKinds::ref(ResourceKind::replicaSets), namespaceOf(workload), selector, {});
    // Only the workload's own ReplicaSets: with overlapping selectors another workload's
    // revisions carry the same labels, and rolling back to one of them would be wrong.
    std::vector<K8sObject> own;
    for (K8sObject& rs : page.items) {
        if (ownedBy(rs, workload.uid())) own.push_back(std::move(rs));
    }
    co_return sortedByRevisionDescending(own);
}

QCoro::Task<void> ClusterSession::rollback(K8sObject workload, K8sObject replicaSet) {
    const AnyCodable* podTemplate = replicaSet.value({"spec", "template"});
    if (podTemplate == nullptr || !podTemplate->isObject()) throw RollbackError(std::string(replicaSet.name()));
    AnyCodable body = *podTemplate;
    std::shared_ptr<ClusterApi> api = m_api;
    co_await api->rollback(m_selectedRef, std::string(workload.name()), namespaceOf(workload), std::move(body));
}

} // namespace tolvik
