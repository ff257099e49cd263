// A server the cluster's trust rules refuse: the error the user reads names the reason the
// rules found (unknown authority, not valid for the host, expired, not yet valid), for
// requests over HTTPS and channel sockets over WebSocket alike, over real TLS on 127.0.0.1
// with certificates from the certificate factory. The rules judge every connection: a
// server that takes a trusted one's place at the same address gets nothing.
#include "kube/client/K8sClient.h"
#include "sim/pki/CertFactory.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/kube/client/StreamTasks.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimCluster.h"
#include "tests/support/TestScripts.h"
#include "tests/support/TlsTestServer.h"

#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::nextItem;
using tolvik::test::runTask;
using tolvik::test::ScopedEnv;
using tolvik::test::SimCluster;
using tolvik::test::TlsTestServer;
using tolvik::test::waitUntil;

namespace {

struct Authorities {
    pki::Issued cluster = pki::CertFactory::makeCA("cluster-ca");
    pki::Issued other = pki::CertFactory::makeCA("other-ca");
};

const Authorities& authorities() {
    static const Authorities a;
    return a;
}

struct Refusal {
    const char* name;
    pki::Issued leaf;
    std::string reason;
};

// Each leaf is wrong in one way only; the client connects to "localhost".
std::vector<Refusal> refusals() {
    const auto& ca = authorities();
    const std::vector<std::string> localhost = {"localhost"};
    using pki::CertFactory;
    return {
        {"another authority", CertFactory::issue(ca.other, {.commonName = "apiserver", .dnsNames = localhost}),
         "The server's certificate was not issued by a trusted certificate authority."},
        {"names another host", CertFactory::issue(ca.cluster, {.commonName = "localhost", .dnsNames = {"api.example.test"}}),
         "The server's certificate is not valid for localhost."},
        {"no alternative names, the host as common name", CertFactory::issue(ca.cluster, {.commonName = "localhost"}),
         "The server's certificate is not valid for localhost."},
        {"expired",
         CertFactory::issue(ca.cluster, {.commonName = "apiserver", .dnsNames = localhost, .validDays = 10, .notBeforeDaysAgo = 20}),
         "The server's certificate has expired."},
        {"not yet valid",
         CertFactory::issue(ca.cluster, {.commonName = "apiserver", .dnsNames = localhost, .validDays = 10, .notBeforeDaysAgo = -5}),
         "The server's certificate is not valid yet."},
    };
}

std::shared_ptr<K8sClient> clientFor(quint16 port) {
    ResolvedContext context;
    context.name = QStringLiteral("tls");
    context.cluster.server = QStringLiteral("https://localhost:%1").arg(port);
    context.cluster.certificateAuthorityPEM = QByteArray::fromStdString(authorities().cluster.certPem);
    return K8sClient::create(context, AuthResolver());
}

} // namespace

// The mended fault: the error read "The issuer certificate of a locally looked up
// certificate could not be found" whatever the rules had found.
TEST(TlsRefusal, ARequestToARefusedServerFailsWithTheReason) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        TlsTestServer server({.chainPem = r.leaf.certPem, .keyPem = r.leaf.keyPem});
        auto client = clientFor(server.port());
        try {
            runTask(client->list(ResourceKind::pods));
            ADD_FAILURE() << "the server is refused";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.code(), QNetworkReply::SslHandshakeFailedError);
            EXPECT_EQ(e.description(), r.reason);
        }
        EXPECT_EQ(server.requestCount(), 0) << "nothing is sent to a refused server";
    }
}

TEST(TlsRefusal, AChannelSocketToARefusedServerFailsWithTheReason) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        ChannelTestServer server;
        server.presentCertificate(r.leaf);
        auto client = clientFor(server.port());
        try {
            runTask(client->openChannelSocket(QStringLiteral("/x"), {}));
            ADD_FAILURE() << "the server is refused";
        } catch (const ChannelSocket::SocketError& e) {
            EXPECT_EQ(e.description(), "connect: " + r.reason);
        }
        EXPECT_TRUE(server.requests().empty()) << "nothing reached the server";
    }
}

