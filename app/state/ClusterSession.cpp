// g++ 12 at -O2 reports a moved-from std::optional<WatchEvent> inside Stream<T>::next() as
// maybe uninitialised (a false positive of its shared_ptr member).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "app/state/ClusterSession.h"

#include "app/state/ListWatchLoop.h"
#include "app/state/MetricsPoll.h"
#include "app/state/SearchAcross.h"
#include "infra/MemoryRelease.h"
#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/SearchRanking.h"

#include <QPointer>

#include <algorithm>

namespace tolvik {

namespace {

using ObjectPtr = ClusterSession::ObjectPtr;

struct Page {
    std::vector<K8sObject> items;
    std::optional<std::string> resourceVersion;
};

std::vector<ObjectPtr> shared(std::vector<K8sObject> items) {
    std::vector<ObjectPtr> out;
    out.reserve(items.size());
    for (K8sObject& o : items) out.push_back(std::make_shared<const K8sObject>(std::move(o)));
    return out;
}

// After a list this long, the objects it replaced and the copies that gave way to objects
// already held are released, and the freed memory is given back to the system.
constexpr std::size_t kLargeList = 1000;

void releaseFreedMemoryAfter(std::size_t listed) {
    if (listed >= kLargeList) releaseFreeMemorySoon();
}

bool isBuiltin(const ResourceRef& ref, ResourceKind kind) { return ref.builtin && *ref.builtin == kind; }

std::optional<std::string> namespaceOf(const K8sObject& o) {
    if (auto ns = o.namespaceName()) return std::string(*ns);
    return std::nullopt;
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QCoro::Task<Page> listPage(std::shared_ptr<ClusterApi> api, ResourceRef ref, std::optional<std::string> ns,
                           CancelToken token) {
    ClusterApi::ListPage page = co_await api->list(std::move(ref), std::move(ns), std::nullopt, token);
    co_return Page{std::move(page.items), std::move(page.resourceVersion)};
}

QCoro::Task<std::vector<ObjectPtr>> listItems(std::shared_ptr<ClusterApi> api, ResourceRef ref,
                                              std::optional<std::string> ns, CancelToken token) {
    ClusterApi::ListPage page = co_await api->list(std::move(ref), std::move(ns), std::nullopt, token);
    co_return shared(std::move(page.items));
}

QCoro::Task<UsageMap> fetchUsage(std::shared_ptr<ClusterApi> api, bool pods, std::optional<std::string> ns,
                                 CancelToken token) {
    // (Two co_awaits in one conditional expression free their result twice with g++ 12.)
    std::vector<ResourceUsage> entries;
    if (pods) {
        entries = co_await api->podMetrics(std::move(ns), token);
    } else {
        entries = co_await api->nodeMetrics(token);
    }
    UsageMap usage;
    for (ResourceUsage& u : entries) {
        std::string key = u.key();
        usage.insert_or_assign(std::move(key), std::move(u));
    }
    co_return usage;
}

ListWatchPlan<Page, WatchEvent> listWatchOf(std::shared_ptr<ClusterApi> api, ResourceRef ref,
                                            std::optional<std::string> ns) {
    ListWatchPlan<Page, WatchEvent> plan;
    plan.list = [api, ref, ns](CancelToken t) { return listPage(api, ref, ns, t); };
    plan.watch = [api, ref, ns](const Page& page, CancelToken) { return api->watch(ref, ns, page.resourceVersion); };
    plan.isExpired = &ClusterApi::isExpired;
    return plan;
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

QString ClusterSession::Issue::id() const {
    return QString::fromStdString(ref.id() + "/" + object->id());
}

bool operator==(const ClusterSession::Issue& a, const ClusterSession::Issue& b) {
    return a.ref == b.ref && a.reason == b.reason && (a.object == b.object || *a.object == *b.object);
}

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
      m_objects([](const K8sObject& o) { return o.id(); }, &m_objectChanges),
      m_podHealth({[](const K8sObject& o) { return o.id(); }, [](const K8sObject& o) { return o.isUnhealthy(); },
                   [](const K8sObject& o) {
                       return std::pair{namespaceOf(o).value_or(std::string()), std::string(o.name())};
                   }}),
      m_nodeHealth({[](const K8sObject& o) { return o.id(); }, [](const K8sObject& o) { return o.isNodeNotReady(); },
                    [](const K8sObject& o) { return std::pair{std::string(), std::string(o.name())}; }}) {
    m_api = makeApi(m_context, auth);
}

ClusterSession::~ClusterSession() { cancelTasks(); }

void ClusterSession::cancelTasks() {
    m_watch.cancel();
    m_metrics.cancel();
    m_podHealthWatch.cancel();
    m_nodeHealthWatch.cancel();
    m_namespacesLoad.cancel();
    m_customResourcesLoad.cancel();
}

void ClusterSession::stop() {
    cancelTasks();
    // A stopped session can start its health watches again.
    m_podHealthStarted = false;
    m_nodeHealthStarted = false;
    for (auto& [id, forwarder] : m_forwarders) forwarder->stop();
    m_forwarders.clear();
    if (!m_forwards.isEmpty()) {
        m_forwards.clear();
        emit forwardsChanged();
    }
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

void ClusterSession::setUsage(UsageMap usage) {
    m_usage = std::move(usage);
    emit usageChanged();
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
           !m_usage.empty();
}

SortedObjectList<K8sObject>::Less ClusterSession::precedes() const {
    // Reads the session's order, kind and usage as they are at each comparison.
    return [this](const K8sObject& a, const K8sObject& b) {
        return ObjectSorting::precedes(a, b, m_sort, m_selectedRef, m_usage);
    };
}

std::vector<ObjectPtr> ClusterSession::sorted(const std::vector<K8sObject>& items) {
    // The model's full sort computes each object's key once (objects are shared handles,
    // so the copies cost a reference count each).
    return m_shared.shareAll(ObjectSorting::sorted(items, m_sort, m_selectedRef, m_usage));
}

void ClusterSession::resort() {
    std::vector<K8sObject> values;
    values.reserve(m_objects.items().size());
    for (const ObjectPtr& p : m_objects.items()) values.push_back(*p);
    std::vector<ObjectPtr> order;
    order.reserve(values.size());
    for (const K8sObject& o : ObjectSorting::sorted(values, m_sort, m_selectedRef, m_usage)) {
        order.push_back(m_objects.find(o.id()));
    }
    m_objects.reorder(std::move(order));
}

// ---- the selected kind: list, watch, list again

void ClusterSession::reload() {
    m_watch.cancel();
    m_objects.clear();
    setSelectedObjectID(std::nullopt);
    setError(std::nullopt);
    setLoading(true);
    const std::optional<std::string> ns = m_selectedRef.isNamespaced ? m_namespaceFilter : std::nullopt;
    restartMetrics(m_selectedRef, ns);

    ListWatchPlan<Page, WatchEvent> plan = listWatchOf(m_api, m_selectedRef, ns);
    // The slot is cancelled before the session goes, and a cancelled loop calls nothing.
    plan.listed = [this](Page&& page, bool relist) {
        const std::size_t count = page.items.size();
        applyList(std::move(page.items), relist);
        releaseFreedMemoryAfter(count);
    };
    plan.listFailed = [this](const std::exception_ptr& e, bool) { applyListFailure(e); };
    plan.apply = [this](WatchEvent&& event) {
        if (!event.object) return;
        applyWatchEvent(event.type, m_shared.share(std::move(*event.object)));
    };
    m_watch.start([plan](CancelToken t) { return runListWatch(plan, t); });
}

void ClusterSession::applyList(std::vector<K8sObject> items, bool relist) {
    m_objects.assign(sorted(items));
    if (!relist) {
        setLoading(false);
        return;
    }
    // A list after an expired watch: the selection stays while its object is still listed.
    if (m_selectedObjectID && !m_objects.contains(*m_selectedObjectID)) setSelectedObjectID(std::nullopt);
}

void ClusterSession::applyListFailure(const std::exception_ptr& error) {
    if (!m_objects.empty()) m_objects.clear();
    if (m_selectedObjectID) setSelectedObjectID(std::nullopt);
    setError(QString::fromStdString(describe(error)));
    setLoading(false);
}

void ClusterSession::applyWatchEvent(WatchEvent::EventType type, ObjectPtr object) {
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

// ---- health watches and issues

void ClusterSession::startPodHealthWatch() { startHealthWatch(ResourceKind::pods); }
void ClusterSession::startNodeHealthWatch() { startHealthWatch(ResourceKind::nodes); }

void ClusterSession::startHealthWatch(ResourceKind kind) {
    const bool pods = kind == ResourceKind::pods;
    bool& started = pods ? m_podHealthStarted : m_nodeHealthStarted;
    if (started) return; // one watch per session, also after it ended
    started = true;
    HealthTally<K8sObject>* tally = pods ? &m_podHealth : &m_nodeHealth;
    ListWatchPlan<Page, WatchEvent> plan = listWatchOf(m_api, ResourceKinds::ref(kind), std::nullopt);
    plan.listed = [this, tally, pods](Page&& page, bool) {
        const std::size_t count = page.items.size();
        tally->assign(m_shared.shareAll(std::move(page.items)));
        releaseFreedMemoryAfter(count);
        healthChanged(pods);
    };
    // No listFailed: a failed list, first or after expiry, ends the watch silently.
    plan.apply = [this, tally, pods](WatchEvent&& event) {
        if (!event.object) return;
        switch (event.type) {
        case WatchEvent::EventType::added:
        case WatchEvent::EventType::modified:
            tally->upsert(m_shared.share(std::move(*event.object)));
            break;
        case WatchEvent::EventType::deleted:
            tally->remove(event.object->id());
            break;
        case WatchEvent::EventType::bookmark:
        case WatchEvent::EventType::error:
            return; // no recount
        }
        healthChanged(pods);
    };
    (pods ? m_podHealthWatch : m_nodeHealthWatch).start([plan](CancelToken t) { return runListWatch(plan, t); });
}

void ClusterSession::healthChanged(bool pods) {
    if (pods) {
        m_unhealthyPodCount = m_podHealth.badCount();
        emit unhealthyPodCountChanged();
    } else {
        m_notReadyNodeCount = m_nodeHealth.badCount();
        emit notReadyNodeCountChanged();
    }
    rebuildIssues();
}

void ClusterSession::rebuildIssues() {
    m_issuesDirty = true; // built on the next read: a busy cluster does not pay per event
    emit issuesChanged();
}

const std::vector<ClusterSession::Issue>& ClusterSession::issues() const {
    if (m_issuesDirty) {
        m_issues.clear();
        const ResourceRef nodes = ResourceKinds::ref(ResourceKind::nodes);
        const ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
        for (const ObjectPtr& n : m_nodeHealth.badInOrder()) {
            m_issues.push_back({nodes, n, QString::fromStdString(n->summary(ResourceKind::nodes).text)});
        }
        for (const ObjectPtr& p : m_podHealth.badInOrder()) {
            m_issues.push_back({pods, p, QString::fromStdString(p->summary(ResourceKind::pods).text)});
        }
        m_issuesDirty = false;
    }
    return m_issues;
}

// ---- metrics

void ClusterSession::restartMetrics(const ResourceRef& ref, const std::optional<std::string>& ns) {
    m_metrics.cancel();
    const bool pods = isBuiltin(ref, ResourceKind::pods);
    if (!m_metricsAvailable || !(pods || isBuiltin(ref, ResourceKind::nodes))) return;
    std::function<QCoro::Task<UsageMap>(CancelToken)> fetch = [api = m_api, pods, ns](CancelToken t) {
        return fetchUsage(api, pods, ns, t);
    };
    std::function<void(UsageMap&&)> publish = [this](UsageMap&& usage) { setUsage(std::move(usage)); };
    std::function<void()> failed = [this] { setMetricsAvailable(false); };
    m_metrics.start([fetch, publish, failed, clock = m_clock](CancelToken t) {
        return runMetricsPoll<UsageMap>(fetch, publish, failed, clock, t);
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

// ---- port forwards

void ClusterSession::startForward(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort) {
    startForwardAs(pod, remotePort, localPort, text(pod.name()));
}

void ClusterSession::startForwardAs(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort,
                                    const QString& ownerLabel) {
    // Checked before any narrowing, so that a port outside 1-65535 never wraps into a valid one.
    if (localPort < 1 || localPort > 65535) throw PortForwarder::ForwardError::badPort();
    const std::string ns = namespaceOf(pod).value_or("default");
    auto forwarder = std::make_unique<PortForwarder>(
        int(localPort), m_api->portForwardSockets(std::string(pod.name()), ns, remotePort));
    ActiveForward forward{QUuid::createUuid(), ownerLabel, QString::fromStdString(ns), text(pod.name()), remotePort,
                          localPort};
    m_forwarders.emplace(forward.id, std::move(forwarder));
    m_forwards.push_back(std::move(forward));
    emit forwardsChanged();
}

void ClusterSession::stopForward(const QUuid& id) {
    if (auto it = m_forwarders.find(id); it != m_forwarders.end()) {
        it->second->stop();
        m_forwarders.erase(it);
    }
    if (m_forwards.removeIf([&](const ActiveForward& f) { return f.id == id; }) > 0) emit forwardsChanged();
}

QCoro::Task<void> ClusterSession::forwardService(K8sObject service, ServicePort port, std::int64_t localPort) {
    const std::optional<std::string> selector = service.serviceSelector();
    if (!selector) throw ForwardSetupError(ForwardSetupError::Reason::noSelector);
    const std::string ns = namespaceOf(service).value_or("default");
    QPointer<ClusterSession> self(this);
    std::shared_ptr<ClusterApi> api = m_api;
    ClusterApi::ListPage pods = co_await api->list(ResourceKinds::ref(ResourceKind::pods), ns, selector, {});
    if (pods.items.empty()) throw ForwardSetupError(ForwardSetupError::Reason::noBackingPod);
    const K8sObject* chosen = &pods.items.front();
    for (const K8sObject& p : pods.items) {
        if (p.isReady()) {
            chosen = &p;
            break;
        }
    }
    std::int64_t remote = port.port;
    if (port.targetPort) {
        if (auto number = targetPortNumber(QString::fromStdString(*port.targetPort))) {
            remote = *number;
        } else if (auto named = chosen->containerPort(*port.targetPort)) {
            remote = *named;
        }
    }
    if (!self) throw CancellationError(); // the tab closed meanwhile
    self->startForwardAs(*chosen, remote, localPort, text(service.name()));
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
