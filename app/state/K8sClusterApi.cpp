/*
 * Implements ClusterApi on top of K8sClient, translating between the std::string values of the
 * interface and the QString values of the client. The request methods are coroutines that convert
 * their arguments, await the matching client call and hand back its result, reshaped where the
 * types differ. watch(), drain() and portForwardSockets() are plain functions that return a stream
 * or a socket factory. Nothing is caught here, so a client error reaches whoever awaits the task.
 */
#include "app/state/K8sClusterApi.h"

#include "kube/client/ChannelSocket.h"
#include "kube/client/K8sClient.h"

namespace tolvik {

namespace {

// An absent value stays absent and an empty string stays a present, empty one, so the client can
// still tell the two apart.
std::optional<QString> q(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

K8sClusterApi::K8sClusterApi(const ResolvedContext& context, const AuthResolver& auth, std::shared_ptr<Clock> clock)
    : m_client(K8sClient::create(context, auth, std::move(clock))) {}

K8sClusterApi::~K8sClusterApi() = default;

// Each call of the returned function builds a new api object, and all of them share the one
// captured clock. An exception from the constructor passes through to the caller.
ClusterApiFactory K8sClusterApi::factory(std::shared_ptr<Clock> clock) {
    return [clock](const ResolvedContext& context, const AuthResolver& auth) -> std::shared_ptr<ClusterApi> {
        return std::make_shared<K8sClusterApi>(context, auth, clock);
    };
}

QCoro::Task<QString> K8sClusterApi::serverVersion(double timeoutSeconds, CancelToken token) {
    // The coroutine's own handle keeps the client alive until the request ends, even if this
    // object is destroyed during the await. A QCoro task starts running at the call, so m_client
    // is read while this object still exists. The other coroutines here do the same and must not
    // touch members after their first co_await.
    std::shared_ptr<K8sClient> client = m_client;
    K8sClient::ServerVersion version = co_await client->serverVersion(timeoutSeconds, token);
    co_return version.gitVersion;
}

QCoro::Task<ClusterApi::ListPage> K8sClusterApi::list(ResourceRef ref, std::optional<std::string> ns,
                                                     std::optional<std::string> labelSelector, CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    // (A braced temporary inside a co_await expression is destroyed twice with g++ 12.)
    K8sClient::ListOptions options{.namespaceName = q(ns), .labelSelector = q(labelSelector)};
    K8sClient::ListResult result = co_await client->list(std::move(ref), std::move(options), token);
    ListPage page;
    page.items = std::move(result.items);
    // Stays unset when the server reported no version. Otherwise this is the value a caller can
    // pass to watch() to continue from this list.
    if (result.resourceVersion) page.resourceVersion = result.resourceVersion->toStdString();
    co_return page;
}

// Finds one object by listing with a field selector, so a missing object is an empty result rather
// than an error from a direct read. The name "web" becomes the selector "metadata.name=web".
QCoro::Task<std::optional<K8sObject>> K8sClusterApi::findObject(ResourceRef ref, std::string name,
                                                                std::optional<std::string> ns, CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    K8sClient::ListOptions options{.namespaceName = q(ns), .fieldSelector = QStringLiteral("metadata.name=") + q(name)};
    K8sClient::ListResult result = co_await client->list(std::move(ref), std::move(options), token);
    // The name is checked again, so an item with another name is never returned. Without a
    // namespace several objects may share the name, and the first one listed wins. Moving out of
    // the loop variable is fine because the result is local.
    for (K8sObject& object : result.items) {
        if (object.name() == name) co_return std::optional<K8sObject>(std::move(object));
    }
    co_return std::nullopt;
}

Stream<WatchEvent> K8sClusterApi::watch(ResourceRef ref, std::optional<std::string> ns,
                                        std::optional<std::string> resourceVersion) {
    // The client is called before this function returns, so no local handle is taken as in the
    // coroutines.
    return m_client->watch(std::move(ref), q(ns), q(resourceVersion));
}

QCoro::Task<std::vector<CRDInfo>> K8sClusterApi::customResourceDefinitions(CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    co_return co_await client->customResourceDefinitions(token);
}

QCoro::Task<std::vector<ResourceUsage>> K8sClusterApi::podMetrics(std::optional<std::string> ns, CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    co_return co_await client->podMetrics(q(ns), token);
}

QCoro::Task<std::vector<ResourceUsage>> K8sClusterApi::nodeMetrics(CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    co_return co_await client->nodeMetrics(token);
}

PortForwarder::SocketFactory K8sClusterApi::portForwardSockets(std::string pod, std::string ns, std::int64_t port) {
    // Holds the client and plain values only, never the session.
    return [client = m_client, pod = q(pod), ns = q(ns), port]() {
        // Runs once per call of the factory, so each call asks the client for a socket to the same
        // pod and port. The strings were converted once, at capture.
        return client->portForwardSocket(pod, ns, port);
    };
}

// This call, scale(), update(), create() and rollback() take no CancelToken, so a caller cannot
// cancel them through this interface once they have started.
QCoro::Task<void> K8sClusterApi::deleteObject(ResourceRef ref, std::string name, std::optional<std::string> ns) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->deleteObject(std::move(ref), q(name), q(ns));
}

QCoro::Task<void> K8sClusterApi::scale(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                       std::int64_t replicas) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->scale(std::move(ref), q(name), q(ns), replicas);
}

QCoro::Task<void> K8sClusterApi::update(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                        QByteArray body) {
    std::shared_ptr<K8sClient> client = m_client;
    // The body is passed on as the bytes received, with no parsing or check at this level.
    co_await client->update(std::move(ref), q(name), q(ns), std::move(body));
}

QCoro::Task<void> K8sClusterApi::create(ResourceRef ref, std::optional<std::string> ns, QByteArray body) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->create(std::move(ref), q(ns), std::move(body));
}

QCoro::Task<void> K8sClusterApi::rollback(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                          AnyCodable podTemplate) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->rollback(std::move(ref), q(name), q(ns), std::move(podTemplate));
}

QCoro::Task<QByteArray> K8sClusterApi::readFile(std::string pod, std::string ns, QString path) {
    std::shared_ptr<K8sClient> client = m_client;
    // The third argument is left unset here and in writeFile(), and callers of this interface have
    // no way to choose it.
    co_return co_await client->readFile(q(pod), q(ns), std::nullopt, std::move(path));
}

QCoro::Task<void> K8sClusterApi::writeFile(std::string pod, std::string ns, QString path, QByteArray data) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->writeFile(q(pod), q(ns), std::nullopt, std::move(path), std::move(data));
}

Stream<K8sClient::DrainProgress> K8sClusterApi::drain(std::string node) { return m_client->drainStream(q(node)); }

// Unlike the other single-object changes this one takes a token, which is handed to the client and
// not checked here.
QCoro::Task<void> K8sClusterApi::setCordon(std::string node, bool unschedulable, CancelToken token) {
    std::shared_ptr<K8sClient> client = m_client;
    co_await client->setCordon(q(node), unschedulable, token);
}

} // namespace tolvik
