// The local API server's transport: keep-alive, request recording, path prefix,
// authentication and scripted faults.
#include "tests/sim/SimClient.h"

#include "sim/pki/CertFactory.h"

#include <QElapsedTimer>

#include <charconv>

#include <gtest/gtest.h>

using namespace tolvik::sim;
using namespace tolvik::sim::test;

namespace {

// The namespace goes into the body only; callers must post to a path naming the same one.
Json configMapIn(const std::string& name, const std::string& ns = "default") {
    return {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", name}, {"namespace", ns}}},
            {"data", {{"k", "v"}}}};
}

class TransportTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body. The server belongs to one test, so
    // recorded requests and scripted faults start out empty.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    ApiServer server;
};

TEST_F(TransportTest, RequestsShareOneKeepAliveConnection) {
    SimClient client(server);
    EXPECT_EQ(client.get("/version").status, 200);
    EXPECT_EQ(client.get("/api/v1/namespaces").status, 200);
    EXPECT_EQ(client.post("/api/v1/namespaces/default/configmaps", configMapIn("a")).status, 201);
    // Three requests have been made by now, two reads and a create, so a create must not cost the
    // connection either.
    EXPECT_EQ(client.connectionsOpened(), 1);
    auto version = client.get("/version").json();
    EXPECT_EQ(version["minor"], "32");
    EXPECT_EQ(version["major"], "1");
}

TEST_F(TransportTest, RecordsTheRawTargetHeadersAndBody) {
    SimClient client(server);
    client.get("/api/v1/namespaces/default/configmaps?labelSelector=app%3Dweb%2Ctier%21%3Ddb&limit=5");
    client.post("/api/v1/namespaces/default/configmaps", configMapIn("rec"));
    const auto& requests = server.requests();
    // Guards the index below: with fewer than two requests the unsigned subtraction would wrap
    // around.
    ASSERT_GE(requests.size(), 2u);
    // Counted from the end: the list request is second to last, the create is last.
    const HttpRequest& list = requests[requests.size() - 2];
    EXPECT_EQ(list.method, "GET");
    EXPECT_EQ(list.target, "/api/v1/namespaces/default/configmaps?labelSelector=app%3Dweb%2Ctier%21%3Ddb&limit=5");
    EXPECT_EQ(list.path, "/api/v1/namespaces/default/configmaps");
    // The target keeps the escapes as sent, while this lookup decodes them: %3D is "=", %2C is ","
    // and %21 is "!".
    EXPECT_EQ(list.queryValue("labelSelector"), "app=web,tier!=db");
    EXPECT_EQ(list.headerOr("authorization"), "Bearer test-token");
    EXPECT_EQ(list.user, "admin");
    EXPECT_TRUE(list.tls);
    const HttpRequest& create = requests.back();
    EXPECT_EQ(Json::parse(create.body)["metadata"]["name"], "rec");
    // Equal ids show that both requests came over one connection, seen from the server's side.
    EXPECT_EQ(create.connectionId, list.connectionId);
}

TEST_F(TransportTest, AcceptsAChunkedRequestBody) {
    SimClient client(server);
    std::string json = configMapIn("chunky").dump();
    std::string chunked;
    // The second chunk takes `size - half` rather than `half` again, so an odd length loses no
    // byte.
    std::size_t half = json.size() / 2;
    auto hex = [](std::size_t n) {
        char buf[32];
        // Chunk sizes are bare hexadecimal, so 53 bytes are announced as "35". `to_chars` writes
        // no closing NUL, which is why the string is built up to `end`.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, 16);
        (void)ec;
        return std::string(buf, end);
    };
    chunked += hex(half) + "\r\n" + json.substr(0, half) + "\r\n";
    // The zero-length chunk and the empty line after it end the body; without them the server
    // would keep waiting for more.
    chunked += hex(json.size() - half) + "\r\n" + json.substr(half) + "\r\n0\r\n\r\n";
    auto reply = client.request("POST", "/api/v1/namespaces/default/configmaps", chunked,
                                {{"Content-Type", "application/json"}, {"Transfer-Encoding", "chunked"}});
    EXPECT_EQ(reply.status, 201) << reply.body;
    // Asks the server's own store, so the joined chunks are known to have formed the right object.
    EXPECT_TRUE(server.get("v1", "ConfigMap", "default", "chunky").has_value());
}

TEST(TransportPrefixTest, ServesOnlyBelowThePathPrefix) {
    ServerOptions options;
    options.pathPrefix = "/k8s/clusters/c1";
    ApiServer server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.urlText(), "https://127.0.0.1:" + std::to_string(server.port()) + "/k8s/clusters/c1");
    SimClient client(server);
    EXPECT_EQ(client.get("/api/v1/namespaces/default").status, 200);
    // Without the prefix (the client adds it, so undo it through an absolute target).
    auto reply = client.request("GET", "/../../../version");
    EXPECT_EQ(reply.status, 404);
    // The first request is the one that succeeded. Its path has the prefix removed, while its
    // target keeps it.
    EXPECT_EQ(server.requests().front().path, "/api/v1/namespaces/default");
    EXPECT_EQ(server.requests().front().target, "/k8s/clusters/c1/api/v1/namespaces/default");
}

struct AuthCase {
    const char* name;
    // No value means no token is given; an empty string is a separate case, and both must be
    // turned away.
    std::optional<std::string> token;
    enum { None, Valid, Foreign } certificate;
    int status;
    // The name the server records for the request, empty when authentication failed.
    const char* user;
};

class AuthTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthTest, AuthenticatesByTokenOrClientCertificate) {
    const AuthCase& c = GetParam();
    ApiServer server;
    ASSERT_TRUE(server.start());
    ClientAuth auth;
    auth.token = c.token;
    if (c.certificate == AuthCase::Valid) auth.certificate = server.issueClientCertificate("alice", {"devs"});
    if (c.certificate == AuthCase::Foreign) {
        // The leaf is marked for client use like a proper one, so the authority that signed it is
        // what sets it apart.
        auto other = tolvik::pki::CertFactory::makeCA("someone-else");
        tolvik::pki::LeafOptions leaf;
        leaf.commonName = "mallory";
        leaf.serverAuth = false;
        leaf.clientAuth = true;
        auto issued = tolvik::pki::CertFactory::issue(other, leaf);
        auth.certificate = ClientCertificate{issued.certPem, issued.keyPem};
    }
    SimClient client(server, auth);
    auto reply = client.get("/api/v1/namespaces");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 401) {
        auto status = reply.json();
        EXPECT_EQ(status["kind"], "Status");
        EXPECT_EQ(status["reason"], "Unauthorized");
        EXPECT_EQ(status["code"], 401);
    }
    // Refused requests are recorded as well. The foreign certificate therefore gets through the
    // TLS handshake and is turned down with an HTTP 401.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().user, c.user);
}

// With a valid certificate and an unknown token together, the certificate decides, and the user is
// "alice". The function at the end supplies the test names, which must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthTest,
    ::testing::Values(AuthCase{"Nothing", std::nullopt, AuthCase::None, 401, ""},
                      AuthCase{"UnknownToken", std::string("nope"), AuthCase::None, 401, ""},
                      AuthCase{"EmptyToken", std::string(""), AuthCase::None, 401, ""},
                      AuthCase{"Token", std::string("test-token"), AuthCase::None, 200, "admin"},
                      AuthCase{"Certificate", std::nullopt, AuthCase::Valid, 200, "alice"},
                      AuthCase{"CertificateWinsOverBadToken", std::string("nope"), AuthCase::Valid, 200, "alice"},
                      AuthCase{"ForeignCertificate", std::nullopt, AuthCase::Foreign, 401, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransportPlainTest, ServesPlainHttpWithTokens) {
    ServerOptions options;
    options.tls = false;
    ApiServer server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.url().scheme(), "http");
    SimClient client(server);
    EXPECT_EQ(client.get("/api/v1/namespaces").status, 200);
    // Clears the token a client sends by default, showing that plain HTTP still demands one.
    SimClient anonymous(server, {.token = std::nullopt});
    EXPECT_EQ(anonymous.get("/api/v1/namespaces").status, 401);
}

TEST_F(TransportTest, ScriptedRepliesAnswerTheNextRequestsOfTheirRoute) {
    // The replies are used up in order, one per matching request. The third request finds none
    // left and gets the real answer.
    server.faults().script({"GET", "/api/v1/namespaces/default/configmaps"},
                           {{.status = 500, .body = "first"}, {.status = 503, .body = "second"}});
    SimClient client(server);
    EXPECT_EQ(client.get("/api/v1/namespaces/default/pods").status, 200);  // other route untouched
    auto a = client.get("/api/v1/namespaces/default/configmaps");
    auto b = client.get("/api/v1/namespaces/default/configmaps");
    auto c = client.get("/api/v1/namespaces/default/configmaps");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "first");
    EXPECT_EQ(b.status, 503);
    EXPECT_EQ(c.status, 200);
}

TEST_F(TransportTest, ScriptedDelayServesNormallyAfterwards) {
    // Status 0 scripts no reply of its own: the request waits 300 ms and is then answered as
    // usual.
    server.faults().script({"GET", "/version"}, {{.status = 0, .delay = std::chrono::milliseconds(300)}});
    SimClient client(server);
    QElapsedTimer timer;
    timer.start();
    auto reply = client.get("/version");
    EXPECT_EQ(reply.status, 200);
    // Set 20 ms below the scripted delay, to leave room for timer inaccuracy.
    EXPECT_GE(timer.elapsed(), 280);
}

TEST_F(TransportTest, ScriptedDropClosesTheConnectionWithoutAnswer) {
    server.faults().script({"GET", "/version"}, {{.dropConnection = true}});
    SimClient client(server);
    // Status 0 is how the client reports that no answer came. Only one drop is scripted, so a
    // silent retry would have shown 200 here.
    EXPECT_EQ(client.get("/version").status, 0);
    EXPECT_EQ(client.get("/version").status, 200);
    // The dropped connection cannot be used again, so the second request had to open a new one.
    EXPECT_EQ(client.connectionsOpened(), 2);
}

TEST_F(TransportTest, UnknownPathsAnswer404) {
    SimClient client(server);
    auto page = client.get("/nothing/here");
    EXPECT_EQ(page.status, 404);
    // This path lies under a served API version but names an unknown resource, and the reply must
    // carry the API's own message for that.
    auto resource = client.get("/api/v1/widgets");
    EXPECT_EQ(resource.status, 404);
    EXPECT_EQ(resource.json()["message"], "the server could not find the requested resource");
}

} // namespace
