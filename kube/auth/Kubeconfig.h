// Kubeconfig: the kubeconfig in memory, and the resolved contexts made from it.
//
// Plain values: every type copies, compares field by field (strings exactly, bytes by
// content, lists in order, the environment as a map) and touches no file or network.
// KubeconfigParser fills a Kubeconfig; the rest of the app only ever sees the
// ResolvedContext values of resolvedContexts(), one per cluster card and session.
//
//   Kubeconfig config = KubeconfigParser::load();
//   for (const ResolvedContext& ctx : config.resolvedContexts()) addCard(ctx);
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tolvik {

struct Cluster {
    QString server; // the API server URL text exactly as written; not validated here
    std::optional<QByteArray> certificateAuthorityPEM;
    bool insecureSkipTLSVerify = false;

    bool operator==(const Cluster&) const = default;
};

struct Context {
    QString cluster;
    QString user;
    std::optional<QString> namespace_; // none when the file names none

    bool operator==(const Context&) const = default;
};

// An exec credential plugin.
struct ExecConfig {
    static inline const QString kDefaultApiVersion = QStringLiteral("client.authentication.k8s.io/v1beta1");

    QString command; // as written; a bare name is looked up on the search path when it runs
    QStringList args;
    std::map<QString, QString> env;
    QString apiVersion = kDefaultApiVersion;
    // A command that names a relative path ("bin/plugin") taken from the kubeconfig's folder
    // by the reader, as kubectl takes it; none for a bare name or an absolute path.
    std::optional<QString> commandPath = std::nullopt;

    bool operator==(const ExecConfig&) const = default;
};

struct User {
    std::optional<QByteArray> clientCertificatePEM;
    std::optional<QByteArray> clientKeyPEM;
    std::optional<QString> token; // may be empty
    std::optional<ExecConfig> exec;

    bool operator==(const User&) const = default;
};

struct NamedCluster {
    QString name;
    Cluster cluster;
    bool operator==(const NamedCluster&) const = default;
};

struct NamedContext {
    QString name;
    Context context;
    bool operator==(const NamedContext&) const = default;
};

struct NamedUser {
    QString name;
    User user;
    bool operator==(const NamedUser&) const = default;
};

// One cluster to open: copies of the cluster and user entries its context names.
// Identified by name; equal only when every field is.
struct ResolvedContext {
    QString name;
    QString namespace_; // the context's namespace, or "default" when it has none
    Cluster cluster;
    User user;

    [[nodiscard]] const QString& id() const { return name; }
    bool operator==(const ResolvedContext&) const = default;
};

struct Kubeconfig {
    std::vector<NamedCluster> clusters; // file order
    std::vector<NamedContext> contexts;
    std::vector<NamedUser> users;
    std::optional<QString> currentContext; // kept, but nothing orders or preselects by it

    // The entry of the first element with that exact name, or none.
    [[nodiscard]] std::optional<Cluster> cluster(const QString& name) const;
    [[nodiscard]] std::optional<User> user(const QString& name) const;
    [[nodiscard]] std::optional<Context> context(const QString& name) const;

    // The context of that name with copies of its cluster and user, or none when the
    // context, its cluster or its user does not exist.
    [[nodiscard]] std::optional<ResolvedContext> resolve(const QString& contextName) const;

    // Every context entry that resolves, in file order; the others are skipped silently.
    // An entry repeating an earlier entry's name resolves to that earlier entry again.
    [[nodiscard]] std::vector<ResolvedContext> resolvedContexts() const;

    bool operator==(const Kubeconfig&) const = default;
};

} // namespace tolvik
