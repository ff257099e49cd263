// SimCluster: the local API server with a kubeconfig that points at it, for app tests.
//
// The kubeconfig (in a temporary folder, named by KUBECONFIG while the fixture lives)
// trusts the server's CA and authenticates with its bearer token. Extra contexts can be
// added (for example one whose server is no valid URL, or one that never answers).
//
//   SimCluster cluster;                       // server started, KUBECONFIG set
//   ResolvedContext ctx = cluster.context();  // the context "sim"
//   cluster.server().put(pod);
#pragma once

#include "kube/auth/Kubeconfig.h"
#include "sim/ApiServer.h"
#include "tests/support/ScopedEnv.h"

#include <QTemporaryDir>

#include <memory>

namespace tolvik::test {

class SimCluster {
public:
    struct ExtraContext {
        QString name;
        QString server;
    };

    explicit SimCluster(sim::ServerOptions options = {}, std::vector<ExtraContext> extra = {});

    [[nodiscard]] sim::ApiServer& server() { return *m_server; }
    [[nodiscard]] const QString& kubeconfigPath() const { return m_path; }
    // The resolved context of that name from the kubeconfig ("sim" is the local server).
    [[nodiscard]] ResolvedContext context(const QString& name = QStringLiteral("sim")) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<sim::ApiServer> m_server;
    std::unique_ptr<ScopedEnv> m_kubeconfigEnv;
};

} // namespace tolvik::test
