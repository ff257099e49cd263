// A server the cluster's trust rules refuse: the error the user reads names the reason the
// rules found (unknown authority, not valid for the host, expired, not yet valid), for
// requests over HTTPS and channel sockets over WebSocket alike, over real TLS on 127.0.0.1
// with certificates from the certificate factory.
#include "kube/client/K8sClient.h"
#include "sim/pki/CertFactory.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TlsTestServer.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::runTask;
using tolvik::test::TlsTestServer;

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
