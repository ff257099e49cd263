/*
 * Starts the API server, describes it in a kubeconfig inside the fixture's temporary folder and
 * points KUBECONFIG at that file. context() parses the same file again, so tests get contexts
 * through the real parser.
 */
#include "tests/app/state/SimCluster.h"

#include "kube/auth/KubeconfigParser.h"

#include <QFile>

#include <stdexcept>

namespace tolvik::test {

SimCluster::SimCluster(sim::ServerOptions options, std::vector<ExtraContext> extra)
    : m_path(m_dir.filePath(QStringLiteral("kubeconfig"))), m_server(std::make_unique<sim::ApiServer>(options)) {
    // The URL and CA that go into the file are read from the server only after it has started.
    if (!m_server->start()) throw std::runtime_error("the local API server did not start");
    const QByteArray ca = QByteArray::fromStdString(m_server->caPem()).toBase64();
    QByteArray text = "apiVersion: v1\nkind: Config\nclusters:\n";
    text += "- name: sim\n  cluster:\n    server: \"" + QByteArray::fromStdString(m_server->urlText()) +
            "\"\n    certificate-authority-data: " + ca + "\n";
    // Extra clusters carry no CA, and their contexts reuse sim-user.
    for (const ExtraContext& e : extra) {
        text += "- name: " + e.name.toUtf8() + "-cluster\n  cluster:\n    server: \"" + e.server.toUtf8() + "\"\n";
    }
    text += "users:\n- name: sim-user\n  user:\n    token: test-token\n";
    text += "contexts:\n- name: sim\n  context: {cluster: sim, user: sim-user}\n";
    for (const ExtraContext& e : extra) {
        text += "- name: \"" + e.name.toUtf8() + "\"\n  context: {cluster: " + e.name.toUtf8() +
                "-cluster, user: sim-user}\n";
    }
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the kubeconfig");
    f.write(text);
    // Closing flushes the buffered text, so the file is complete before KUBECONFIG names it.
    f.close();
    m_kubeconfigEnv = std::make_unique<ScopedEnv>("KUBECONFIG", m_path.toUtf8());
}

// Returns a copy; an unknown name throws instead of giving an empty context.
ResolvedContext SimCluster::context(const QString& name) const {
    for (const ResolvedContext& c : KubeconfigParser::load(m_path).resolvedContexts()) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no such context in the test kubeconfig");
}

} // namespace tolvik::test
