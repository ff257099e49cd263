// Subresources of the local API server: logs (tail, follow, previous, errors), eviction
// with disruption budgets, scale, the metrics API, and the caller's rules review.
#include "tests/sim/SimClient.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/Logs.h"
#include "sim/Metrics.h"

#include <gtest/gtest.h>

using namespace tolvik::sim;
using namespace tolvik::sim::test;
using tolvik::test::waitUntil;

namespace {

const std::string kPods = "/api/v1/namespaces/default/pods";

// Gives each test its own server with two ready nodes, and a client that sends the default bearer
// token.
class SubresourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        options.logInterval = std::chrono::milliseconds(50);
        server = std::make_unique<ApiServer>(options);
        // A failure here leaves SetUp() before the client exists, and gtest then does not run the
        // test body.
        ASSERT_TRUE(server->start());
        server->put(node("node-a"));
        server->put(node("node-b"));
        client = std::make_unique<SimClient>(*server);
    }

    // Creates a pod and waits until the server reports it as Running. The given labels are laid
    // over those of pod(), so {"app", "db"} replaces the default app label, which is the pod's
    // name. A failed wait ends this helper but not the test that called it.
    void runPod(const std::string& name, Json labels = Json::object()) {
        Json p = pod(name);
        for (auto it = labels.begin(); it != labels.end(); ++it) p["metadata"]["labels"][it.key()] = *it;
        server->create(p);
        ASSERT_TRUE(waitUntil([&] { return str(*server->get("v1", "Pod", "default", name), {"status", "phase"}) == "Running"; }));
    }

    // Declared before the client because members are destroyed in reverse order, and the client
    // holds a reference to the server.
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<SimClient> client;
};

TEST_F(SubresourceTest, LogsHonourTailTimestampsAndPrevious) {
    runPod("web");
    // Fixed lines make the exact bodies below possible. Each comes back with its own newline.
    server->logs().setLines("default", "web", "main", {"one", "two", "three"});
    auto all = client->get(kPods + "/web/log");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.header("content-type"), "text/plain");
    EXPECT_EQ(all.body, "one\ntwo\nthree\n");
    EXPECT_EQ(client->get(kPods + "/web/log?tailLines=2&follow=false").body, "two\nthree\n");
    // Zero is a real limit and gives an empty body; it does not mean "no limit".
    EXPECT_EQ(client->get(kPods + "/web/log?tailLines=0").body, "");
    std::string stamped = client->get(kPods + "/web/log?tailLines=1&timestamps=true").body;
    // A time in whole seconds such as 2026-01-01T00:00:00Z has 20 characters, and the space after
    // it makes 21. The check also keeps the index used below in range.
    ASSERT_GT(stamped.size(), 21u);
    EXPECT_EQ(stamped.substr(stamped.find(' ')), " three\n");
    EXPECT_EQ(stamped[4], '-');
    EXPECT_NE(stamped.find("Z "), std::string::npos);
    // The limit counts bytes, not lines: "one\n" takes 4, so the fifth is the first letter of
    // "two".
    EXPECT_EQ(client->get(kPods + "/web/log?limitBytes=5").body, "one\nt");

    auto previous = client->get(kPods + "/web/log?previous=true");
    EXPECT_EQ(previous.status, 400);
    EXPECT_EQ(previous.json()["message"], "previous terminated container \"main\" in pod \"web\" not found");
    // The earlier run is set up in two steps before it is asked for again: the status gets a
    // restart count and a terminated lastState, and the log gets lines stored with the last
    // argument true.
    server->modify("v1", "Pod", "default", "web", [](Json& p) {
        p["status"]["containerStatuses"][0]["restartCount"] = 1;
        p["status"]["containerStatuses"][0]["lastState"] = {{"terminated", {{"exitCode", 1}, {"reason", "Error"}}}};
    });
    server->logs().setLines("default", "web", "main", {"before the crash"}, true);
    EXPECT_EQ(client->get(kPods + "/web/log?previous=true").body, "before the crash\n");
}