namespace {

const std::string kUnknownAuthority = "The server's certificate was not issued by a trusted certificate authority.";

// The text the task failed with; empty when it succeeded.
template <typename T>
std::string failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
        return {};
    } catch (...) {
        return describe(std::current_exception());
    }
}

// The local API server, which the client trusts, and what comes in its place at the same
// address and port once it stops: a server whose certificate another authority issued for
// that very address, or the API server again with its own certificate.
class ServerInItsPlace : public ::testing::Test {
protected:
    void SetUp() override { cluster.put(sim::test::runningPod("app")); }

    void replaceByAStranger() {
        const quint16 port = cluster->port();
        cluster->stop();
        const pki::Issued leaf =
            pki::CertFactory::issue(authorities().other, {.commonName = "kube-apiserver",
                                                          .dnsNames = {"localhost"},
                                                          .ipAddresses = {"127.0.0.1"}});
        stranger = std::make_unique<TlsTestServer>(
            TlsTestServer::Options{.chainPem = leaf.certPem, .keyPem = leaf.keyPem, .port = port});
    }

    void bringTheServerBack() {
        const quint16 port = stranger->port();
        stranger.reset();
        sim::ServerOptions options = SimCluster::defaultOptions();
        options.port = port;
        returned = std::make_unique<sim::ApiServer>(options);
        ASSERT_TRUE(returned->start());
    }

    SimCluster cluster;
    std::shared_ptr<K8sClient> client = cluster.client();
    std::unique_ptr<TlsTestServer> stranger;
    std::unique_ptr<sim::ApiServer> returned;
};

} // namespace

// The mended fault: once one handshake had been accepted, Qt let every later connection of
// the client to that address through without asking the rules, and the list went with its
// token to whatever server answered there.
TEST_F(ServerInItsPlace, RequestsReachOnlyAServerTheRulesTrust) {
    EXPECT_EQ(runTask(client->list(ResourceKind::pods)).items.size(), 1u);
    replaceByAStranger();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failureOf(client->list(ResourceKind::pods)), kUnknownAuthority);
    }
    EXPECT_GE(stranger->connectionCount(), 1);
    EXPECT_EQ(stranger->receivedBytes(), 0) << "no request and no token reach the stranger";

    // The trusted server back with the same certificate is used again.
    bringTheServerBack();
    returned->put(sim::test::pod("web"));
    EXPECT_EQ(runTask(client->list(ResourceKind::pods)).items.size(), 1u);
}

// insecure-skip-tls-verify: every server is taken unchecked, the stranger too.
TEST_F(ServerInItsPlace, AnInsecureClusterTakesWhicheverServerAnswers) {
    ResolvedContext context = cluster.context();
    context.cluster.insecureSkipTLSVerify = true;
    auto insecure = K8sClient::create(context, AuthResolver());
    EXPECT_EQ(runTask(insecure->list(ResourceKind::pods)).items.size(), 1u);
    replaceByAStranger();
    (void)failureOf(insecure->list(ResourceKind::pods)); // its answer is no list
    EXPECT_EQ(stranger->requestCount(), 1);
}

TEST_F(ServerInItsPlace, AWatchReconnectsOnlyToAServerTheRulesTrust) {
    Stream<WatchEvent> events = client->watch(ResourceKinds::ref(ResourceKind::pods));
    const auto first = runTask(nextItem(&events));
    ASSERT_TRUE(first.has_value()) << "the watch reached the trusted server";
    replaceByAStranger();
    // The watch tries again after each failed pass: two of its attempts met the stranger.
    ASSERT_TRUE(waitUntil([&] { return stranger->endedConnectionCount() >= 2; }));
    EXPECT_EQ(stranger->receivedBytes(), 0) << "no watch request and no token reach the stranger";

    bringTheServerBack();
    EXPECT_TRUE(waitUntil([&] {
        const auto& requests = returned->requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const sim::HttpRequest& r) { return r.rawQuery.find("watch=") != std::string::npos; });
    })) << "the watch goes on with the trusted server back";
}

