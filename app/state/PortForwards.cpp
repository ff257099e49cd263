#include "app/state/PortForwards.h"

namespace tolvik {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string namespaceOrDefault(const K8sObject& o) { return std::string(o.namespaceName().value_or("default")); }

} // namespace

PortForwards::PortForwards(std::shared_ptr<ClusterApi> api, QObject* parent)
    : QObject(parent), m_api(std::move(api)) {}

PortForwards::~PortForwards() {
    m_setups.cancel();
    for (auto& [id, forwarder] : m_forwarders) forwarder->stop();
}

void PortForwards::stop() {
    m_setups.cancel();
    m_setups = CancelSource();
    for (auto& [id, forwarder] : m_forwarders) forwarder->stop();
    m_forwarders.clear();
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
    m_forwarders.emplace(forward.id, std::move(forwarder));
    m_forwards.push_back(std::move(forward));
    emit forwardsChanged();
}

void PortForwards::stopForward(const QUuid& id) {
    if (auto it = m_forwarders.find(id); it != m_forwarders.end()) {
        it->second->stop();
        m_forwarders.erase(it);
    }
    if (m_forwards.removeIf([&](const ActiveForward& f) { return f.id == id; }) > 0) emit forwardsChanged();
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
