// The client's requests as the local API server records them: construction, paths under
// a proxy prefix, query encoding, headers, the one retry after 401, error texts, and
// cancellation.
#include "kube/client/ChannelExec.h"
#include "kube/client/K8sClient.h"
#include "sim/pki/CertFactory.h"
#include "tests/support/SimCluster.h"
#include "tests/kube/client/StreamTasks.h"
#include "tests/support/RunTask.h"


#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::headerOf;
using tolvik::test::runTask;
using tolvik::test::CountingPlugin;
using tolvik::test::SimCluster;
using tolvik::test::waitUntil;

namespace {

// The tests run a K8sClient against a local API server and then read what that server recorded:
// targets, headers and the number of attempts. Apart from the pure table of collection paths, each
// test starts its own SimCluster, drives the client's tasks with runTask and looks at the recorded
// requests. clientErrorOf turns a failure into a value, so that status, body and description can
// be compared. Scripted replies have to be in place before the request that should meet them, and
// the tests that count attempts again clear the recorded requests first.
const ResourceRef kRequestPods = ResourceKinds::ref(ResourceKind::pods);
const ResourceRef kRequestConfigMaps = ResourceKinds::ref(ResourceKind::configMaps);
const ResourceRef kNodes = ResourceKinds::ref(ResourceKind::nodes);

// Only a ClientError becomes a value; any other exception passes through and fails the test. An
// empty result means that the call finished without throwing.
template <typename F>
std::optional<ClientError> clientErrorOf(F&& run) {
    try {
        run();
    } catch (const ClientError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(K8sClientConstruction, ServerTextsThatAreNoUrlFailAndIdentitiesAreOptional) {
    SimCluster cluster;
    // The texts cover an empty string, a space inside the scheme, a scheme without a host and a
    // text with no scheme at all. For the empty one the expected description simply ends after the
    // colon and its space.
    for (const QString& text : {QString(), QStringLiteral("ht tp://x"), QStringLiteral("https://"), QStringLiteral("not a url")}) {
        ResolvedContext c = cluster.context();
        c.cluster.server = text;
        // The error comes from create() itself, before any task runs, so a bad URL shows up when
        // the client is built and not at its first request.
        const auto error = clientErrorOf([&] { (void)K8sClient::create(c, AuthResolver()); });
        ASSERT_TRUE(error) << text.toStdString();
        EXPECT_EQ(error->kind(), ClientError::Kind::badServerURL);
        EXPECT_EQ(error->description(), "Invalid server URL: " + text.toStdString());
    }
    // Half an identity is no error: create() succeeds with the certificate alone and the client
    // just has no identity to present.
    ResolvedContext certOnly = cluster.context();
    certOnly.user.clientCertificatePEM = QByteArray::fromStdString(cluster->issueClientCertificate("alice").certPem);
    const auto client = K8sClient::create(certOnly, AuthResolver());
    EXPECT_FALSE(client->tls().clientIdentity()) << "a certificate without its key gives no identity";
    EXPECT_EQ(client->baseURL(), cluster->url());
}

TEST(K8sClientRequests, PathsKeepTheServerPrefixAndNamesStayWhole) {
    sim::ServerOptions options = SimCluster::defaultOptions();
    // The prefix belongs to the server URL, so the client has to put it in front of its own /api
    // path instead of replacing it.
    options.pathPrefix = "/k8s/c1";
    SimCluster cluster(options);
    auto client = cluster.client();
    runTask(client->list(kRequestPods));
    ASSERT_EQ(cluster->requests().size(), 1u);
    EXPECT_EQ(cluster->requests()[0].target, "/k8s/c1/api/v1/pods") << "no query part at all without items";

    cluster->clearRequests();
    // Unescaped, the question mark would start a query, the hash a fragment and the percent sign
    // an escape. The name must therefore leave as %3F, %23 and %25. No such config map was
    // created, which is why the answer is 404.
    const auto error = clientErrorOf([&] { runTask(client->deleteObject(kRequestConfigMaps, "we?ird#na%me", QStringLiteral("ns"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 404);
    ASSERT_EQ(cluster->requests().size(), 1u);
    EXPECT_EQ(cluster->requests()[0].target, "/k8s/c1/api/v1/namespaces/ns/configmaps/we%3Fird%23na%25me");
    // The recorded path is decoded and lacks the prefix, so this shows that the server got the
    // name back as one whole segment.
    EXPECT_EQ(cluster->requests()[0].path, "/api/v1/namespaces/ns/configmaps/we?ird#na%me");
}

TEST(K8sClientRequests, CollectionPathsFollowScopeAndNamespace) {
    struct Case {
        ResourceRef ref;
        std::optional<QString> ns;
        QString expected;
    };
    // A null namespace and an absent one both mean the whole cluster. Nodes have no namespace, so
    // the given "shop" is ignored. Pods are in the core group and go under /api/v1, while a named
    // group goes under /apis with its group and version; the custom resource follows the same rule
    // as deployments.
    const std::vector<Case> cases = {
        {kRequestPods, QStringLiteral("shop"), "/api/v1/namespaces/shop/pods"},
        {kRequestPods, QString(), "/api/v1/pods"},
        {kRequestPods, std::nullopt, "/api/v1/pods"},
        {kNodes, QStringLiteral("shop"), "/api/v1/nodes"},
        {ResourceKinds::ref(ResourceKind::deployments), QStringLiteral("a"), "/apis/apps/v1/namespaces/a/deployments"},
        {CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref(), QStringLiteral("a"),
         "/apis/example.com/v1/namespaces/a/widgets"},
    };
    for (const auto& c : cases) EXPECT_EQ(K8sClient::collectionPath(c.ref, c.ns), c.expected);
}

TEST(K8sClientRequests, QueryItemsAreEncodedStrictlyInOrder) {
    SimCluster cluster;
    auto client = cluster.client();
    // The field selector is present but null here, which differs from leaving it out: it is still
    // sent, as "fieldSelector=" with no value. The second request has no label selector and no
    // limit, and neither name appears in its query.
    runTask(client->list(kRequestPods, {.namespaceName = QStringLiteral("default"),
                                 .fieldSelector = QString(),
                                 .labelSelector = QStringLiteral("app=web,tier!=db"),
                                 .limit = 5}));
    runTask(client->list(kRequestPods, {.fieldSelector = QStringLiteral("spec.nodeName=node-a")}));
    const auto& requests = cluster->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Inside a value the equals sign, comma and exclamation mark become %3D, %2C and %21, so they
    // can't be taken for query syntax, while the dot and hyphen of the second query stay as they
    // are. Comparing the whole target also fixes the order of the items.
    EXPECT_EQ(requests[0].target, "/api/v1/namespaces/default/pods?fieldSelector=&labelSelector=app%3Dweb%2Ctier%21%3Ddb&limit=5");
    EXPECT_EQ(requests[1].target, "/api/v1/pods?fieldSelector=spec.nodeName%3Dnode-a");
}

TEST(K8sClientRequests, EveryRequestCarriesAcceptAndTheBearerTokenWhenThereIsOne) {
    SimCluster cluster;
    runTask(cluster.client()->list(kRequestPods));
    (void)clientErrorOf([&] { runTask(cluster.client(std::nullopt)->list(kRequestPods)); });
    const auto& requests = cluster->requests();
    // The number is a lower bound because the request without a token may be sent again after a
    // 401. The last entry belongs to the second client either way.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(headerOf(requests[0], "Accept"), "application/json");
    EXPECT_EQ(headerOf(requests[0], "Authorization"), "Bearer test-token");
    EXPECT_EQ(headerOf(requests.back(), "Accept"), "application/json");
    EXPECT_FALSE(headerOf(requests.back(), "Authorization")) << "no token, no header";
}

TEST(K8sClientSendRule, A401IsRetriedOnceAndTheSecondAnswerDecides) {
    SimCluster cluster;
    auto client = cluster.client();
    const sim::Route pods{"GET", "/api/v1/pods"};

    // One scripted reply covers the first attempt only; the second finds the script used up and
    // gets the server's normal list.
    cluster->faults().script(pods, {{.status = 401, .body = "first"}});
    EXPECT_TRUE(runTask(client->list(kRequestPods)).resourceVersion) << "401 then 200 succeeds";
    EXPECT_EQ(cluster.requestsTo("GET", "/api/v1/pods").size(), 2u);

    cluster->clearRequests();
    // Both replies have the same status, so only the body can tell which of the two answers the
    // caller receives.
    cluster->faults().script(pods, {{.status = 401, .body = "first"}, {.status = 401, .body = "second"}});
    const auto error = clientErrorOf([&] { runTask(client->list(kRequestPods)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 401);
    EXPECT_EQ(error->body(), "second");
    EXPECT_EQ(cluster.requestsTo("GET", "/api/v1/pods").size(), 2u) << "no third attempt";

    cluster->clearRequests();
    // A second attempt would meet an exhausted script and succeed, so a retry would show twice: as
    // a missing error and as a count of 2.
    cluster->faults().script(pods, {{.status = 500, .body = "boom"}});
    EXPECT_TRUE(clientErrorOf([&] { runTask(client->list(kRequestPods)); }));
    EXPECT_EQ(cluster.requestsTo("GET", "/api/v1/pods").size(), 1u) << "other failures are not retried";
}

TEST(K8sClientSendRule, A401DropsTheExecPluginTokenSoTheRetryCarriesAFreshOne) {
    SimCluster cluster;
    CountingPlugin plugin;
    // The server learns tok-2 but not tok-1. The plugin's first token is therefore refused, and
    // only a second run of the plugin can give the retry a token that works.
    cluster->addToken("tok-2", "admin");
    auto client = K8sClient::create(plugin.context(cluster), plugin.resolver());
    runTask(client->list(kRequestPods));
    const auto requests = cluster.requestsTo("GET", "/api/v1/pods");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(headerOf(requests[0], "Authorization"), "Bearer tok-1");
    EXPECT_EQ(headerOf(requests[1], "Authorization"), "Bearer tok-2");
    EXPECT_EQ(plugin.runs(), 2);

    // With the log cleared, one request and an unchanged run count show that the second list used
    // the cached tok-2 and met no 401.
    cluster->clearRequests();
    runTask(client->list(kRequestPods));
    EXPECT_EQ(plugin.runs(), 2) << "the fresh token is cached again";
    EXPECT_EQ(cluster.requestsTo("GET", "/api/v1/pods").size(), 1u);
}

TEST(K8sClientSendRule, AStaticTokenIsSentAgainWithoutDroppingAnything) {
    SimCluster cluster;
    // The server does not know this token, so both attempts are refused. There is no plugin to ask
    // for another one, yet the rule of one retry still holds and the same header goes out twice.
    auto client = cluster.client(QStringLiteral("unknown-token"));
    const auto error = clientErrorOf([&] { runTask(client->list(kRequestPods)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 401);
    const auto requests = cluster.requestsTo("GET", "/api/v1/pods");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(headerOf(requests[1], "Authorization"), "Bearer unknown-token");
}

TEST(K8sClientErrors, BodiesAreKeptWholeDescribedCutAndInvalidUtf8GivesNoText) {
    SimCluster cluster;
    auto client = cluster.client();
    const sim::Route pods{"GET", "/api/v1/pods"};
    const std::string longBody(1000, 'b');
    // Each request takes the next reply in order. None of the three is a 401, so none is retried
    // and three lists use up exactly three replies.
    cluster->faults().script(pods, {{.status = 500, .body = longBody},
                                    {.status = 403, .body = "not \xff\xfe utf-8"},
                                    {.status = 404, .body = std::string("caf\xc3\xa9")}});
    auto error = clientErrorOf([&] { runTask(client->list(kRequestPods)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body().size(), 1000);
    // The cut applies to the description alone: of 1000 characters it shows the first 200, while
    // body() keeps them all.
    EXPECT_EQ(error->description(), "apiserver returned 500: " + std::string(200, 'b'));
    error = clientErrorOf([&] { runTask(client->list(kRequestPods)); });
    ASSERT_TRUE(error);
    // The bytes ff and fe never occur in UTF-8. The whole body is dropped rather than partly
    // replaced, which leaves the description with nothing after the colon.
    EXPECT_EQ(error->description(), "apiserver returned 403: ");
    EXPECT_TRUE(error->body().isEmpty());
    error = clientErrorOf([&] { runTask(client->list(kRequestPods)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body(), QString::fromUtf8("café"));
}

TEST(K8sClientErrors, TokensNeverAppearInErrorTextsOrLogLines) {
    // The message handler is a plain function pointer, so its lambda can't capture anything and
    // needs a static list. A static outlives the test, hence the clear() for a repeated run in the
    // same process.
    static QStringList messages;
    messages.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        messages << text;
    });
    const QString secret = QStringLiteral("s3cr3t-bearer-value");
    std::vector<std::string> texts;
    // A run that succeeds adds no text, so the later count of five proves that each of the five
    // calls really failed. It catches TolvikError because the failures come from different layers,
    // not just from an HTTP answer.
    const auto collect = [&](const std::function<void()>& run) {
        try {
            run();
        } catch (const TolvikError& e) {
            texts.push_back(e.description());
        }
    };
    {
        // The cluster and client live in an inner scope, so that messages logged while they are
        // torn down are still captured before the old handler returns.
        SimCluster cluster;
        auto client = cluster.client(secret);
        collect([&] { runTask(client->list(kRequestPods)); });                  // 401 twice
        // Until here the token is unknown and gives the 401 case. From now on the server accepts
        // it, so the later calls fail for other reasons.
        cluster->addToken(secret.toStdString(), "admin");
        cluster->faults().script({"GET", "/api/v1/pods"}, {{.status = 500, .body = "internal"}});
        collect([&] { runTask(client->list(kRequestPods)); });                  // 500
        auto logs = client->podLogs("missing", "default", {.tailLines = 10});
        collect([&] { runTask(tolvik::test::collectAll(&logs)); });                // 404 from a stream

        ResolvedContext wrongCa = cluster.context(secret);
        // This authority did not sign the server's certificate, so the connection fails during the
        // TLS handshake, before a request can be answered.
        wrongCa.cluster.certificateAuthorityPEM =
            QByteArray::fromStdString(pki::CertFactory::makeCA("other").certPem);
        collect([&] { runTask(K8sClient::create(wrongCa, AuthResolver())->list(kRequestPods)); });  // TLS refused
        // The context is taken while the server still runs; after stop() its address no longer
        // answers.
        ResolvedContext offline = cluster.context(secret);
        cluster->stop();
        collect([&] { runTask(K8sClient::create(offline, AuthResolver())->list(kRequestPods)); });  // no server
    }
    // The handler is global to the process and has to be put back, or messages from later tests
    // would keep landing in this list.
    qInstallMessageHandler(previous);
    ASSERT_EQ(texts.size(), 5u);
    for (const auto& text : texts) EXPECT_EQ(text.find(secret.toStdString()), std::string::npos) << text;
    for (const auto& line : messages) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

TEST(K8sClientCancellation, CancellingAbortsTheRequestAtOnce) {
    SimCluster cluster;
    // The answer would come after an hour: only the cancellation can end the request.
    cluster->faults().script({"GET", "/api/v1/pods"}, {{.delay = std::chrono::hours(1)}});
    auto client = cluster.client();
    CancelSource source;
    auto listing = client->list(kRequestPods, {}, source.token());
    // Waiting until the server has recorded the request makes sure that the cancellation hits one
    // in flight, not one that was never sent. It also shows that list() starts its work before
    // anyone awaits the result.
    ASSERT_TRUE(waitUntil([&] { return !cluster.requestsTo("GET", "/api/v1/pods").empty(); }));
    source.cancel();
    EXPECT_THROW(runTask(std::move(listing)), CancellationError);
}

// Cancelling one request while the client's first connection is still being set up
// leaves the others that wait for that connection going; once it is open, likewise.
TEST(K8sClientCancellation, CancellingOneRequestLeavesTheOthersOnTheConnectionGoing) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "connection already open" : "new client");
        SimCluster cluster;
        auto client = cluster.client();
        // A finished request leaves the client with an open connection, which is the warm case;
        // without it, both requests below are the client's first.
        if (warm) runTask(client->serverVersion(30));
        const sim::Json configMap = {{"apiVersion", "v1"},
                                     {"kind", "ConfigMap"},
                                     {"metadata", {{"name", "made"}, {"namespace", "default"}}}};
        CancelSource source;
        auto crds = client->customResourceDefinitions(source.token());
        auto creating = client->create(kRequestConfigMaps, QStringLiteral("default"), QByteArray::fromStdString(configMap.dump()));
        // A turn of the event loop lets both requests get under way before the first one is
        // cancelled.
        QCoreApplication::processEvents();
        source.cancel();
        EXPECT_THROW(runTask(std::move(crds)), CancellationError);
        EXPECT_NO_THROW(runTask(std::move(creating)));
        // Looking in the server's store shows that the create took effect, not merely that its
        // task ended without an error.
        EXPECT_TRUE(cluster->get("v1", "ConfigMap", "default", "made"));
    }
}

// The channel socket opener builds on the client's endpoint: base URL, fresh token, TLS.
TEST(K8sClientChannelEndpoint, OpensAChannelSocketWithTheClientsCredentialAndTrust) {
    SimCluster cluster;
    sim::Json pod = {{"apiVersion", "v1"},
                     {"kind", "Pod"},
                     {"metadata", {{"name", "web-1"}, {"namespace", "shop"}}},
                     {"spec", {{"containers", sim::Json::array({{{"name", "main"}, {"image", "busybox:1.36"}}})}}},
                     {"status", {{"phase", "Running"},
                                 {"containerStatuses", sim::Json::array({{{"name", "main"}, {"ready", true},
                                                                          {"state", {{"running", sim::Json::object()}}}}})}}}};
    pod["spec"]["nodeName"] = "node-a";
    cluster.put(pod);
    auto client = cluster.client();
    const ChannelOpener open = makeChannelOpener(client->channelEndpoint());
    // No container is named in the call; the pod has just one, "main".
    EXPECT_EQ(runTask(execOnce(open, "web-1", "shop", std::nullopt, {"echo", "hello"})), "hello\n");
    const auto upgrades = cluster.requestsTo("GET", "/api/v1/namespaces/shop/pods/web-1/exec");
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(headerOf(upgrades[0], "Authorization"), "Bearer test-token");

    // The opener is made while the client still exists, and reset() then drops the client. The
    // call must end with CancellationError, so whoever keeps an opener has to keep its client too.
    const ChannelOpener orphan = makeChannelOpener(client->channelEndpoint());
    client.reset();
    EXPECT_THROW(runTask(execOnce(orphan, "web-1", "shop", std::nullopt, {"echo", "x"})), CancellationError)
        << "the endpoint does not keep its client alive";
}
