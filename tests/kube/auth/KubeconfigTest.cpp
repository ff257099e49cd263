// Resolving a kubeconfig's contexts into the clusters the app opens.
#include "kube/auth/Kubeconfig.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

NamedCluster cluster(const char* name, const char* server) { return {QString::fromUtf8(name), Cluster{QString::fromUtf8(server), {}, false}}; }
NamedUser user(const char* name, const char* token) {
    User u;
    u.token = QString::fromUtf8(token);
    return {QString::fromUtf8(name), u};
}
NamedContext context(const char* name, const char* clusterName, const char* userName,
                     std::optional<QString> ns = std::nullopt) {
    return {QString::fromUtf8(name), Context{QString::fromUtf8(clusterName), QString::fromUtf8(userName), std::move(ns)}};
}

struct Resolved {
    QString name, ns, server, token;
    bool operator==(const Resolved&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Resolved& r) {
        return os << r.name.toStdString() << "/" << r.ns.toStdString() << "/" << r.server.toStdString() << "/"
                  << r.token.toStdString();
    }
};

std::vector<Resolved> summary(const Kubeconfig& config) {
    std::vector<Resolved> out;
    for (const auto& r : config.resolvedContexts())
        out.push_back({r.name, r.namespace_, r.cluster.server, r.user.token.value_or(QStringLiteral("-"))});
    return out;
}

} // namespace

TEST(Kubeconfig, ResolvedContexts) {
    struct Case {
        const char* name;
        Kubeconfig config;
        std::vector<Resolved> expected;
    };
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    const std::vector<Case> cases = {
        {"missing cluster or user is skipped, others stay",
         {{cluster("c1", "https://one")},
          {context("no-cluster", "nope", "u1"), context("ok", "c1", "u1"), context("no-user", "c1", "nope")},
          {user("u1", "t1")}},
         {{s("ok"), s("default"), s("https://one"), s("t1")}}},
        {"no contexts", {{cluster("c1", "https://one")}, {}, {user("u1", "t1")}}, {}},
        {"duplicate cluster and user names take the first",
         {{cluster("c", "https://first"), cluster("c", "https://second")},
          {context("x", "c", "u")},
          {user("u", "first"), user("u", "second")}},
         {{s("x"), s("default"), s("https://first"), s("first")}}},
        {"duplicate context names resolve to the first entry twice",
         {{cluster("a", "https://a"), cluster("b", "https://b")},
          {context("x", "a", "u", s("ns-a")), context("x", "b", "u", s("ns-b"))},
          {user("u", "t")}},
         {{s("x"), s("ns-a"), s("https://a"), s("t")}, {s("x"), s("ns-a"), s("https://a"), s("t")}}},
        {"empty namespace stays empty",
         {{cluster("c", "https://c")}, {context("x", "c", "u", QString())}, {user("u", "t")}},
         {{s("x"), QString(), s("https://c"), s("t")}}},
        {"names compare exactly",
         {{cluster("prod", "https://p")}, {context("x", "Prod", "u"), context("y", "prod", "U")}, {user("u", "t")}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary(c.config), c.expected);
    }
}

TEST(Kubeconfig, CurrentContextChangesNothing) {
    Kubeconfig config{{cluster("c", "https://c")},
                      {context("a", "c", "u"), context("b", "c", "u"), context("z", "c", "u")},
                      {user("u", "t")},
                      std::nullopt};
    const auto without = config.resolvedContexts();
    config.currentContext = QStringLiteral("z");
    EXPECT_EQ(config.resolvedContexts(), without);
}

TEST(Kubeconfig, ResolvedContextsAreCopiesComparedFieldByField) {
    Kubeconfig config{{cluster("c", "https://c")}, {context("a", "c", "u")}, {user("u", "t")}, std::nullopt};
    const ResolvedContext before = *config.resolve(QStringLiteral("a"));
    config.clusters[0].cluster.server = QStringLiteral("https://changed");
    EXPECT_EQ(before.cluster.server, QStringLiteral("https://c"));
    const ResolvedContext after = *config.resolve(QStringLiteral("a"));
    EXPECT_EQ(after.id(), before.id());
    EXPECT_NE(after, before);
    EXPECT_EQ(config.resolve(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(config.cluster(QStringLiteral("c"))->server, QStringLiteral("https://changed"));
    EXPECT_EQ(config.user(QStringLiteral("u"))->token, QStringLiteral("t"));
    EXPECT_EQ(config.context(QStringLiteral("a"))->cluster, QStringLiteral("c"));
    EXPECT_EQ(config.context(QStringLiteral("b")), std::nullopt);
}

TEST(Kubeconfig, ExecEnvironmentComparesAsAMap) {
    ExecConfig a{QStringLiteral("aws"), {}, {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}}};
    ExecConfig b{QStringLiteral("aws"), {}, {}};
    b.env[QStringLiteral("B")] = QStringLiteral("2");
    b.env[QStringLiteral("A")] = QStringLiteral("1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.apiVersion, QStringLiteral("client.authentication.k8s.io/v1beta1"));
    b.args = {QStringLiteral("eks")};
    EXPECT_NE(a, b);
}
