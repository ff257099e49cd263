#include "app/state/PortForwards.h"

#include <algorithm>
#include <unordered_map>

namespace tolvik {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string namespaceOrDefault(const K8sObject& o) { return std::string(o.namespaceName().value_or("default")); }

// A resourceVersion without its leading zeros when it is a decimal integer, as the API
// server writes etcd's revisions; none for any other text.
std::optional<std::string_view> decimalVersion(std::string_view version) {
    if (version.empty() || !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::size_t first = std::min(version.find_first_not_of('0'), version.size() - 1);
    return version.substr(first);
}

// True when `version` is known to come after `than`. resourceVersions are opaque: only two
// decimal integers are compared, and any other text is neither newer nor older.
bool isNewer(const std::optional<std::string>& version, std::optional<std::string_view> than) {
    if (!version || !than) return false;
    const auto a = decimalVersion(*version);
    const auto b = decimalVersion(*than);
    if (!a || !b) return false;
    return a->size() != b->size() ? a->size() > b->size() : *a > *b;
}

} // namespace

void PortForwards::Running::sawPodAt(std::optional<std::string_view> version) {
    if (!version) return;
    // The newer of two numbers; otherwise the one told last, which no list's can pass.
    if (!isNewer(podVersion, *version)) podVersion = std::string(*version);
}

PortForwards::PortForwards(std::shared_ptr<ClusterApi> api, SharedListWatches& listWatches, QObject* parent)
    : QObject(parent), m_api(std::move(api)), m_listWatches(listWatches) {}

PortForwards::~PortForwards() {
    m_setups.cancel();
    m_reads.cancel();
    m_pods = {};
    for (auto& [id, running] : m_running) running.forwarder->stop();
}

void PortForwards::stop() {
    m_setups.cancel();
    m_setups = CancelSource();
    m_reads.cancel();
    m_reads = CancelSource();
    m_podReads.clear();
    m_pods = {};
    for (auto& [id, running] : m_running) running.forwarder->stop();
    m_running.clear();
    if (!m_forwards.isEmpty()) {
        m_forwards.clear();
        emit forwardsChanged();
    }
}

void PortForwards::startForward(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort) {
    startForwardAs(pod, remotePort, localPort, text(pod.name()));
}

void PortForwards::startForwardAs(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort,
                                  const QString& ownerLabel) {
    // Checked before any narrowing, so that a port outside 1-65535 never wraps into a valid one.
    if (localPort < 1 || localPort > 65535) throw PortForwarder::ForwardError::badPort();
    const std::string ns = namespaceOrDefault(pod);
    auto forwarder = std::make_unique<PortForwarder>(
        int(localPort), m_api->portForwardSockets(std::string(pod.name()), ns, remotePort));
    ActiveForward forward{QUuid::createUuid(), ownerLabel, QString::fromStdString(ns), text(pod.name()), remotePort,
                          localPort};
    // Told on a later turn, never inside the forwarder's own work.
    forwarder->onPodNotFound([this, id = forward.id] { podNotFound(id); });
    Running running{std::move(forwarder), pod.id(), std::nullopt};
    running.sawPodAt(pod.resourceVersion());
    m_running.emplace(forward.id, std::move(running));
    m_forwards.push_back(std::move(forward));
    emit forwardsChanged();
    followPods();
}

void PortForwards::stopForward(const QUuid& id) { stopForwards({id}); }

void PortForwards::stopForwards(const std::vector<QUuid>& ids) {
    bool removed = false;
    for (const QUuid& id : ids) {
        if (auto it = m_running.find(id); it != m_running.end()) {
            it->second.forwarder->stop();
            m_running.erase(it);
        }
        removed = m_forwards.removeIf([&](const ActiveForward& f) { return f.id == id; }) > 0 || removed;
    }
    if (m_running.empty()) m_pods = {};
    if (removed) emit forwardsChanged();
}

// ---- the pods forwarded to

void PortForwards::followPods() {
    if (m_pods.isActive() || m_running.empty()) return;
    // The subscription goes before this object does, and a dropped one calls nothing.
    SharedListWatches::Reader reader;
    reader.listed = [this](const std::vector<std::shared_ptr<const K8sObject>>& pods, bool) { podsListed(pods); };
    // The pods can no longer be followed; the server still tells of a pod that is gone when a
    // connection asks for it. The next forward follows them again.
    reader.listFailed = [this](const std::exception_ptr&, bool) { m_pods = {}; };
    reader.apply = [this](WatchEvent::EventType type, const std::shared_ptr<const K8sObject>& pod) {
        podChanged(type, *pod);
    };
    m_pods = m_listWatches.subscribe(ResourceKinds::ref(ResourceKind::pods), std::nullopt, std::move(reader));
}

void PortForwards::podsListed(const std::vector<std::shared_ptr<const K8sObject>>& pods) {
    // Read inside the callback: the version of the pods handed over.
    const std::optional<std::string> listVersion = m_pods.resourceVersion();
    std::unordered_map<std::string, const K8sObject*> listed;
    listed.reserve(pods.size());
    for (const auto& p : pods) listed.emplace(p->id(), p.get());
    // A pod that a list of every pod does not hold has been deleted when the list is newer
    // than what was seen of the pod. An older list (one asked for before the watch announced
    // the pod, answering after it), or one whose version cannot be compared, says nothing.
    std::vector<QUuid> gone;
    for (auto& [id, running] : m_running) {
        if (const auto it = listed.find(running.podId); it != listed.end()) {
            running.sawPodAt(it->second->resourceVersion());
            running.sawPodAt(listVersion);
        } else if (isNewer(listVersion, running.podVersion)) {
            gone.push_back(id);
        }
    }
    if (!gone.empty()) stopForwards(gone);
}

void PortForwards::podChanged(WatchEvent::EventType type, const K8sObject& pod) {
    const std::string podId = pod.id();
    std::vector<QUuid> gone;
    for (auto& [id, running] : m_running) {
        if (running.podId != podId) continue;
        if (type == WatchEvent::EventType::deleted) {
            gone.push_back(id);
        } else {
            running.sawPodAt(pod.resourceVersion());
        }
    }
    if (!gone.empty()) stopForwards(gone);
}

void PortForwards::podNotFound(const QUuid& id) {
    const auto it = std::find_if(m_forwards.begin(), m_forwards.end(), [&](const ActiveForward& f) { return f.id == id; });
    if (it == m_forwards.end()) return;
    // A 404 may come from whatever answers the upgrade on the way to the pod: only the
    // server's own word on the pod ends its forwards. One read at a time per pod.
    if (!m_podReads.emplace(it->namespace_, it->podName).second) return;
    (void)confirmPodGone(this, m_api, it->namespace_, it->podName, m_reads.token());
}

QCoro::Task<void> PortForwards::confirmPodGone(PortForwards* self, std::shared_ptr<ClusterApi> api, QString ns,
                                               QString pod, CancelToken token) {
    const ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
    const std::string name = pod.toStdString();
    const std::string namespaceName = ns.toStdString();
    bool gone = false;
    try {
        const std::optional<K8sObject> found = co_await api->findObject(pods, name, namespaceName, token);
        gone = !found;
    } catch (...) {
        // A read that fails says nothing about the pod.
    }
    // Cancelled by stop() and by destruction: `self` is not touched then.
    if (token.isCancelled()) co_return;
    self->m_podReads.erase({ns, pod});
    if (gone) self->endForwardsTo(ns, pod);
}

void PortForwards::endForwardsTo(const QString& ns, const QString& pod) {
    // Every forward to that pod asks the server for it by the same name.
    std::vector<QUuid> gone;
    for (const ActiveForward& f : m_forwards) {
        if (f.namespace_ == ns && f.podName == pod) gone.push_back(f.id);
    }
    stopForwards(gone);
}

QCoro::Task<void> PortForwards::forwardService(K8sObject service, ServicePort port, std::int64_t localPort) {
    const std::optional<std::string> selector = service.serviceSelector();
    if (!selector) throw ForwardSetupError(ForwardSetupError::Reason::noSelector);
    const std::string ns = namespaceOrDefault(service);
    // Cancelled by stop() and by destruction: checked before `this` is touched again.
    const CancelToken token = m_setups.token();
    std::shared_ptr<ClusterApi> api = m_api;
    ClusterApi::ListPage pods = co_await api->list(ResourceKinds::ref(ResourceKind::pods), ns, selector, token);
    token.throwIfCancelled();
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
    startForwardAs(*chosen, remote, localPort, text(service.name()));
}

} // namespace tolvik