TEST_F(SubresourceTest, LogErrorsNameTheContainer) {
    Json two = pod("duo");
    // With a second container the log request is ambiguous, so the server must list the choices
    // instead of picking one.
    two["spec"]["containers"].push_back({{"name", "side"}, {"image", "busybox"}});
    server->create(two);
    ASSERT_TRUE(waitUntil([&] { return str(*server->get("v1", "Pod", "default", "duo"), {"status", "phase"}) == "Running"; }));
    auto unnamed = client->get(kPods + "/duo/log");
    EXPECT_EQ(unnamed.status, 400);
    EXPECT_EQ(unnamed.json()["message"], "a container name must be specified for pod duo, choose one of: [main side]");
    EXPECT_EQ(client->get(kPods + "/duo/log?container=side").status, 200);
    auto wrong = client->get(kPods + "/duo/log?container=nope");
    EXPECT_EQ(wrong.json()["message"], "container nope is not valid for pod duo");
    server->create(pod("stuck", "default", "example.com/app:doesnotexist"));
    // This pod is expected to stay waiting on its image, so the test waits for container statuses
    // to appear and not for the Running phase.
    ASSERT_TRUE(waitUntil([&] { return (*server->get("v1", "Pod", "default", "stuck"))["status"].contains("containerStatuses"); }));
    auto waiting = client->get(kPods + "/stuck/log");
    EXPECT_EQ(waiting.status, 400);
    EXPECT_EQ(waiting.json()["message"],
              "container \"main\" in pod \"stuck\" is waiting to start: trying and failing to pull image");
    // An unknown pod is a 404, while a bad container choice in an existing pod is a 400.
    EXPECT_EQ(client->get(kPods + "/ghost/log").status, 404);
}

TEST_F(SubresourceTest, FollowedLogKeepsProducingUntilThePodGoes) {
    runPod("web");
    server->logs().setLines("default", "web", "main", {"first"});
    // The stored log has one line and tailLines is 1, so the stream opens with "first".
    auto follow = client->stream("GET", kPods + "/web/log?follow=true&tailLines=1");
    ASSERT_EQ(follow->status, 200);
    EXPECT_EQ(follow->headers["transfer-encoding"], "chunked");
    ASSERT_TRUE(follow->waitForLines(3));  // "first", then generated lines
    EXPECT_EQ(follow->lines()[0], "first");
    server->logs().append("default", "web", "main", "appended by the test");
    // Searches the whole list because generated lines may arrive before the appended one, so its
    // position is not fixed.
    ASSERT_TRUE(follow->waitFor([&] {
        auto lines = follow->lines();
        return std::find(lines.begin(), lines.end(), "appended by the test") != lines.end();
    }));
    client->del(kPods + "/web");
    ASSERT_TRUE(follow->waitForEnd());
    // waitForEnd() also returns true for a dropped connection, so this is the check that the
    // server sent the last chunk.
    EXPECT_TRUE(follow->ended);
}

TEST_F(SubresourceTest, ARestartedContainerEndsItsFollowersAndKeepsItsRunAsThePreviousOne) {
    runPod("web");
    // The bodies compared below are exact, so no generated line may join the one set here.
    server->logs().setFollowInterval(std::chrono::milliseconds(0));
    server->logs().setLines("default", "web", "main", {"before the crash"});
    auto follow = client->stream("GET", kPods + "/web/log?follow=true");
    // Having received a line proves that the follower is connected before the restart happens.
    ASSERT_TRUE(follow->waitForLines(1));
    // Kept from before the restart, so that the start time of the old run can be compared with the
    // one moved into lastState.
    const Json before = *server->get("v1", "Pod", "default", "web");

    const std::optional<Json> pod = server->restartContainer("default", "web", "main", 137, "OOMKilled");
    ASSERT_TRUE(pod.has_value());
    ASSERT_TRUE(follow->waitForEnd());
    const Json& status = (*pod)["status"]["containerStatuses"][0];
    EXPECT_EQ(status["restartCount"], 1);
    EXPECT_EQ(status["lastState"]["terminated"]["exitCode"], 137);
    EXPECT_EQ(status["lastState"]["terminated"]["reason"], "OOMKilled");
    EXPECT_EQ(status["lastState"]["terminated"]["startedAt"],
              before["status"]["containerStatuses"][0]["state"]["running"]["startedAt"]);
    EXPECT_TRUE(status["state"].contains("running"));
    EXPECT_EQ(client->get(kPods + "/web/log?previous=true").body, "before the crash\n");
    // The new run starts with an empty log, and the old line is found under previous=true instead.
    EXPECT_EQ(client->get(kPods + "/web/log").body, "");

    // A second restart without a reason; the counts go on.
    const std::optional<Json> again = server->restartContainer("default", "web", "main", 1, "");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)["status"]["containerStatuses"][0]["restartCount"], 2);
    // An empty reason leaves the member out; it is not stored as an empty string.
    EXPECT_FALSE((*again)["status"]["containerStatuses"][0]["lastState"]["terminated"].contains("reason"));

    // An unknown container and an unknown pod both give an empty optional.
    EXPECT_FALSE(server->restartContainer("default", "web", "nope", 1, "Error").has_value());
    EXPECT_FALSE(server->restartContainer("default", "ghost", "main", 1, "Error").has_value());
}

