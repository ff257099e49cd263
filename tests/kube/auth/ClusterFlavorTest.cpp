// Provider and authentication badges of a context.
#include "kube/auth/ClusterFlavor.h"
#include "kube/core/l10n/L10n.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Builds small contexts and users by hand and checks what is derived from them: a ClusterFlavor
// from the context name, server address and plugin command, and an AuthMethod from the user's
// credentials. The cases sit in tables, so a new rule is covered by adding a row. Nothing is read
// from disk or the network. The label tests also depend on the language held by L10n, which one
// test switches and then sets back to English.
ResolvedContext contextOf(const char* name, const char* server, const char* command = nullptr) {
    ResolvedContext c;
    c.name = QString::fromUtf8(name);
    c.namespace_ = QStringLiteral("default");
    c.cluster.server = QString::fromUtf8(server);
    if (command) c.user.exec = ExecConfig{QString::fromUtf8(command), {}, {}};
    return c;
}

} // namespace

TEST(ClusterFlavor, DetectionRulesInOrder) {
    struct Case {
        const char* name;
        const char* server;
        const char* command;
        ClusterFlavor expected;
    };
    const std::vector<Case> cases = {
        {"prod", "https://ABC123.gr7.eu-west-1.EKS.amazonaws.com", nullptr, ClusterFlavor::eks},
        {"kind-dev", "https://127.0.0.1:6443", "aws", ClusterFlavor::eks},
        {"x", "https://1.2.3.4", "/usr/local/bin/AWS", ClusterFlavor::eks},
        {"do-fra1-k8s", "https://1.2.3.4", nullptr, ClusterFlavor::doks},
        {"x", "https://abc.k8s.ondigitalocean.com", "aws-iam-authenticator", ClusterFlavor::doks},
        {"x", "https://my-dns.hcp.westeurope.azmk8s.io:443", nullptr, ClusterFlavor::aks},
        {"x", "https://10.0.0.1", "/opt/homebrew/bin/kubelogin", ClusterFlavor::aks},
        {"gke_proj_zone_c1", "https://10.0.0.1", "kubelogin", ClusterFlavor::aks},
        {"x", "https://10.0.0.1", "gke-gcloud-auth-plugin", ClusterFlavor::gke},
        {"gke_proj_zone_c1", "https://34.1.2.3", nullptr, ClusterFlavor::gke},
        {"x", "https://gke.example.com", nullptr, ClusterFlavor::gke},
        {"my-minikube", "https://192.168.49.2:8443", nullptr, ClusterFlavor::minikube},
        {"kind-dev", "https://127.0.0.1:6443", nullptr, ClusterFlavor::kind},
        {"Docker-Desktop", "https://kubernetes.docker.internal:6443", nullptr, ClusterFlavor::dockerDesktop},
        {"docker-for-desktop", "https://127.0.0.1:6443", nullptr, ClusterFlavor::dockerDesktop},
        {"docker-desktop-2", "https://127.0.0.1:6443", nullptr, ClusterFlavor::local},
        {"k3d-lab", "https://0.0.0.0:6550", nullptr, ClusterFlavor::k3s},
        {"home-k3s", "https://192.168.1.5:6443", nullptr, ClusterFlavor::k3s},
        {"Rancher-Desktop", "https://127.0.0.1:6443", nullptr, ClusterFlavor::rancher},
        {"x", "https://rancher.example.com/k8s/clusters/c-1", nullptr, ClusterFlavor::rancher},
        {"dev", "https://127.0.0.1:6443", nullptr, ClusterFlavor::local},
        {"dev", "https://localhost", nullptr, ClusterFlavor::local},
        {"dev", "http://user@0.0.0.0:8080/path", nullptr, ClusterFlavor::local},
        {"dev", "https://127.0.0.2:6443", nullptr, ClusterFlavor::generic},
        {"dev", "https://127.1:6443", nullptr, ClusterFlavor::generic},
        {"dev", "https://[::1]:6443", nullptr, ClusterFlavor::generic},
        {"dev", "https://LOCALHOST:6443", nullptr, ClusterFlavor::generic},
        {"dev", "localhost:6443", nullptr, ClusterFlavor::generic},
        {"dev", "not a url at all", nullptr, ClusterFlavor::generic},
        {"dev", "", nullptr, ClusterFlavor::generic},
        {"prod", "https://api.example.com", "oidc-login", ClusterFlavor::generic},
    };
    for (const auto& c : cases) {
        // Two rows can share both name and server, as the kind-dev rows do. The expected value in
        // the failure output then tells them apart.
        EXPECT_EQ(ClusterFlavor::detect(contextOf(c.name, c.server, c.command)).rawValue(), c.expected.rawValue())
            << c.name << " " << c.server;
    }
}

