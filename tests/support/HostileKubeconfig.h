// HostileKubeconfig: a kubeconfig whose texts are the hostile names of clusterNameCases():
// one context per case, named as the case's text, on a cluster whose server, a user whose
// exec command and a namespace are made from that text, so that every place a view shows
// a kubeconfig's text can be tried with each.
//
//   file.write(hostileKubeconfig());   // a context "cluster-admin" + U+200B on hostileServer() of that name
#pragma once

#include "tests/support/ClusterTextCases.h"
#include "tests/support/ShownText.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace tolvik::test {

// What a case's text makes of each part of its context.
inline QString hostileServer(const QString& text) { return "https://" + text + ".example:6443"; }
inline QString hostileCommandName(const QString& text) { return "auth-" + text; } // under /usr/bin/
inline QString hostileNamespace(const QString& text) { return "ns-" + text; }

inline QByteArray hostileKubeconfig() {
    const auto& cases = clusterNameCases();
    std::string yaml = "apiVersion: v1\nkind: Config\nclusters:\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        yaml += "- name: c" + std::to_string(i) + "\n  cluster: {server: " + yamlQuoted(hostileServer(cases[i].text)) + "}\n";
    }
    yaml += "users:\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        yaml += "- name: u" + std::to_string(i) + "\n  user: {exec: {apiVersion: client.authentication.k8s.io/v1, command: " +
                yamlQuoted("/usr/bin/" + hostileCommandName(cases[i].text)) + "}}\n";
    }
    yaml += "contexts:\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        yaml += "- name: " + yamlQuoted(cases[i].text) + "\n  context: {cluster: c" + std::to_string(i) + ", user: u" +
                std::to_string(i) + ", namespace: " + yamlQuoted(hostileNamespace(cases[i].text)) + "}\n";
    }
    return QByteArray::fromStdString(yaml);
}

} // namespace tolvik::test