TEST_F(SubresourceTest, EvictionRespectsTheDisruptionBudget) {
    // Both pods get app=db, which the budget selects. The pod "free" keeps its own name as label
    // and stays outside it.
    for (const char* n : {"db-0", "db-1"}) runPod(n, {{"app", "db"}});
    runPod("free");
    server->put({{"apiVersion", "policy/v1"}, {"kind", "PodDisruptionBudget"},
                 {"metadata", {{"name", "db-pdb"}, {"namespace", "default"}}},
                 {"spec", {{"minAvailable", 2}, {"selector", {{"matchLabels", {{"app", "db"}}}}}}}});
    auto eviction = [](const std::string& name) {
        return Json{{"apiVersion", "policy/v1"}, {"kind", "Eviction"},
                    {"metadata", {{"name", name}, {"namespace", "default"}}}, {"deleteOptions", Json::object()}};
    };
    // Two pods are healthy and two are required, so evicting one would leave 1, below the minimum
    // of 2.
    auto blocked = client->post(kPods + "/db-0/eviction", eviction("db-0"));
    EXPECT_EQ(blocked.status, 429);
    // header() returns an empty string for a missing header, so this expects that no Retry-After
    // value is sent.
    EXPECT_EQ(blocked.header("retry-after"), "");
    Json status = blocked.json();
    EXPECT_EQ(status["reason"], "TooManyRequests");
    EXPECT_EQ(status["message"], "Cannot evict pod as it would violate the pod's disruption budget.");
    EXPECT_EQ(status["details"]["causes"][0]["reason"], "DisruptionBudget");
    EXPECT_EQ(status["details"]["causes"][0]["message"], "The disruption budget db-pdb needs 2 healthy pods and has 2 currently");
    // A refused eviction must leave the pod in the store.
    EXPECT_TRUE(server->get("v1", "Pod", "default", "db-0").has_value());
    // The budget's status is polled because the test does not count on it being filled in as soon
    // as the object is put.
    ASSERT_TRUE(waitUntil([&] {
        return integer(*server->get("policy/v1", "PodDisruptionBudget", "default", "db-pdb"), {"status", "expectedPods"}) == 2;
    }));
    // Two healthy pods minus two required leaves 0 disruptions.
    EXPECT_EQ((*server->get("policy/v1", "PodDisruptionBudget", "default", "db-pdb"))["status"]["disruptionsAllowed"], 0);

    auto ok = client->post(kPods + "/free/eviction", eviction("free"));
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(ok.json(), (Json{{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()},
                               {"status", "Success"}, {"code", 201}}));
    // Checked without waiting: the pod has to be gone by the time the answer arrives.
    EXPECT_FALSE(server->get("v1", "Pod", "default", "free").has_value());
    EXPECT_EQ(client->post(kPods + "/free/eviction", eviction("free")).status, 404);

    // Relaxing the budget lets one go.
    server->modify("policy/v1", "PodDisruptionBudget", "default", "db-pdb", [](Json& b) { b["spec"]["minAvailable"] = 1; });
    // With the minimum at 1, going from two healthy pods to one is allowed.
    EXPECT_EQ(client->post(kPods + "/db-1/eviction", eviction("db-1")).status, 201);
    // Now one healthy pod is left, and evicting it would give 0, so the same request is refused
    // again.
    EXPECT_EQ(client->post(kPods + "/db-0/eviction", eviction("db-0")).status, 429);
}

TEST_F(SubresourceTest, MetricsForRunningPodsAndReadyNodes) {
    runPod("web");
    // Sets the usage by hand so that the container entry can be compared exactly.
    server->metrics().setContainerUsage("default", "web", "main", "120m", "100Mi");
    auto list = client->get("/apis/metrics.k8s.io/v1beta1/namespaces/default/pods").json();
    EXPECT_EQ(list["kind"], "PodMetricsList");
    // Stops the test here if the list has another size, before the first item is read.
    ASSERT_EQ(list["items"].size(), 1u);
    EXPECT_EQ(list["items"][0]["containers"][0], (Json{{"name", "main"}, {"usage", {{"cpu", "120m"}, {"memory", "100Mi"}}}}));
    EXPECT_EQ(list["items"][0]["window"], "30s");
    auto all = client->get("/apis/metrics.k8s.io/v1beta1/pods").json();
    EXPECT_EQ(all["items"].size(), 1u);
    server->put(node("down", false));
    auto nodes = client->get("/apis/metrics.k8s.io/v1beta1/nodes").json();
    EXPECT_EQ(nodes["kind"], "NodeMetricsList");
    // node-a and node-b from SetUp() make up the two.
    EXPECT_EQ(nodes["items"].size(), 2u);  // not the NotReady one
    std::string cpu = nodes["items"][0]["usage"]["cpu"];
    // The suffix n is the Kubernetes quantity notation for billionths, here of a CPU core.
    EXPECT_EQ(cpu.back(), 'n');
    auto one = client->get("/apis/metrics.k8s.io/v1beta1/nodes/node-a").json();
    EXPECT_EQ(one["kind"], "NodeMetrics");
    // The node that is not ready is missing from the list and also cannot be fetched by name.
    EXPECT_EQ(client->get("/apis/metrics.k8s.io/v1beta1/nodes/down").status, 404);
}

