// The API client's channel members end to end: the client's URL, credential and TLS
// rules reach the channel socket; exec, file copy, attach and port-forward sockets work.
#include "kube/client/K8sClient.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::runTask;

namespace {

// The cluster URL ends in /prefix, so a channel that dropped the URL's own path would show up in
// the recorded request paths. Without an authority the context carries no certificate of its own,
// and the test server's certificate can't be verified.
std::shared_ptr<K8sClient> clientFor(const ChannelTestServer& server, std::optional<QByteArray> authority) {
    ResolvedContext context;
    context.name = QStringLiteral("test");
    context.namespace_ = QStringLiteral("default");
    context.cluster.server = server.baseUrl().toString() + QStringLiteral("/prefix");
    context.cluster.certificateAuthorityPEM = std::move(authority);
    context.user.token = QStringLiteral("s3cret");
    return K8sClient::create(context, AuthResolver());
}

} // namespace

TEST(K8sClientChannels, ExecAndFileCopyCarryTheClientsCredentialAndTrust) {
    ChannelTestServer server;
    QTemporaryDir dir;
    server.setHandler(ChannelTestServer::shellExec(dir.path()));
    auto client = clientFor(server, ChannelTestServer::authorityPem());

    // echo ends its line with a newline and execOnce puts one more before the exit text, hence the
    // blank line in "hi\n\ncommand terminated…". A non-zero exit comes back as text here, not as
    // an exception.
    EXPECT_EQ(runTask(client->execOnce("web-0", "shop", QStringLiteral("app"), {"/bin/sh", "-c", "echo hi; exit 4"})),
              "hi\n\ncommand terminated with non-zero exit code: 4");
    const auto& request = server.requests().back();
    EXPECT_EQ(request.authorization, "Bearer s3cret");
    EXPECT_EQ(request.url.path(), "/prefix/api/v1/namespaces/shop/pods/web-0/exec");
    EXPECT_EQ(QUrlQuery(request.url).queryItemValue("container"), "app");

    // head stops by itself after three bytes, so the command can finish without waiting for the
    // end of its input. No container is named this time.
    const ExecResult raw = runTask(client->execRaw("web-0", "shop", std::nullopt, {"head", "-c", "3"}, QByteArray("abc")));
    EXPECT_TRUE(raw.complete());
    EXPECT_EQ(raw.standardOutput(), "abc");

    // The quote in the path would end a single-quoted shell word early. Writing and reading use
    // the same name, so both have to carry the quote through.
    runTask(client->writeFile("web-0", "shop", std::nullopt, "it's here", "payload"));
    EXPECT_EQ(runTask(client->readFile("web-0", "shop", std::nullopt, "it's here")), "payload");
    try {
        runTask(client->readFile("web-0", "shop", std::nullopt, "missing"));
        ADD_FAILURE() << "no error";
    } catch (const K8sClient::FileError& e) {
        EXPECT_NE(e.description().find("missing"), std::string::npos) << e.description();
    }
}

TEST(K8sClientChannels, SocketsForTheTerminalAndThePortForwarder) {
    ChannelTestServer server;
    auto client = clientFor(server, ChannelTestServer::authorityPem());
    // The final true asks for a terminal. It appears as tty=true together with stderr=false, since
    // a terminal has one merged output stream.
    auto attach = runTask(client->attachSocket("web-0", "shop", std::nullopt, true));
    EXPECT_EQ(server.requests().back().url.query(), "stdin=true&stdout=true&stderr=false&tty=true");
    auto shell = runTask(client->execInteractiveSocket("web-0", "shop", QStringLiteral("c"), {"/bin/sh"}));
    // Compared fully encoded, so that the slashes of the command must appear as %2F.
    EXPECT_EQ(server.requests().back().url.query(QUrl::FullyEncoded),
              "stdin=true&stdout=true&stderr=false&tty=true&container=c&command=%2Fbin%2Fsh");
    auto forward = runTask(client->portForwardSocket("web-0", "shop", 8080));
    EXPECT_EQ(server.requests().back().url.path(), "/prefix/api/v1/namespaces/shop/pods/web-0/portforward");
    EXPECT_EQ(server.requests().back().url.query(), "ports=8080");
}

TEST(K8sClientChannels, AServerOutsideTheClustersAuthorityIsRefused) {
    ChannelTestServer server;
    auto client = clientFor(server, std::nullopt); // system trust: the test authority is unknown
    try {
        runTask(client->execOnce("web-0", "shop", std::nullopt, {"true"}));
        ADD_FAILURE() << "no error";
    } catch (const ChannelSocket::SocketError& e) {
        // rfind with position 0 can match only at the very start, so this checks the prefix and
        // leaves the rest of the text free.
        EXPECT_EQ(e.description().rfind("connect: ", 0), 0u) << e.description();
    }
    // No request was recorded: the connection failed before the HTTP request, so the bearer token
    // was never sent.
    EXPECT_TRUE(server.requests().empty());
}
