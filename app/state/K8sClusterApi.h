// K8sClusterApi: the ClusterApi of a real cluster, over the API client.
//
//   ClusterApiFactory factory = K8sClusterApi::factory();
//   std::shared_ptr<ClusterApi> api = factory(context, auth);   // throws "Invalid server URL: …"
#pragma once

#include "app/state/ClusterApi.h"

namespace tolvik {

class K8sClient;

class K8sClusterApi final : public ClusterApi {
public:
    // `clock` drives the client's pauses (the eviction back-off, the watch's resumes).
    K8sClusterApi(const ResolvedContext& context, const AuthResolver& auth, std::shared_ptr<Clock> clock = Clock::system());
    ~K8sClusterApi() override;

    // The factory of pings and sessions; every client it makes runs on `clock`.
    [[nodiscard]] static ClusterApiFactory factory(std::shared_ptr<Clock> clock = Clock::system());

    [[nodiscard]] K8sClient& client() const { return *m_client; }
    // For views whose work may outlive them by a moment (the terminal's socket opening).
    [[nodiscard]] const std::shared_ptr<K8sClient>& sharedClient() const { return m_client; }

    QCoro::Task<QString> serverVersion(double timeoutSeconds, CancelToken token) override;
    QCoro::Task<ListPage> list(ResourceRef ref, std::optional<std::string> ns, std::optional<std::string> labelSelector,
                               CancelToken token) override;
    QCoro::Task<std::optional<K8sObject>> findObject(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                                     CancelToken token) override;
    Stream<WatchEvent> watch(ResourceRef ref, std::optional<std::string> ns,
                             std::optional<std::string> resourceVersion) override;
    QCoro::Task<std::vector<CRDInfo>> customResourceDefinitions(CancelToken token) override;
    QCoro::Task<std::vector<ResourceUsage>> podMetrics(std::optional<std::string> ns, CancelToken token) override;
    QCoro::Task<std::vector<ResourceUsage>> nodeMetrics(CancelToken token) override;
    PortForwarder::SocketFactory portForwardSockets(std::string pod, std::string ns, std::int64_t port) override;
    QCoro::Task<void> deleteObject(ResourceRef ref, std::string name, std::optional<std::string> ns) override;
    QCoro::Task<void> scale(ResourceRef ref, std::string name, std::optional<std::string> ns,
                            std::int64_t replicas) override;
    QCoro::Task<void> update(ResourceRef ref, std::string name, std::optional<std::string> ns, QByteArray body) override;
    QCoro::Task<void> create(ResourceRef ref, std::optional<std::string> ns, QByteArray body) override;
    QCoro::Task<void> rollback(ResourceRef ref, std::string name, std::optional<std::string> ns,
                               AnyCodable podTemplate) override;
    QCoro::Task<QByteArray> readFile(std::string pod, std::string ns, QString path) override;
    QCoro::Task<void> writeFile(std::string pod, std::string ns, QString path, QByteArray data) override;
    Stream<K8sClient::DrainProgress> drain(std::string node) override;
    QCoro::Task<void> setCordon(std::string node, bool unschedulable, CancelToken token = {}) override;

private:
    std::shared_ptr<K8sClient> m_client;
};

} // namespace tolvik
