// A cluster session over the real API client against the local API server over HTTPS:
// health and issues, metrics, search, roll back and port forwarding end to end.
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "kube/core/model/Json.h"

#include "sim/Controllers.h"
#include "sim/Metrics.h"
#include "sim/ws/ChannelServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimCluster.h"
#include "tests/support/RunTask.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Used by the tests that write pod and node status by hand, or that count objects: with the
// controllers off, no reconciler adds objects or status behind the test's back.
sim::ServerOptions withoutControllers() {
    sim::ServerOptions options;
    options.controllers = false;
    return options;
}

// A pod the session counts as healthy: phase Running, one ready container, no restarts. It carries
// no labels, so a test that needs a Service to select it has to add them first.
sim::Json runningPod(const std::string& name) {
    // The arrays are built with sim::Json::array because a plain brace list made up of pairs that
    // start with a string would become a JSON object instead.
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}},
            {"status",
             {{"phase", "Running"},
              {"containerStatuses",
               sim::Json::array({{{"name", "app"},
                                  {"ready", true},
                                  {"restartCount", 0},
                                  {"state", {{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}}}}})}}}};
}

// Nodes are cluster-scoped, hence no namespace here and an empty one when the node is modified.
// The health test flips conditions[0], so Ready has to stay the first condition.
sim::Json readyNode(const std::string& name) {
    return {{"apiVersion", "v1"},
            {"kind", "Node"},
            {"metadata", {{"name", name}}},
            {"status", {{"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}};
}

// The selector and the template's labels both use app=name, since a Deployment's selector has to
// match its own pod template. The rollback test edits and reads containers[0], so the image
// belongs in the first container.
sim::Json deployment(const std::string& name, const std::string& image) {
    return {{"apiVersion", "apps/v1"},
            {"kind", "Deployment"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"spec",
             {{"replicas", 1},
              {"selector", {{"matchLabels", {{"app", name}}}}},
              {"template",
               {{"metadata", {{"labels", {{"app", name}}}}},
                {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", image}}})}}}}}}}};
}

// The auth resolver is passed by reference. The tests declare it after the cluster and before the
// session, so on the way out the session is destroyed first, then the resolver, then the server.
std::unique_ptr<ClusterSession> openSession(SimCluster& cluster, const AuthResolver& auth) {
    return std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
}

// Lists the pods, of which there is one, and forwards its port 8080; the local port (0
// when the pod was never listed).
quint16 forwardTheOnlyPod(ClusterSession& session) {
    // On a new session the pod list is still empty, so selecting pods starts a list even though
    // pods are the kind it already shows.
    session.select(ResourceKinds::ref(ResourceKind::pods));
    // Both parts matter: loading may have ended with an error and no rows, and objects()[0] is
    // read right below.
    if (!waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; })) return 0;
    // The lambda returns the port it was handed, and that value comes back through onFreePort as
    // this function's result.
    return onFreePort([&](quint16 port) {
        session.startForward(*session.objects()[0], 8080, port);
        return port;
    });
}

// The page the pod's built-in web server answers through a forward on `port`; what came
// before the deadline when the page never ends.
QByteArray pageThrough(quint16 port) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // An empty result means the connection was not made in time; the callers then fail on their
    // search for the page's heading.
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) return {};
    // The blank line at the end closes the request header; without it an HTTP server would go on
    // waiting for more of the request.
    client.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray received;
    // The page may arrive in pieces, so the bytes are gathered until the closing tag shows up. The
    // result of the wait is ignored on purpose: after a timeout the partial page goes back to the
    // caller, which prints it in its failure message.
    waitUntil([&] {
        received += client.readAll();
        return received.contains("</html>");
    });
    return received;
}

} // namespace

// Follows a status change from the server through the two health watches into the counts and
// issues(), and back again once both objects recover. No list is opened here; the health watches
// alone feed the counts.
TEST(ClusterSessionSimTest, HealthCountsAndIssuesFollowPodsAndNodes) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    server.put(runningPod("web-2"));
    server.put(readyNode("node-a"));
    server.put(readyNode("node-b"));

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    session->startPodHealthWatch();
    session->startNodeHealthWatch();
    // One watch for pods and one for nodes. With both open, the changes below reach the session as
    // watch events and not as part of the first lists.
    ASSERT_TRUE(waitUntil([&] { return server.activeWatches() >= 2; }));
    EXPECT_EQ(session->unhealthyPodCount(), 0);
    EXPECT_EQ(session->notReadyNodeCount(), 0);
    EXPECT_TRUE(session->issues().empty());

    // The phase stays Running; just the container's status turns bad. The pod still has to count
    // as unhealthy, so the phase alone cannot decide it, and the waiting reason is what the issue
    // later shows.
    server.modify("v1", "Pod", "default", "web-2", [](sim::Json& pod) {
        sim::Json& status = pod["status"]["containerStatuses"][0];
        status["ready"] = false;
        status["restartCount"] = 5;
        status["state"] = {{"waiting", {{"reason", "CrashLoopBackOff"}}}};
    });
    // The empty namespace addresses a cluster-scoped object.
    server.modify("v1", "Node", "", "node-b", [](sim::Json& node) {
        node["status"]["conditions"][0]["status"] = "False";
    });
    // Pods and nodes come over separate watches, so either change may arrive first; the wait
    // covers both before the issues are read.
    ASSERT_TRUE(waitUntil([&] { return session->unhealthyPodCount() == 1 && session->notReadyNodeCount() == 1; }));
    const std::vector<ClusterSession::Issue>& issues = session->issues();
    ASSERT_EQ(issues.size(), 2u);
    // The NotReady node comes first, then the unhealthy pod.
    EXPECT_EQ(issues[0].ref.id(), ResourceKinds::ref(ResourceKind::nodes).id());
    EXPECT_EQ(issues[0].object->name(), "node-b");
    EXPECT_EQ(issues[1].ref.id(), ResourceKinds::ref(ResourceKind::pods).id());
    EXPECT_EQ(issues[1].object->name(), "web-2");
    EXPECT_EQ(issues[1].reason, "CrashLoopBackOff");

    // Both heal.
    server.modify("v1", "Pod", "default", "web-2", [](sim::Json& pod) {
        sim::Json& status = pod["status"]["containerStatuses"][0];
        // restartCount is left at 5. The count must still drop to 0, so past restarts do not keep
        // a recovered pod among the issues.
        status["ready"] = true;
        status["state"] = {{"running", {{"startedAt", "2026-01-01T00:05:00Z"}}}};
    });
    server.modify("v1", "Node", "", "node-b", [](sim::Json& node) {
        node["status"]["conditions"][0]["status"] = "True";
    });
    ASSERT_TRUE(waitUntil([&] { return session->unhealthyPodCount() == 0 && session->notReadyNodeCount() == 0; }));
    EXPECT_TRUE(session->issues().empty());
    session->stop();
}

namespace {

// The pod list requests (without watch) and pod watches the server saw, by path.
struct PodRequests {
    int lists = 0;
    int watches = 0;
};
// Splits the GET requests for one collection into lists and watches. The path is compared exactly,
// so requests for something below the collection stay out. The presence of a "watch" query key
// decides, whatever its value: /api/v1/pods?watch=true counts as a watch, /api/v1/pods as a list.
PodRequests podRequests(const SimCluster& cluster, const std::string& path) {
    PodRequests seen;
    for (const sim::HttpRequest& r : cluster.requestsTo("GET", path)) {
        if (r.path != path) continue;
        const bool watch = std::any_of(r.query.begin(), r.query.end(), [](const auto& q) { return q.first == "watch"; });
        // Both operands are int lvalues, so the conditional yields the counter itself and the
        // increment lands in the struct.
        ++(watch ? seen.watches : seen.lists);
    }
    return seen;
}

} // namespace

// Counts requests at the server to show when the pod list and the health watch share one stream
// and when they part: same collection, then a namespace of its own, then shared again, then no
// reader at all.
TEST(ClusterSessionSimTest, TheListAndTheHealthWatchShareOneListWatchOfAllPods) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    // The list and the health watch are started in the same turn, before the event loop runs, so
    // the second has to join a list that has not been answered yet.
    session->reload();
    session->startPodHealthWatch();
    ASSERT_TRUE(waitUntil([&] { return server.activeWatches() == 1 && session->objects().size() == 1; }));
    // Two readers, yet one list request and one watch request.
    EXPECT_EQ(podRequests(cluster, "/api/v1/pods").lists, 1);
    EXPECT_EQ(podRequests(cluster, "/api/v1/pods").watches, 1);

    // Both readers hear the change, and hold the same object.
    server.modify("v1", "Pod", "default", "web-1", [](sim::Json& pod) {
        pod["status"]["containerStatuses"][0]["state"] = {{"waiting", {{"reason", "CrashLoopBackOff"}}}};
    });
    // Nothing else writes to this server, so its latest version is the one web-1 got from the
    // change above. Matching the row against it shows that the row holds the changed pod and not
    // the listed one.
    const auto rv = std::to_string(server.resourceVersion());
    ASSERT_TRUE(waitUntil([&] {
        return session->issues().size() == 1 && session->objects().size() == 1 &&
               session->objects()[0]->resourceVersion() == rv;
    }));
    // Compares pointers, not contents: the row and the issue share one object in memory.
    EXPECT_EQ(session->issues()[0].object.get(), session->objects()[0].get());

    // Another namespace is another collection: a list and a watch of its own.
    session->setNamespaceFilter(std::string("default"));
    session->reload();
    // The two open watches are the health watch on the pods of every namespace and the list's own
    // on "default".
    ASSERT_TRUE(waitUntil([&] { return server.activeWatches() == 2 && session->objects().size() == 1; }));
    EXPECT_EQ(podRequests(cluster, "/api/v1/namespaces/default/pods").lists, 1);
    // Still one: narrowing the list must not make the health watch list its pods again.
    EXPECT_EQ(podRequests(cluster, "/api/v1/pods").lists, 1);

    // Back to every namespace: the pods are listed again, and one watch from that list
    // serves the list and the health watch.
    session->setNamespaceFilter(std::nullopt);
    session->reload();
    // The request count is cumulative while activeWatches() is the present state. Two watch
    // requests on /api/v1/pods are the first one plus the one from the new list; one active watch
    // means that the old one and the one on "default" are both closed.
    ASSERT_TRUE(waitUntil([&] {
        return podRequests(cluster, "/api/v1/pods").watches == 2 && server.activeWatches() == 1 && !session->isLoading();
    }));
    ASSERT_EQ(session->objects().size(), 1u);
    EXPECT_EQ(session->objects()[0]->resourceVersion(), rv);
    EXPECT_EQ(podRequests(cluster, "/api/v1/pods").lists, 2);
    // Shows that the new watch really feeds the rows: web-2 was not in the list and can arrive as
    // an event alone.
    server.put(runningPod("web-2"));
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == 2; }));
    EXPECT_EQ(session->objects()[1]->name(), "web-2");

    // The last reader leaving ends the watch.
    session->select(ResourceKinds::ref(ResourceKind::configMaps));
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading(); }));
    EXPECT_EQ(podRequests(cluster, "/api/v1/pods").watches, 2) << "the health watch still follows the pods";
    session->stop();
    // The server learns of a closed stream some time after stop() returns, hence the wait. The
    // watch of the config maps has to be gone as well.
    ASSERT_TRUE(waitUntil([&] { return server.activeWatches() == 0; }));
}

