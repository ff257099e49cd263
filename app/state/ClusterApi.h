// ClusterApi: what a cluster session asks of the cluster.
//
// The session, the pings and the tests talk to a cluster only through this interface, and
// every ClusterApi is made by one ClusterApiFactory, so a ping and a session reach a
// cluster the same way. The real implementation sits on the API client; tests use an
// in-memory one. Lives on the main thread.
//
//   std::shared_ptr<ClusterApi> api = factory(context, auth);   // may throw ("Invalid server URL: …")
//   ClusterApi::ListPage page = co_await api->list(ref, ns, std::nullopt, token);
//   Stream<WatchEvent> events = api->watch(ref, ns, page.resourceVersion);
#pragma once

#include "kube/auth/AuthResolver.h"
#include "kube/auth/Kubeconfig.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"
#include "kube/core/model/ResourceUsage.h"
#include "kube/core/model/WatchEvent.h"
#include "kube/client/K8sClient.h"
#include "kube/client/PortForwarder.h"
#include "infra/async/Cancel.h"
#include "infra/async/Stream.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik {

class ClusterApi {
public:
    struct ListPage {
        std::vector<K8sObject> items;
        std::optional<std::string> resourceVersion;
    };

    virtual ~ClusterApi() = default;

    // GET "/version" with that timeout; the server's gitVersion.
    virtual QCoro::Task<QString> serverVersion(double timeoutSeconds, CancelToken token) = 0;
    // Every object of the collection (the namespace only for a namespaced kind).
    virtual QCoro::Task<ListPage> list(ResourceRef ref, std::optional<std::string> ns,
                                       std::optional<std::string> labelSelector, CancelToken token) = 0;
    // The object of that name (in `ns` for a namespaced kind), read as the collection
    // filtered by its name; none when the server holds no such object.
    virtual QCoro::Task<std::optional<K8sObject>> findObject(ResourceRef ref, std::string name,
                                                             std::optional<std::string> ns, CancelToken token) = 0;
    // Follows the collection from `resourceVersion`. The stream ends only when the resume
    // point has expired (an error for which isExpired() holds), or when it is dropped.
    virtual Stream<WatchEvent> watch(ResourceRef ref, std::optional<std::string> ns,
                                     std::optional<std::string> resourceVersion) = 0;
    virtual QCoro::Task<std::vector<CRDInfo>> customResourceDefinitions(CancelToken token) = 0;
    virtual QCoro::Task<std::vector<ResourceUsage>> podMetrics(std::optional<std::string> ns, CancelToken token) = 0;
    virtual QCoro::Task<std::vector<ResourceUsage>> nodeMetrics(CancelToken token) = 0;
    // Opens port-forward sockets to one pod port (one per accepted local connection).
    virtual PortForwarder::SocketFactory portForwardSockets(std::string pod, std::string ns, std::int64_t port) = 0;
    virtual QCoro::Task<void> deleteObject(ResourceRef ref, std::string name, std::optional<std::string> ns) = 0;
    virtual QCoro::Task<void> scale(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                    std::int64_t replicas) = 0;
    virtual QCoro::Task<void> update(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                     QByteArray body) = 0;
    // POSTs `body` (JSON) to the kind's collection: under the namespace when the kind is
    // namespaced and the namespace is given and not empty, else the cluster-wide one.
    virtual QCoro::Task<void> create(ResourceRef ref, std::optional<std::string> ns, QByteArray body) = 0;
    // Merge-patches the workload's spec.template with `podTemplate` (a JSON object).
    virtual QCoro::Task<void> rollback(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                       AnyCodable podTemplate) = 0;
    // Merge-patches the node's spec.unschedulable.
    virtual QCoro::Task<void> setCordon(std::string node, bool unschedulable, CancelToken token = {}) = 0;

    // File copy in a pod's container (no container named: the pod's default one). Errors
    // are the client's (K8sClient::FileError with the remote shell's text, channel errors).
    virtual QCoro::Task<QByteArray> readFile(std::string pod, std::string ns, QString path) = 0;
    virtual QCoro::Task<void> writeFile(std::string pod, std::string ns, QString path, QByteArray data) = 0;
    // Cordons the node and evicts its pods one by one, reporting as it goes; ends with the
    // drain's error when it fails. Dropping or cancelling the stream stops the drain.
    virtual Stream<K8sClient::DrainProgress> drain(std::string node) = 0;

    // True for the error that ends a watch stream whose resume point has expired.
    [[nodiscard]] static bool isExpired(const std::exception_ptr& error);
};

// Builds the ClusterApi of one context; throws the client's error when it cannot.
using ClusterApiFactory = std::function<std::shared_ptr<ClusterApi>(const ResolvedContext&, const AuthResolver&)>;

} // namespace tolvik
