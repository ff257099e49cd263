/*
 * Runs a local API server and writes a kubeconfig for it, with KUBECONFIG pointing there while the
 * object lives. Contexts and clients are built straight from the running server's URL and
 * certificate, without reading that file. A companion credential plugin, a shell script, counts
 * its own runs and gives out a new token each time, so a test can tell how often credentials were
 * fetched.
 */
#include "tests/support/SimCluster.h"

#include "tests/support/TestScripts.h"

#include <QFile>

#include <stdexcept>

namespace tolvik::test {

SimCluster::SimCluster(sim::ServerOptions options, std::vector<ExtraContext> extra)
    : m_kubeconfigPath(m_dir.filePath(QStringLiteral("kubeconfig"))),
      m_server(std::make_unique<sim::ApiServer>(std::move(options))) {
    if (!m_server->start()) throw std::runtime_error("the local API server did not start");
    // The PEM is text already, but certificate-authority-data holds it Base64-encoded once more;
    // context() passes the plain PEM.
    const QByteArray ca = QByteArray::fromStdString(m_server->caPem()).toBase64();
    QByteArray text = "apiVersion: v1\nkind: Config\nclusters:\n";
    text += "- name: sim\n  cluster:\n    server: \"" + QByteArray::fromStdString(m_server->urlText()) +
            "\"\n    certificate-authority-data: " + ca + "\n";
    // An extra context named "dev" gets the cluster "dev-cluster", with no certificate authority,
    // and shares sim-user with the main one.
    for (const ExtraContext& e : extra) {
        text += "- name: " + e.name.toUtf8() + "-cluster\n  cluster:\n    server: \"" + e.server.toUtf8() + "\"\n";
    }
    text += "users:\n- name: sim-user\n  user:\n    token: test-token\n";
    text += "contexts:\n- name: sim\n  context: {cluster: sim, user: sim-user}\n";
    for (const ExtraContext& e : extra) {
        text += "- name: \"" + e.name.toUtf8() + "\"\n  context: {cluster: " + e.name.toUtf8() +
                "-cluster, user: sim-user}\n";
    }
    QFile f(m_kubeconfigPath);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the kubeconfig");
    f.write(text);
    f.close();
    // Set last, so that a throw above leaves the environment as it was.
    m_kubeconfigEnv = std::make_unique<ScopedEnv>("KUBECONFIG", m_kubeconfigPath.toUtf8());
}

sim::ServerOptions SimCluster::defaultOptions() {
    sim::ServerOptions options;
    options.controllers = false;
    return options;
}

// Without a token the context carries no credential, which lets CountingPlugin::context() make its
// plugin the only one.
ResolvedContext SimCluster::context(std::optional<QString> token) const {
    ResolvedContext context;
    context.name = QStringLiteral("sim");
    context.namespace_ = QStringLiteral("default");
    context.cluster.server = QString::fromStdString(m_server->urlText());
    context.cluster.certificateAuthorityPEM = QByteArray::fromStdString(m_server->caPem());
    context.user.token = std::move(token);
    return context;
}

std::shared_ptr<K8sClient> SimCluster::client(std::optional<QString> token, std::shared_ptr<Clock> clock) const {
    return K8sClient::create(context(std::move(token)), AuthResolver(), std::move(clock));
}

std::vector<sim::HttpRequest> SimCluster::requestsTo(const std::string& method, const std::string& path) const {
    std::vector<sim::HttpRequest> out;
    for (const auto& r : m_server->requests()) {
        // An empty method matches any, and `path` is a prefix: "/api/v1/pods" also finds
        // "/api/v1/pods/web".
        if ((method.empty() || r.method == method) && r.path.rfind(path, 0) == 0) out.push_back(r);
    }
    return out;
}

namespace {
// The path is taken by value so that the coroutine's frame owns it.
QCoro::Task<std::optional<QString>> fixedPath(QString path) { co_return path; }
} // namespace

CountingPlugin::CountingPlugin() {
    // The count is kept in a file next to the script: the first run finds none, starts from 0 and
    // prints tok-1, the second prints tok-2. The single quotes close around $n so that the shell
    // expands it.
    m_script = writeScript(
        m_dir.filePath("plugin"),
        "n=$(cat \"$0.count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$0.count\"\n"
        "echo '{\"apiVersion\":\"client.authentication.k8s.io/v1beta1\",\"kind\":\"ExecCredential\","
        "\"status\":{\"token\":\"tok-'$n'\"}}'\n");
}

int CountingPlugin::runs() const {
    QFile f(m_script + ".count");
    // The file appears with the first run, so a missing one means 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

AuthResolver CountingPlugin::resolver() const {
    const QString path = m_script;
    // The command name asked for is ignored, so "counting-plugin" need not exist on PATH.
    return AuthResolver([path](QString) { return fixedPath(path); });
}

ResolvedContext CountingPlugin::context(const SimCluster& cluster) const {
    ResolvedContext c = cluster.context(std::nullopt);
    c.user.exec = ExecConfig{QStringLiteral("counting-plugin"), {}, {}, ExecConfig::kDefaultApiVersion};
    return c;
}

std::optional<std::string> headerOf(const sim::HttpRequest& request, std::string_view name) {
    // An absent header gives nullopt, which keeps it apart from one that is present but empty.
    if (const std::string* value = request.header(name)) return *value;
    return std::nullopt;
}

} // namespace tolvik::test