// Takes container quantities from the server's metrics API to parsed numbers in usage(), whose
// keys are "namespace/name".
TEST(ClusterSessionSimTest, UsageFillsFromTheServersMetricsOnTheFirstPoll) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    server.put(runningPod("web-2"));
    // Kubernetes quantities: 250m is 250 thousandths of a core, so 0.25 cores, and 64Mi is 64 *
    // 1024 * 1024 = 67108864 bytes.
    server.metrics().setContainerUsage("default", "web-1", "app", "250m", "64Mi");
    // A quantity without a suffix is whole cores, so "1" is 1.0; 1Gi is 1024 * 1024 * 1024 =
    // 1073741824 bytes.
    server.metrics().setContainerUsage("default", "web-2", "app", "1", "1Gi");

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return session->usage().size() == 2; }));
    EXPECT_TRUE(session->metricsAvailable());
    EXPECT_TRUE(session->showsUsage());
    const ResourceUsage& web1 = session->usage().at("default/web-1");
    EXPECT_DOUBLE_EQ(web1.cpuCores, 0.25);
    EXPECT_DOUBLE_EQ(web1.memoryBytes, 64.0 * 1024 * 1024);
    const ResourceUsage& web2 = session->usage().at("default/web-2");
    EXPECT_DOUBLE_EQ(web2.cpuCores, 1.0);
    EXPECT_DOUBLE_EQ(web2.memoryBytes, 1024.0 * 1024 * 1024);
    session->stop();
}