TEST_F(SubresourceTest, DiscoveryListsEveryGroupAndTheEvictionSubresource) {
    // The Accept header names the aggregated form first and plain JSON as the fallback. The
    // content type checked next shows that the first choice was served.
    auto aggregated = client->get("/apis", {{"Accept", "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,application/json"}});
    EXPECT_EQ(aggregated.header("content-type"), "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList");
    std::vector<std::string> groups;
    Json items = aggregated.json()["items"];
    for (const auto& g : items) groups.push_back(g["metadata"]["name"]);
    // Checks that these groups are present, not that they are the only ones, so a further group
    // does not break the test.
    for (const char* g : {"apps", "batch", "networking.k8s.io", "storage.k8s.io", "autoscaling", "policy",
                          "apiextensions.k8s.io", "metrics.k8s.io"})
        EXPECT_NE(std::find(groups.begin(), groups.end(), g), groups.end()) << g;
    auto legacy = client->get("/api").json();
    EXPECT_EQ(legacy["kind"], "APIVersions");
    Json core = client->get("/api/v1").json();
    // Starts as false, so a missing pods/eviction entry fails just like one with the wrong group,
    // version or kind.
    bool eviction = false;
    for (const auto& r : core["resources"])
        if (r["name"] == "pods/eviction")
            eviction = r["group"] == "policy" && r["version"] == "v1" && r["kind"] == "Eviction";
    EXPECT_TRUE(eviction);
    auto table = client->get("/api/v1/nodes", {{"Accept", "application/json;as=Table;v=v1;g=meta.k8s.io,application/json"}});
    EXPECT_EQ(table.header("content-type"), "application/json;as=Table;v=v1;g=meta.k8s.io");
    Json t = table.json();
    EXPECT_EQ(t["columnDefinitions"][1]["name"], "Status");
    // Cells are matched to columns by position, so index 1 is the Status column checked above.
    EXPECT_EQ(t["rows"][0]["cells"][1], "Ready");
    auto openapi = client->get("/openapi/v3").json();
    EXPECT_TRUE(openapi["paths"].contains("apis/apps/v1"));
    // The address of the document is taken from the index and then requested, so the test also
    // proves that the link works.
    std::string url = openapi["paths"]["api/v1"]["serverRelativeURL"];
    Json doc = client->get(url).json();
    Json patch = doc["paths"]["/api/v1/namespaces/{namespace}/pods/{name}"]["patch"];
    EXPECT_EQ(patch["x-kubernetes-group-version-kind"]["kind"], "Pod");
    bool validation = false;
    // One parameter with this name is enough, wherever it stands in the list.
    for (const auto& p : patch["parameters"]) validation |= p["name"] == "fieldValidation";
    EXPECT_TRUE(validation);
}

TEST_F(SubresourceTest, RulesReviewAllowsEverythingInTheNamespaceAsked) {
    const std::string target = "/apis/authorization.k8s.io/v1/selfsubjectrulesreviews";
    Reply review = client->post(target, {{"apiVersion", "authorization.k8s.io/v1"},
                                         {"kind", "SelfSubjectRulesReview"},
                                         {"spec", {{"namespace", "kube-system"}}}});
    ASSERT_EQ(review.status, 201) << review.body;
    // Both sides are compared as parsed values, so the line breaks and spaces in the raw string do
    // not matter.
    EXPECT_EQ(review.json(), Json::parse(R"({"kind":"SelfSubjectRulesReview","apiVersion":"authorization.k8s.io/v1",
        "metadata":{"creationTimestamp":null},"spec":{"namespace":"kube-system"},
        "status":{"resourceRules":[{"verbs":["*"],"apiGroups":["*"],"resources":["*"]}],
                  "nonResourceRules":[{"verbs":["*"],"nonResourceURLs":["*"]}],"incomplete":false}})"));
    // Without a spec there is no namespace to answer for, and the server must refuse instead of
    // assuming one.
    Reply noNamespace = client->post(target, {{"apiVersion", "authorization.k8s.io/v1"}, {"kind", "SelfSubjectRulesReview"}});
    EXPECT_EQ(noNamespace.status, 400);
    EXPECT_EQ(noNamespace.json()["message"], "no namespace on request");
    // A review can be posted but not read back, so GET on the same path is a 405 and not a 404.
    EXPECT_EQ(client->get(target).status, 405);
}

} // namespace
