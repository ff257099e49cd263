// SimCluster: the local cluster of the client and app tests: the in-memory API server on
// 127.0.0.1 (its own port, chosen by the system), contexts and clients for it, and a
// kubeconfig that names it.
//
//   SimCluster cluster;                          // HTTPS, token "test-token", KUBECONFIG set
//   auto client = cluster.client();              // a K8sClient trusting the server's CA
//   cluster.put(sim::test::pod("web-1"));
//   auto requests = cluster.requestsTo("GET", "/api/v1/pods");
//
// Controllers are off unless asked for, so objects stay as the test stores them. While the
// fixture lives, KUBECONFIG names its kubeconfig (in a folder of its own): the context
// "sim" for the server, and the extra contexts given (a server text that is no URL, or
// one that never answers), all with the server's token.
#pragma once

#include "infra/async/Clock.h"
#include "kube/auth/AuthResolver.h"
#include "kube/auth/Kubeconfig.h"
#include "kube/client/K8sClient.h"
#include "sim/ApiServer.h"
#include "tests/support/ScopedEnv.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::test {

class SimCluster {
public:
    struct ExtraContext {
        QString name;
        QString server;
    };

    explicit SimCluster(sim::ServerOptions options = defaultOptions(), std::vector<ExtraContext> extra = {});

    [[nodiscard]] static sim::ServerOptions defaultOptions();

    [[nodiscard]] sim::ApiServer& server() { return *m_server; }
    [[nodiscard]] const QString& kubeconfigPath() const { return m_kubeconfigPath; }
    sim::ApiServer* operator->() { return m_server.get(); }

    // A context for the server: its URL, its CA, and the given token (none: no token). With
    // the default token it equals the kubeconfig's context "sim".
    [[nodiscard]] ResolvedContext context(std::optional<QString> token = QStringLiteral("test-token")) const;
    [[nodiscard]] std::shared_ptr<K8sClient> client(std::optional<QString> token = QStringLiteral("test-token"),
                                                    std::shared_ptr<Clock> clock = Clock::system()) const;

    sim::Json put(const sim::Json& object) { return m_server->put(object); }
    // Requests whose method matches (empty: any) and whose decoded path starts with `path`.
    [[nodiscard]] std::vector<sim::HttpRequest> requestsTo(const std::string& method, const std::string& path) const;

private:
    QTemporaryDir m_dir;
    QString m_kubeconfigPath;
    std::unique_ptr<sim::ApiServer> m_server;
    std::unique_ptr<ScopedEnv> m_kubeconfigEnv;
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