// Holds the pod list back at the server to show that the metrics request does not wait for it, and
// that the rows and the usage both arrive once the list is let go.
TEST(ClusterSessionSimTest, TheFirstUsageReadingIsAskedForWhileTheListIsStillOnItsWay) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    server.metrics().setContainerUsage("default", "web-1", "app", "250m", "64Mi");
    sim::ScriptedReply heldList;
    heldList.held = true;
    // The script names the path of the pod list. The metrics request goes to another path and is
    // answered as usual.
    server.faults().script({"GET", "/api/v1/pods"}, {heldList});

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    // The usage request reaches the server while the list's answer is held back.
    ASSERT_TRUE(waitUntil([&] {
        // One held reply proves that the list request has arrived and is unanswered; the metrics
        // request seen at that moment therefore did not depend on the rows.
        return server.heldReplies() == 1 && !cluster.requestsTo("GET", "/apis/metrics.k8s.io/v1beta1/pods").empty();
    }));
    EXPECT_TRUE(session->isLoading());
    EXPECT_TRUE(session->objects().empty());

    // Exactly one reply was waiting. A higher number would mean that the pods had been asked for
    // twice.
    EXPECT_EQ(server.releaseHeldReplies(), 1u);
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == 1 && session->usage().size() == 1; }));
    EXPECT_TRUE(session->showsUsage());
    session->stop();
}

