/*
 * Sets up three ways to log in to one simulated API server and writes them to disk as a
 * kubeconfig. Two random bearer tokens and a client certificate are first registered with or
 * issued by the server. Then a shell script that prints the second token is written, and last the
 * kubeconfig that refers to all of them. The caller gets back both paths and the first token; the
 * exec token is found only in the script.
 */
#include "sim/DemoKubeconfig.h"

#include "sim/ApiServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <stdexcept>

namespace tolvik::sim {

namespace {

std::string base64(const std::string& text) {
    // toBase64 adds no line breaks, so a whole PEM text fits on one YAML line.
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Replaces an existing file. The mode is set while the file is still empty, before the content
// goes in.
void writeFile(const std::string& path, const std::string& content, QFileDevice::Permissions permissions) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
    file.setPermissions(permissions);
    file.write(content.data(), static_cast<qint64>(content.size()));
}

std::string randomToken() {
    // Id128 gives 32 hex digits without braces or dashes, so the token needs no escaping in JSON,
    // YAML or the script.
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

} // namespace

DemoKubeconfig writeDemoKubeconfig(ApiServer& server, const std::string& folder, const std::string& defaultNamespace) {
    QDir().mkpath(QString::fromStdString(folder));
    DemoKubeconfig out;
    out.kubeconfig = folder + "/kubeconfig";
    out.plugin = folder + "/tolvik-demo-credential";
    out.token = "demo-" + randomToken();
    std::string execToken = "exec-" + randomToken();
    // Each call registers fresh tokens, and the files it overwrites then carry the new ones.
    server.addToken(out.token, "demo-admin");
    server.addToken(execToken, "demo-exec");
    ClientCertificate cert = server.issueClientCertificate("demo-cert-admin", {"system:masters"});

    // The quoted 'EOF' keeps the shell from expanding anything in the JSON.
    std::string plugin =
        "#!/bin/sh\n"
        "# Exec credential plugin of the Tolvik demo cluster: prints a bearer token.\n"
        "cat <<'EOF'\n"
        "{\"apiVersion\":\"client.authentication.k8s.io/v1beta1\",\"kind\":\"ExecCredential\",\"status\":{\"token\":\"" +
        execToken + "\"}}\nEOF\n";
    // Owner execute is needed because the client runs this file as a command.
    writeFile(out.plugin, plugin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    std::string server_ = server.urlText();
    std::string ca = base64(server.caPem());
    // Only the token context sets a namespace; clients use "default" in the other two.
    std::string yaml =
        "apiVersion: v1\n"
        "kind: Config\n"
        "current-context: tolvik-demo\n"
        "clusters:\n"
        "- name: tolvik-demo\n"
        "  cluster:\n"
        "    server: " + server_ + "\n"
        "    certificate-authority-data: " + ca + "\n"
        "contexts:\n"
        "- name: tolvik-demo\n"
        "  context:\n"
        "    cluster: tolvik-demo\n"
        "    user: demo-token\n"
        "    namespace: " + defaultNamespace + "\n"
        "- name: tolvik-demo-cert\n"
        "  context:\n"
        "    cluster: tolvik-demo\n"
        "    user: demo-cert\n"
        "- name: tolvik-demo-exec\n"
        "  context:\n"
        "    cluster: tolvik-demo\n"
        "    user: demo-exec\n"
        "users:\n"
        "- name: demo-token\n"
        "  user:\n"
        "    token: " + out.token + "\n"
        "- name: demo-cert\n"
        "  user:\n"
        "    client-certificate-data: " + base64(cert.certPem) + "\n"
        "    client-key-data: " + base64(cert.keyPem) + "\n"
        "- name: demo-exec\n"
        "  user:\n"
        "    exec:\n"
        "      apiVersion: client.authentication.k8s.io/v1beta1\n"
        "      command: " + out.plugin + "\n"
        "      interactiveMode: Never\n"
        "      provideClusterInfo: false\n";
    writeFile(out.kubeconfig, yaml, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return out;
}

} // namespace tolvik::sim