namespace {

const QString kStrangerPod = QStringLiteral("app");
const QString kStrangerNamespace = QStringLiteral("default");
const QStringList kEcho = {QStringLiteral("echo"), QStringLiteral("hi")};

QCoro::Task<void> openExec(K8sClient& client) {
    co_await client.execRaw(kStrangerPod, kStrangerNamespace, std::nullopt, kEcho, std::nullopt);
}
QCoro::Task<void> openAttach(K8sClient& client) {
    co_await client.attachSocket(kStrangerPod, kStrangerNamespace, std::nullopt, true);
}
QCoro::Task<void> openPortForward(K8sClient& client) {
    co_await client.portForwardSocket(kStrangerPod, kStrangerNamespace, 8080);
}
QCoro::Task<void> copyFileOut(K8sClient& client) {
    co_await client.readFile(kStrangerPod, kStrangerNamespace, std::nullopt, QStringLiteral("/etc/hostname"));
}

} // namespace

TEST_F(ServerInItsPlace, ChannelSocketsReachOnlyAServerTheRulesTrust) {
    struct Case {
        const char* name;
        QCoro::Task<void> (*open)(K8sClient&);
    };
    const std::vector<Case> cases = {
        {"exec", openExec}, {"attach", openAttach}, {"port forward", openPortForward}, {"file copy", copyFileOut}};
    runTask(openExec(*client)); // the trusted server
    replaceByAStranger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.open(*client)), "connect: " + kUnknownAuthority);
    }
    EXPECT_GE(stranger->connectionCount(), int(cases.size()));
    EXPECT_EQ(stranger->receivedBytes(), 0) << "no upgrade request and no token reach the stranger";
}

// The rules decide every handshake afresh, also one that presents a certificate they
// accepted before: once the system's store no longer holds its authority, the same server
// gets no further request.
TEST(TlsRefusal, ACertificateTrustedBeforeIsRefusedOnceTheRulesRefuseIt) {
    const auto& ca = authorities();
    const pki::Issued leaf = pki::CertFactory::issue(ca.cluster, {.commonName = "apiserver", .dnsNames = {"localhost"}});
    QTemporaryDir dir;
    const QString trusting = tolvik::test::writeFile(dir.filePath(QStringLiteral("trusting.pem")),
                                                     QByteArray::fromStdString(ca.cluster.certPem));
    const QString refusing = tolvik::test::writeFile(dir.filePath(QStringLiteral("refusing.pem")),
                                                     QByteArray::fromStdString(ca.other.certPem));
    const ScopedEnv noFolder("SSL_CERT_DIR", dir.filePath(QStringLiteral("empty")).toUtf8());
    auto systemStore = std::make_unique<ScopedEnv>("SSL_CERT_FILE", trusting.toUtf8());

    // Each answer closes its connection: every request makes a new handshake.
    TlsTestServer server({.chainPem = leaf.certPem,
                          .keyPem = leaf.keyPem,
                          .body = R"({"kind":"PodList","metadata":{"resourceVersion":"1"},"items":[]})"});
    ResolvedContext context;
    context.name = QStringLiteral("system-trust");
    context.cluster.server = QStringLiteral("https://localhost:%1").arg(server.port());
    auto client = K8sClient::create(context, AuthResolver());
    EXPECT_EQ(failureOf(client->list(ResourceKind::pods)), "");
    EXPECT_EQ(failureOf(client->list(ResourceKind::pods)), "");
    ASSERT_EQ(server.requestCount(), 2);

    systemStore.reset();
    systemStore = std::make_unique<ScopedEnv>("SSL_CERT_FILE", refusing.toUtf8());
    EXPECT_EQ(failureOf(client->list(ResourceKind::pods)), kUnknownAuthority);
    EXPECT_EQ(server.requestCount(), 2) << "the refused handshake sends nothing";
}