// Searches by name over several kinds at once. The result is compared as a whole, so an extra hit
// or another order fails as well.
TEST(ClusterSessionSimTest, SearchFindsObjectsOfEveryKindByName) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    // With the controllers off this Deployment gets no ReplicaSet or pods, whose names would also
    // contain "checkout" and add hits.
    server.put(deployment("checkout", "shop:1"));
    server.put({{"apiVersion", "v1"},
                {"kind", "ConfigMap"},
                {"metadata", {{"name", "checkout-settings"}, {"namespace", "default"}}},
                {"data", {{"mode", "fast"}}}});
    server.put({{"apiVersion", "v1"},
                {"kind", "ConfigMap"},
                {"metadata", {{"name", "unrelated"}, {"namespace", "default"}}}});

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    const std::vector<ClusterSession::SearchResult> results = runTask(session->search(QStringLiteral("checkout"), true));
    std::vector<std::pair<std::string, std::string>> found;
    for (const ClusterSession::SearchResult& r : results) found.emplace_back(r.ref.id(), std::string(r.object->name()));
    // The exact name ranks first.
    const std::vector<std::pair<std::string, std::string>> expected{
        {ResourceKinds::ref(ResourceKind::deployments).id(), "checkout"},
        {ResourceKinds::ref(ResourceKind::configMaps).id(), "checkout-settings"}};
    EXPECT_EQ(found, expected);
    session->stop();
}

TEST(ClusterSessionSimTest, RollbackRestoresAnEarlierTemplateOnTheServer) {
    // The revisions are ReplicaSets that the controller makes from the Deployment, so this test
    // needs the default options with the controllers on.
    SimCluster cluster(sim::ServerOptions{});  // the Deployment controller keeps the revisions
    sim::ApiServer& server = cluster.server();
    server.create(deployment("web", "nginx:1.25"));
    // The controller has to finish with nginx:1.25 before the image changes; otherwise the first
    // template might leave no revision to go back to.
    server.controllers()->settle();
    server.modify("apps/v1", "Deployment", "default", "web", [](sim::Json& d) {
        d["spec"]["template"]["spec"]["containers"][0]["image"] = "nginx:1.26";
        // A real API server raises the generation when the spec changes; modify() gets it written
        // by hand here. A missing value counts as 1 and so becomes 2.
        d["metadata"]["generation"] = d["metadata"].value("generation", 1) + 1;
    });
    server.controllers()->settle();

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    session->select(ResourceKinds::ref(ResourceKind::deployments));
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 1; }));
    // A copy, because the watch may replace the listed object while the test goes on working with
    // this one.
    const K8sObject web = *session->objects()[0];
    const std::vector<K8sObject> history = runTask(session->rolloutHistory(web));
    ASSERT_EQ(history.size(), 2u);
    const K8sObject& first = history[1];  // newest first
    // The path is given key by key, since the annotation's own name contains dots and a slash.
    EXPECT_EQ(first.string({"metadata", "annotations", "deployment.kubernetes.io/revision"}),
              std::optional<std::string_view>("1"));

    runTask(session->rollback(web, first));
    // Read from the server's store and not from the session, so the check does not depend on when
    // the watch delivers the change.
    const sim::Json stored = *server.get("apps/v1", "Deployment", "default", "web");
    EXPECT_EQ(stored["spec"]["template"]["spec"]["containers"][0]["image"], "nginx:1.25");
    // The selector matches on this label, so the restored template must still carry it.
    EXPECT_EQ(stored["spec"]["template"]["metadata"]["labels"]["app"], "web");
    // The controller brings the old ReplicaSet back as the newest revision.
    server.controllers()->settle();
    const std::vector<K8sObject> after = runTask(session->rolloutHistory(*session->objects()[0]));
    ASSERT_FALSE(after.empty());
    // The name is the same as before, so the existing ReplicaSet was reused for the old template
    // and no third one was made.
    EXPECT_EQ(after[0].name(), first.name());
    session->stop();
}

