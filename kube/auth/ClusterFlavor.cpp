/*
 * Turns a resolved context into the provider and authentication badges. Provider detection
 * lower-cases the context name, server and plugin command, then runs a fixed series of text tests
 * in which the first hit returns, ending at generic. Raw values and labels come from one table
 * indexed by the enum value, so the enum and the table must keep the same order. The
 * authentication side looks only at which user fields are present.
 */
#include "kube/auth/ClusterFlavor.h"

#include "kube/core/l10n/L10n.h"

#include <QRegularExpression>
#include <QUrl>

namespace tolvik {

namespace {

// Where the managed services publish their API servers.
constexpr QLatin1String kEksDomain(".eks.amazonaws.com");
constexpr QLatin1String kDigitalOceanDomain(".k8s.ondigitalocean.com");
constexpr QLatin1String kAksDomain(".azmk8s.io");

struct FlavorInfo {
    const char* raw;
    const char* label;
};

// Indexed by ClusterFlavor::Value without a check, so each row must sit at its enumerator's
// position: doks has the value 3 and row 3 is DigitalOcean. A new flavor needs a row here, an
// enumerator, an entry in allCases() and the array sizes raised.
constexpr std::array<FlavorInfo, 11> kFlavors = {{
    {"eks", "Amazon EKS"},
    {"gke", "Google GKE"},
    {"aks", "Azure AKS"},
    {"doks", "DigitalOcean"},
    {"minikube", "minikube"},
    {"kind", "kind"},
    {"dockerDesktop", "Docker Desktop"},
    {"k3s", "k3s"},
    {"rancher", "Rancher"},
    {"local", "Local"},
    {"generic", "Kubernetes"},
}};

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The host of a server URL exactly as written, when the text parses as a URL with a host.
std::optional<QString> hostAsWritten(const QString& server) {
    // QUrl serves only as the gate for validity; its host() is not returned because it normalises
    // the text, for example to lower case.
    const QUrl url(server, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const qsizetype schemeEnd = server.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) return std::nullopt;
    QString authority = server.mid(schemeEnd + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) authority.truncate(end);
    // Without an '@' lastIndexOf gives -1, so mid(0) keeps the whole text; "me@localhost:8443"
    // becomes "localhost:8443".
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    // An IPv6 literal has colons of its own, so it is cut at the bracket instead of the last
    // colon: "[::1]:6443" gives "[::1]".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace

ClusterFlavor ClusterFlavor::detect(const ResolvedContext& context) {
    const QString name = context.name.toLower();
    const QString server = context.cluster.server.toLower();
    const QString command = context.user.exec ? context.user.exec->command.toLower() : QString();

    // The order of the tests is the rule: provider signs in the server or command come before most
    // name tests, so a context named "do-test" on an EKS server is eks. endsWith lets a full path
    // such as "/usr/local/bin/aws" match.
    if (server.contains(kEksDomain) || command.endsWith(QLatin1String("aws"))) return eks;
    if (server.contains(kDigitalOceanDomain) || name.startsWith(QLatin1String("do-"))) return doks;
    if (server.contains(kAksDomain)) return aks;
    if (command.contains(QLatin1String("kubelogin"))) return aks;
    if (command.contains(QLatin1String("gke-gcloud-auth-plugin"))) return gke;
    if (server.contains(QLatin1String("gke")) || name.startsWith(QLatin1String("gke_"))) return gke;
    if (name.contains(QLatin1String("minikube"))) return minikube;
    if (name.startsWith(QLatin1String("kind-"))) return kind;
    if (name == QLatin1String("docker-desktop") || name == QLatin1String("docker-for-desktop")) return dockerDesktop;
    if (name.startsWith(QLatin1String("k3d-")) || name.contains(QLatin1String("k3s"))) return k3s;
    if (name.contains(QLatin1String("rancher")) || server.contains(QLatin1String("rancher"))) return rancher;
    if (const auto host = hostAsWritten(context.cluster.server)) {
        if (*host == QLatin1String("localhost") || *host == QLatin1String("127.0.0.1") || *host == QLatin1String("0.0.0.0"))
            return local;
    }
    return generic;
}

std::optional<ClusterFlavor> ClusterFlavor::fromRawValue(const QString& raw) {
    for (ClusterFlavor f : allCases()) {
        if (f.rawValue() == raw) return f;
    }
    return std::nullopt;
}

const std::array<ClusterFlavor, 11>& ClusterFlavor::allCases() {
    static constexpr std::array<ClusterFlavor, 11> all = {eks,  gke,           aks, doks,    minikube, kind,
                                                          dockerDesktop, k3s, rancher, local, generic};
    return all;
}

QString ClusterFlavor::rawValue() const { return QString::fromLatin1(kFlavors[m_value].raw); }

QString ClusterFlavor::label() const {
    if (m_value == local) return qs(L10n::t(kFlavors[m_value].label));
    return QString::fromLatin1(kFlavors[m_value].label);
}

AuthMethod AuthMethod::detect(const User& user) {
    if (user.exec) return execPlugin(user.exec->command);
    if (user.token) return token();
    // Both halves are needed; a certificate without its key counts as no authentication.
    if (user.clientCertificatePEM && user.clientKeyPEM) return clientCertificate();
    return none();
}

QString AuthMethod::label() const {
    switch (m_kind) {
    case Kind::execPlugin: {
        // The last path component: trailing slashes do not count, "/" stays "/".
        QString path = m_command;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        if (path == QLatin1String("/")) return path;
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Shown as written in every language, like the provider labels.
    case Kind::clientCertificate: return QStringLiteral("client cert");
    case Kind::token: return QStringLiteral("token");
    case Kind::none: return QStringLiteral("no auth");
    }
    return {};
}

} // namespace tolvik