TEST(ClusterFlavor, RawValuesLabelsAndOrder) {
    QStringList raws, labels;
    // Joining the values checks content, number and order at once. A new flavor has to be added to
    // both expected strings at its place in allCases().
    for (ClusterFlavor f : ClusterFlavor::allCases()) {
        raws << f.rawValue();
        labels << f.label();
        EXPECT_EQ(ClusterFlavor::fromRawValue(f.rawValue()), f);
    }
    EXPECT_EQ(raws.join(QLatin1Char(',')),
              QStringLiteral("eks,gke,aks,doks,minikube,kind,dockerDesktop,k3s,rancher,local,generic"));
    EXPECT_EQ(labels.join(QLatin1Char(',')), QStringLiteral("Amazon EKS,Google GKE,Azure AKS,DigitalOcean,minikube,kind,"
                                                            "Docker Desktop,k3s,Rancher,Local,Kubernetes"));
    // Lookup is case-sensitive, and an unknown value gives nullopt instead of falling back to
    // generic.
    EXPECT_EQ(ClusterFlavor::fromRawValue(QStringLiteral("EKS")), std::nullopt);
    EXPECT_EQ(ClusterFlavor::fromRawValue(QStringLiteral("dockerdesktop")), std::nullopt);
    // Equal flavors must hash alike, or an unordered container would miss a key it holds.
    EXPECT_EQ(std::hash<ClusterFlavor>()(ClusterFlavor::gke), std::hash<ClusterFlavor>()(ClusterFlavor(ClusterFlavor::gke)));
}

TEST(ClusterFlavor, OnlyLocalIsTranslated) {
    // The language outlives this test, so the last line sets English again. Otherwise a later test
    // that expects the label "Local" could fail.
    L10n::setLanguage("es", "");
    // The expected text comes from the same lookup as the label, so no Spanish word is fixed here.
    EXPECT_EQ(ClusterFlavor(ClusterFlavor::local).label(), QString::fromStdString(L10n::t("Local")));
    EXPECT_EQ(ClusterFlavor(ClusterFlavor::eks).label(), QStringLiteral("Amazon EKS"));
    EXPECT_EQ(AuthMethod::none().label(), QStringLiteral("no auth"));
    EXPECT_EQ(AuthMethod::clientCertificate().label(), QStringLiteral("client cert"));
    EXPECT_EQ(AuthMethod::token().label(), QStringLiteral("token"));
    EXPECT_EQ(AuthMethod::execPlugin(QStringLiteral("aws")).label(), QStringLiteral("aws"));
    L10n::setLanguage("en", "");
}

TEST(AuthMethod, DetectionAndLabels) {
    User exec;
    exec.exec = ExecConfig{QStringLiteral("/opt/homebrew/bin/kubelogin"), {}, {}};
    User execAndToken = exec;
    execAndToken.token = QStringLiteral("t");
    User emptyTokenAndCert;
    // Assigning QString() fills the optional with an empty token, which is not the same as having
    // no token.
    emptyTokenAndCert.token = QString();
    emptyTokenAndCert.clientCertificatePEM = QByteArray("c");
    emptyTokenAndCert.clientKeyPEM = QByteArray("k");
    User cert;
    cert.clientCertificatePEM = QByteArray("c");
    cert.clientKeyPEM = QByteArray("k");
    User certOnly;
    certOnly.clientCertificatePEM = QByteArray("c");
    User keyOnly;
    keyOnly.clientKeyPEM = QByteArray("k");
    struct Case {
        const char* name;
        User user;
        AuthMethod expected;
        const char* label;
    };
    // The rows fix the precedence: an exec plugin first, then a token even if empty, then a client
    // certificate. The certificate counts only together with its key, since either half alone
    // gives none.
    const std::vector<Case> cases = {
        {"exec", exec, AuthMethod::execPlugin(QStringLiteral("/opt/homebrew/bin/kubelogin")), "kubelogin"},
        {"exec wins over a token", execAndToken, AuthMethod::execPlugin(QStringLiteral("/opt/homebrew/bin/kubelogin")),
         "kubelogin"},
        {"empty token wins over a certificate", emptyTokenAndCert, AuthMethod::token(), "token"},
        {"certificate and key", cert, AuthMethod::clientCertificate(), "client cert"},
        {"certificate without key", certOnly, AuthMethod::none(), "no auth"},
        {"key without certificate", keyOnly, AuthMethod::none(), "no auth"},
        {"nothing", User{}, AuthMethod::none(), "no auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AuthMethod m = AuthMethod::detect(c.user);
        // Equality is checked as well as the label because the label shows just the last part of
        // the command, so different paths can share one.
        EXPECT_TRUE(m == c.expected);
        EXPECT_EQ(m.label(), QString::fromUtf8(c.label));
    }
    EXPECT_FALSE(AuthMethod::execPlugin(QStringLiteral("aws")) == AuthMethod::execPlugin(QStringLiteral("gcloud")));
    // The label is the last path component with a trailing slash ignored, so "/usr/bin/dir/" gives
    // "dir". A lone "/" and an empty command have no such component and stay as they are.
    for (auto [command, label] : std::vector<std::pair<const char*, const char*>>{
             {"aws", "aws"}, {"./bin/tool", "tool"}, {"/usr/bin/dir/", "dir"}, {"/", "/"}, {"", ""}}) {
        EXPECT_EQ(AuthMethod::execPlugin(QString::fromUtf8(command)).label(), QString::fromUtf8(label)) << command;
    }
}