// Bytes go from a client socket to the session's local port, through the server's port-forward
// channel to a local echo backend, and back. Then the forward is stopped and both the open
// connection and the listener have to end.
TEST(ClusterSessionSimTest, ForwardRelaysToTheBackendUntilStopped) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    // Port 0 lets the system pick a free port, which is read back with serverPort().
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = echo.nextPendingConnection();
        // The prefix shows that the bytes reached the backend; data merely sent back somewhere on
        // the way would lack it.
        QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write("echo:" + s->readAll()); });
    });
    // Ties port 8080 of the simulated pod to the echo server, so this has to be in place before
    // the client connects.
    server.channels().setPortForwardBackend("default", "web-1", 8080, echo.serverPort());

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    const quint16 local = forwardTheOnlyPod(*session);
    ASSERT_EQ(session->forwards().size(), 1);
    // A copy, since stopForward() below removes the entry while its id and port are still needed.
    const ActiveForward forward = session->forwards()[0];
    EXPECT_EQ(forward.podName, "web-1");
    EXPECT_EQ(forward.namespace_, "default");
    EXPECT_EQ(forward.remotePort, 8080);
    EXPECT_EQ(forward.localPort, local);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, local);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("ping");
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAll();
        return received == "echo:ping";
    }));

    session->stopForward(forward.id);
    EXPECT_TRUE(session->forwards().empty());
    // The forward leaves the list at once, but the client hears of the closed connection through
    // the event loop.
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    // Nothing listens on the local port any more.
    QTcpSocket late;
    bool refused = false;
    // Connected before connectToHost() so that an early error is not missed.
    QObject::connect(&late, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        refused = e == QAbstractSocket::ConnectionRefusedError;
    });
    late.connectToHost(QHostAddress::LocalHost, local);
    EXPECT_TRUE(waitUntil([&] { return refused; }));
    session->stop();
}

