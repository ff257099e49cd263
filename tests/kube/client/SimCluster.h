// SimCluster: a local API server for the client tests, and contexts and clients for it.
//
//   SimCluster cluster;                          // HTTPS on 127.0.0.1, token "test-token"
//   auto client = cluster.client();              // a K8sClient trusting the server's CA
//   cluster.put(sim::test::pod("web-1"));
//   auto requests = cluster.requestsTo("GET", "/api/v1/pods");
//
// Controllers are off unless asked for, so objects stay as the test stores them.
#pragma once

#include "infra/async/Clock.h"
#include "kube/auth/AuthResolver.h"
#include "kube/auth/Kubeconfig.h"
#include "kube/client/K8sClient.h"
#include "sim/ApiServer.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::test {

class SimCluster {
public:
    explicit SimCluster(sim::ServerOptions options = defaultOptions());

    [[nodiscard]] static sim::ServerOptions defaultOptions();

    [[nodiscard]] sim::ApiServer& server() { return *m_server; }
    sim::ApiServer* operator->() { return m_server.get(); }

    // A context for the server: its URL, its CA, and the given token (none: no token).
    [[nodiscard]] ResolvedContext context(std::optional<QString> token = QStringLiteral("test-token")) const;
    [[nodiscard]] std::shared_ptr<K8sClient> client(std::optional<QString> token = QStringLiteral("test-token"),
                                                    std::shared_ptr<Clock> clock = Clock::system()) const;

    sim::Json put(const sim::Json& object) { return m_server->put(object); }
    // Requests whose method matches (empty: any) and whose decoded path starts with `path`.
    [[nodiscard]] std::vector<sim::HttpRequest> requestsTo(const std::string& method, const std::string& path) const;

private:
    std::unique_ptr<sim::ApiServer> m_server;
};

// An exec credential plugin that answers "tok-1", "tok-2", ... on successive runs, and the
// resolver and context that use it.
class CountingPlugin {
public:
    CountingPlugin();
    [[nodiscard]] int runs() const;
    [[nodiscard]] AuthResolver resolver() const;
    // The cluster's context with this plugin as the user's exec configuration (no token).
    [[nodiscard]] ResolvedContext context(const SimCluster& cluster) const;

private:
    QTemporaryDir m_dir;
    QString m_script;
};

// The value of a request's header (case-insensitive), or nothing.
[[nodiscard]] std::optional<std::string> headerOf(const sim::HttpRequest& request, std::string_view name);

} // namespace tolvik::test