// Opens three forwards, two of them ending at web-1 (one direct, one through the Service) and one
// at db-1. Deleting web-1 must end the first two, free their ports and leave the third alone.
TEST(ClusterSessionSimTest, ForwardsToADeletedPodEndAndFreeTheirPorts) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    sim::Json web = runningPod("web-1");
    // The Service below selects by this label. db-1 has none, so the Service can lead to web-1
    // alone.
    web["metadata"]["labels"] = {{"app", "web"}};
    server.put(web);
    server.put(runningPod("db-1"));
    server.put({{"apiVersion", "v1"},
                {"kind", "Service"},
                {"metadata", {{"name", "web"}, {"namespace", "default"}}},
                {"spec",
                 {{"selector", {{"app", "web"}}},
                  {"ports", sim::Json::array({{{"port", 80}, {"targetPort", 8080}}})}}}});
    // Lets a pod answer HTTP with a page that names it, so a test can tell which pod a forward
    // leads to.
    server.channels().setBuiltInWebServer(true);

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    session->reload();
    session->startPodHealthWatch();
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 2; }));
    // Looks the pod up at the time of the call and returns a copy. A missing pod throws, which
    // fails the test instead of handing on a dangling reference.
    const auto podNamed = [&](std::string_view name) {
        for (const auto& p : session->objects()) {
            if (p->name() == name) return *p;
        }
        throw std::logic_error("no such pod");
    };
    // The simulator and the session use different JSON types, so the Service crosses over as text.
    const K8sObject service = *K8sObject::fromJson(parseJson(server.get("v1", "Service", "default", "web")->dump()));
    const quint16 podPort = onFreePort([&](quint16 port) {
        session->startForward(podNamed("web-1"), 8080, port);
        return port;
    });
    const quint16 servicePort = onFreePort([&](quint16 port) {
        // The target port "8080" is text holding a number, the form used for a numeric targetPort;
        // 80 is the Service's own port.
        runTask(session->forwardService(service, ServicePort{std::nullopt, 80, std::string("8080")}, port));
        return port;
    });
    const quint16 dbPort = onFreePort([&](quint16 port) {
        session->startForward(podNamed("db-1"), 8080, port);
        return port;
    });
    ASSERT_EQ(session->forwards().size(), 3);
    // The Service forward records the pod it was resolved to. That is what ties it to the deletion
    // below.
    EXPECT_EQ(session->forwards()[1].podName, "web-1");

    ASSERT_TRUE(server.remove("v1", "Pod", "default", "web-1"));
    ASSERT_TRUE(waitUntil([&] { return session->forwards().size() == 1; }));
    EXPECT_EQ(session->forwards()[0].podName, "db-1");
    EXPECT_TRUE(portTaken(dbPort)) << "the forward to the pod still there goes on";
    // Nothing listens on the deleted pod's ports any more: new forwards take them.
    session->startForward(podNamed("db-1"), 8080, podPort);
    session->startForward(podNamed("db-1"), 8080, servicePort);
    EXPECT_EQ(session->forwards().size(), 3);
    // This port used to lead to web-1; the page has to name db-1 now.
    const QByteArray page = pageThrough(servicePort);
    EXPECT_TRUE(page.contains("<h1>db-1</h1>") && page.contains("</html>")) << page.toStdString();
    session->stop();
}

// A 404 to one connection's upgrade while the pod runs (from whatever answers the upgrade
// on the way to the pod) fails that connection only: the session reads the pod, finds it,
// and the next connection relays.
TEST(ClusterSessionSimTest, ANotFoundUpgradeWhileThePodRunsFailsOnlyThatConnection) {
    SimCluster cluster(withoutControllers());
    sim::ApiServer& server = cluster.server();
    server.put(runningPod("web-1"));
    server.channels().setBuiltInWebServer(true);

    AuthResolver auth;
    std::unique_ptr<ClusterSession> session = openSession(cluster, auth);
    const quint16 local = forwardTheOnlyPod(*session);
    const std::string portForwardPath = "/api/v1/namespaces/default/pods/web-1/portforward";
    // One scripted reply for one request: the first upgrade gets the 404, the next is handled by
    // the server as usual.
    server.faults().script({"GET", portForwardPath},
                           {{.status = 404,
                             .body = R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
                                     R"("message":"the server could not find the requested resource",)"
                                     R"("reason":"NotFound","code":404})"}});
    // Counts the reads of this one pod: a list of its namespace narrowed by a field selector on
    // its name. The session's own list runs without a namespace filter and so uses another path,
    // which keeps it out of the count.
    const auto podReads = [&] {
        const auto requests = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods");
        return std::count_if(requests.begin(), requests.end(), [](const sim::HttpRequest& r) {
            return r.path == "/api/v1/namespaces/default/pods" &&
                   r.queryValue("fieldSelector") == std::optional<std::string>("metadata.name=web-1");
        });
    };

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, local);
    // connectToHost() has already moved the socket out of the unconnected state, so reaching that
    // state again means the connection was closed.
    ASSERT_TRUE(waitUntil([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(waitUntil([&] { return podReads() == 1; })) << "the pod is read by its name";

    const QByteArray page = pageThrough(local);
    EXPECT_TRUE(page.contains("<h1>web-1</h1>") && page.contains("</html>")) << page.toStdString();
    ASSERT_EQ(session->forwards().size(), 1);
    EXPECT_EQ(session->forwards()[0].podName, "web-1");
    // One upgrade that got the 404 and one that relayed the page; the failed connection was not
    // retried behind the client's back.
    EXPECT_EQ(cluster.requestsTo("GET", portForwardPath).size(), 2u);
    session->stop();
}
