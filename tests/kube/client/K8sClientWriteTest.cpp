// Writes, eviction and drain against the local API server: methods, paths, headers and
// bodies as recorded, the 401 rule for writes, the 429 back-off, drain order, skipped
// pods, failures and cancellation.
#include "kube/client/K8sClient.h"
#include "kube/core/model/Json.h"
#include "tests/support/SimCluster.h"
#include "tests/kube/client/StreamTasks.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"


#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::headerOf;
using tolvik::test::ManualClock;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using tolvik::test::waitUntil;
using Progress = K8sClient::DrainProgress;
using ms = std::chrono::milliseconds;

namespace {

const ResourceRef kConfigMaps = ResourceKinds::ref(ResourceKind::configMaps);
const ResourceRef kDeployments = ResourceKinds::ref(ResourceKind::deployments);

sim::Json configMap(const std::string& name, const std::string& ns = "shop") {
    return {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", name}, {"namespace", ns}}},
            {"data", {{"k", "v"}}}};
}

// The drain lists pods by spec.nodeName, so node decides whether a pod is found at all, and phase
// whether it counts as finished: Succeeded and Failed pods are skipped.
sim::Json podOn(const std::string& name, const std::string& node, const std::string& ns = "default",
                const std::string& phase = "Running") {
    sim::Json p = sim::test::pod(name, ns);
    p["spec"]["nodeName"] = node;
    p["status"] = {{"phase", phase},
                   {"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})}};
    return p;
}

QByteArray bytes(const sim::Json& json) { return QByteArray::fromStdString(json.dump()); }

// An empty body cannot be parsed as JSON, so it becomes a null value. The DELETE row of the
// expected table compares with exactly that.
sim::Json bodyOf(const sim::HttpRequest& r) { return r.body.empty() ? sim::Json() : sim::Json::parse(r.body); }

// Gives full request paths, not bare pod names, in the order the server recorded them. Refused
// attempts count too, so a pod refused twice and then evicted appears three times.
std::vector<std::string> evictedNames(SimCluster& cluster) {
    std::vector<std::string> out;
    for (const auto& r : cluster->requests()) {
        if (r.method == "POST" && r.path.size() > 9 && r.path.ends_with("/eviction")) out.push_back(r.path);
    }
    return out;
}

// Steps a ManualClock through `count` sleeps of a running task, as each one begins.
void stepThroughSleeps(ManualClock& clock, std::size_t count) {
    // Counting starts at 1 over the clock's whole history, so call this once, on a clock that has
    // not slept yet; later pauses are awaited by hand with the next total.
    for (std::size_t i = 1; i <= count; ++i) {
        // The total says that the i-th pause is the newest one, the pending count that it is still
        // running. Without this wait the clock could move before the task sleeps, and that sleep
        // would then never end.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1 && clock.sleeps().size() == i; })) << i;
        clock.advance(clock.sleeps().back());
    }
}

// QCoro tasks run from the call, without being awaited first. The client is taken by value so that
// the coroutine's frame keeps it alive, while done must outlive the task. If the eviction throws,
// done stays false.
QCoro::Task<void> evictThenFlag(std::shared_ptr<K8sClient> client, bool* done) {
    co_await client->evictWithRetry("web-1", "shop");
    *done = true;
}

// The callback is copied into the coroutine's frame, but what it refers to, such as the test's
// progress vector, must itself outlive the drain.
QCoro::Task<void> drainThenFlag(std::shared_ptr<K8sClient> client, std::function<void(const Progress&)> onProgress,
                                bool* done) {
    co_await client->drain("node-a", onProgress);
    *done = true;
}

} // namespace

TEST(K8sClientWrites, MethodsPathsHeadersAndBodiesAsSent) {
    SimCluster cluster;
    cluster.put(configMap("cfg"));
    cluster.put(configMap("gone"));
    cluster.put(sim::test::deployment("web", 3, "nginx:1.25", "shop"));
    cluster.put(sim::test::node("node-a"));
    auto client = cluster.client();
    sim::Json replaced = *cluster->get("v1", "ConfigMap", "shop", "cfg");
    replaced["data"]["k"] = "changed";
    // The body names the namespace default, yet the call below passes none: the path follows the
    // argument and not the metadata in the body.
    const sim::Json created = configMap("new", "default");
    const sim::Json podTemplate = sim::test::podTemplate("web", "nginx:1.24");

    runTask(client->update(kConfigMaps, "cfg", QStringLiteral("shop"), bytes(replaced)));
    // Without a namespace a namespaced kind goes to the all-namespaces collection, which
    // takes no creates (405).
    EXPECT_THROW(runTask(client->create(kConfigMaps, QString(), bytes(created))), ClientError);
    runTask(client->deleteObject(kConfigMaps, "gone", QStringLiteral("shop")));
    runTask(client->scale(kDeployments, "web", QStringLiteral("shop"), 0));
    runTask(client->rollback(kDeployments, "web", QStringLiteral("shop"),
                             parseJson(podTemplate.dump())));
    runTask(client->setCordon("node-a", false));

    struct Expected {
        std::string method, target;
        std::optional<std::string> contentType;
        sim::Json body;
    };
    // The refused create has its row too: the request was sent and recorded once, even though the
    // caller got an error. DELETE carries neither a Content-Type nor a body.
    const std::vector<Expected> expected = {
        {"PUT", "/api/v1/namespaces/shop/configmaps/cfg", "application/json", replaced},
        {"POST", "/api/v1/configmaps", "application/json", created},
        {"DELETE", "/api/v1/namespaces/shop/configmaps/gone", std::nullopt, sim::Json()},
        {"PATCH", "/apis/apps/v1/namespaces/shop/deployments/web/scale", "application/merge-patch+json",
         {{"spec", {{"replicas", 0}}}}},
        {"PATCH", "/apis/apps/v1/namespaces/shop/deployments/web", "application/merge-patch+json",
         {{"spec", {{"template", podTemplate}}}}},
        {"PATCH", "/api/v1/nodes/node-a", "application/merge-patch+json", {{"spec", {{"unschedulable", false}}}}},
    };
    const auto& requests = cluster->requests();
    // Stops on a mismatch, since the loop indexes requests by the length of expected. A retried
    // request would also show here.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].target, expected[i].target) << "no query on a write";
        EXPECT_EQ(headerOf(requests[i], "Content-Type"), expected[i].contentType) << requests[i].target;
        EXPECT_EQ(bodyOf(requests[i]), expected[i].body) << requests[i].target;
    }
    EXPECT_EQ((*cluster->get("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 0) << "replicas 0 is sent";
    EXPECT_FALSE(cluster->get("v1", "ConfigMap", "shop", "gone"));
    EXPECT_EQ((*cluster->get("v1", "Node", "", "node-a"))["spec"]["unschedulable"], false);
}

TEST(K8sClientWrites, AReplicaCountBeyond32BitsIsSentWhole) {
    SimCluster cluster;
    cluster.put(sim::test::deployment("web", 3, "nginx:1.25", "shop"));
    auto client = cluster.client();
    // 2^32 + 1 is 4294967297, whose low 32 bits are 1, so a cut would give a valid count and scale
    // down unnoticed. The operand is 64 bits wide before the shift, as shifting a 32-bit int by 32
    // is undefined.
    const std::int64_t replicas = (std::int64_t{1} << 32) + 1;
    try {
        runTask(client->scale(kDeployments, "web", QStringLiteral("shop"), replicas));
    } catch (const TolvikError&) {
        // The server may refuse it; what matters is that it was not cut to 1.
    }
    const auto scales = cluster->requestsTo("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web/scale");
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(bodyOf(scales[0])["spec"]["replicas"], replicas);
    EXPECT_NE((*cluster->get("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 1);
}

TEST(K8sClientWrites, A401IsRetriedOnceAnythingElseIsThrownAtOnce) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    tolvik::test::CountingPlugin plugin;
    cluster->addToken("tok-2", "admin");
    // The test makes tok-2 known to the server, and the plugin gives that token on its second run.
    // The first PATCH is refused with 401, the plugin runs again and the PATCH is repeated with
    // the new token: two requests, two runs.
    auto client = K8sClient::create(plugin.context(cluster), plugin.resolver());
    runTask(client->setCordon("node-a", true));
    auto patches = cluster.requestsTo("PATCH", "/api/v1/nodes/node-a");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].body, patches[1].body) << "the same bytes are sent again";
    EXPECT_EQ(headerOf(patches[1], "Authorization"), "Bearer tok-2");
    EXPECT_EQ(plugin.runs(), 2);

    cluster->clearRequests();
    const sim::Route patch{"PATCH", "/api/v1/nodes/node-a"};
    // Scripted replies are used up in order. The first call below takes a and, on its one retry,
    // b, and throws with b; the second call takes c and throws without a retry. The request totals
    // are therefore 2 and then 3.
    cluster->faults().script(patch, {{.status = 401, .body = "a"}, {.status = 401, .body = "b"}, {.status = 500, .body = "c"}});
    try {
        runTask(client->setCordon("node-a", false));
        ADD_FAILURE();
    } catch (const ClientError& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.body(), "b");
    }
    EXPECT_EQ(cluster.requestsTo("PATCH", "/api/v1/nodes/node-a").size(), 2u);
    try {
        runTask(client->setCordon("node-a", false));
        ADD_FAILURE();
    } catch (const ClientError& e) {
        EXPECT_EQ(e.status(), 500);
    }
    EXPECT_EQ(cluster.requestsTo("PATCH", "/api/v1/nodes/node-a").size(), 3u) << "500: one request";
}

TEST(K8sClientEviction, SendsTheEvictionObjectAndAMissingPodCountsAsDone) {
    SimCluster cluster;
    cluster.put(podOn("web-1", "node-a", "shop"));
    auto client = cluster.client();
    runTask(client->evictPod("web-1", "shop"));
    EXPECT_FALSE(cluster->get("v1", "Pod", "shop", "web-1"));
    const auto posts = cluster.requestsTo("POST", "/api/v1/namespaces/shop/pods/web-1/eviction");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(headerOf(posts[0], "Content-Type"), "application/json");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(bodyOf(posts[0]), (sim::Json{{"apiVersion", "policy/v1"}, {"kind", "Eviction"},
                                           {"metadata", {{"name", "web-1"}, {"namespace", "shop"}}}}));
    // Both calls meet a pod that is gone. evictPod reports the 404 as an error, whereas
    // evictWithRetry takes it as the wanted result and returns.
    EXPECT_THROW(runTask(client->evictPod("web-1", "shop")), ClientError);
    runTask(client->evictWithRetry("web-1", "shop")) /* 404: already gone */;
}

TEST(K8sClientEviction, ABudgetThatBlocksIsWaitedOutWithDoublingPauses) {
    SimCluster cluster;
    cluster.put(podOn("web-1", "node-a", "shop"));
    // One pod matches and one must stay available, so the budget allows no disruption and the
    // server answers evictions with 429 for as long as the object exists.
    cluster.put({{"apiVersion", "policy/v1"}, {"kind", "PodDisruptionBudget"},
                 {"metadata", {{"name", "keep-one"}, {"namespace", "shop"}}},
                 {"spec", {{"minAvailable", 1}, {"selector", {{"matchLabels", {{"app", "web-1"}}}}}}}});
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    bool done = false;
    auto task = evictThenFlag(client, &done);
    stepThroughSleeps(*clock, 2);
    // The third pause is awaited but not ended here, so that the budget is gone before the next
    // attempt. Ending it first could let in a fourth refusal, and with it a pause of 8 s.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 3; }));
    cluster->remove("policy/v1", "PodDisruptionBudget", "shop", "keep-one");
    clock->advance(clock->sleeps().back());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{1s, 2s, 4s}));
    EXPECT_EQ(cluster.requestsTo("POST", "/api/v1/namespaces/shop/pods/web-1/eviction").size(), 4u);
    EXPECT_FALSE(cluster->get("v1", "Pod", "shop", "web-1"));
}

TEST(K8sClientEviction, FromTheSeventh429OnEveryPauseIsAMinute) {
    SimCluster cluster;
    cluster.put(podOn("web-1", "node-a", "shop"));
    const sim::Route evict{"POST", "/api/v1/namespaces/shop/pods/web-1/eviction"};
    // Doubling from 1 s reaches 32 s at the sixth refusal; the seventh pause would be 64 s and is
    // held at 60 s. With the nine replies used up, the tenth attempt reaches the server itself,
    // which has no budget and evicts the pod.
    cluster->faults().script(evict, std::vector<sim::ScriptedReply>(9, sim::ScriptedReply{.status = 429, .body = "budget"}));
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    bool done = false;
    auto task = evictThenFlag(client, &done);
    stepThroughSleeps(*clock, 9);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
}

TEST(K8sClientDrain, ARefusedEvictionIsReportedWithTheServersReasonUntilItPasses) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    for (const char* name : {"a-1", "b-2"}) cluster.put(podOn(name, "node-a"));
    cluster.put({{"apiVersion", "policy/v1"}, {"kind", "PodDisruptionBudget"},
                 {"metadata", {{"name", "keep-a"}, {"namespace", "default"}}},
                 {"spec", {{"minAvailable", 1}, {"selector", {{"matchLabels", {{"app", "a-1"}}}}}}}});
    // b-2's refusal is no Status: the error's own text stands in for the reason.
    cluster->faults().script({"POST", "/api/v1/namespaces/default/pods/b-2/eviction"},
                             {{.status = 429, .body = "slow down"}});
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    std::vector<Progress> progress;
    std::function<void(const Progress&)> record = [&](const Progress& p) { progress.push_back(p); };
    bool done = false;
    auto task = drainThenFlag(client, record, &done);
    stepThroughSleeps(*clock, 2);  // two refusals of a-1 with the same reason: reported once
    // This is a-1's third pause. Removing the budget now lets its next attempt through; the drain
    // then turns to b-2, is refused once by the script and sleeps a fourth time.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 3; }));
    cluster->remove("policy/v1", "PodDisruptionBudget", "default", "keep-a");
    clock->advance(clock->sleeps().back());
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 4; }));
    clock->advance(clock->sleeps().back());
    ASSERT_TRUE(waitUntil([&] { return done; }));

    using Q = std::optional<QString>;
    const Q budget("Cannot evict pod as it would violate the pod's disruption budget.");
    // The fields are pods to evict, pods done, the pod at work, pods skipped and the reason for a
    // refusal. a-1 is refused three times but adds a single entry with its reason.
    EXPECT_EQ(progress, (std::vector<Progress>{{2, 0, Q(), 0}, {2, 0, Q("a-1"), 0}, {2, 0, Q("a-1"), 0, budget},
                                               {2, 1, Q(), 0}, {2, 1, Q("b-2"), 0},
                                               {2, 1, Q("b-2"), 0, Q("apiserver returned 429: slow down")},
                                               {2, 2, Q(), 0}}));
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{1s, 2s, 4s, 1s})) << "each pod starts its own back-off";
}

TEST(K8sClientDrain, CordonsListsSkipsAndEvictsInOrder) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    sim::Json daemon = podOn("ds-pod", "node-a", "kube-system");
    // A DaemonSet's pods are put back even on a cordoned node, so evicting one would gain nothing.
    daemon["metadata"]["ownerReferences"] = {{{"apiVersion", "apps/v1"}, {"kind", "DaemonSet"}, {"name", "ds"}, {"uid", "u"}}};
    sim::Json mirror = podOn("mirror", "node-a", "kube-system");
    // This annotation marks the API server's copy of a static pod, which the kubelet runs from its
    // own configuration; evicting the copy would not stop it.
    mirror["metadata"]["annotations"] = {{"kubernetes.io/config.mirror", "x"}};
    sim::Json oddOwner = podOn("odd-owner", "node-a", "shop");
    // An owner kind that is a number and not a string must neither fail the drain nor pass for a
    // DaemonSet: the pod is evicted.
    oddOwner["metadata"]["ownerReferences"] = {{{"apiVersion", "apps/v1"}, {"kind", 7}, {"name", "x"}, {"uid", "u2"}}};
    // Of these seven pods, the one on node-b is not listed, ds-pod, mirror and done are skipped,
    // and three are left to evict. web-1 is put first and api-0 last, so the expected order is not
    // that of insertion.
    for (const auto& p : {podOn("web-1", "node-a", "shop"), daemon, mirror, podOn("done", "node-a", "shop", "Succeeded"),
                          oddOwner, podOn("elsewhere", "node-b", "shop"), podOn("api-0", "node-a", "default")}) {
        cluster.put(p);
    }
    auto client = cluster.client();
    std::vector<Progress> progress;
    std::function<void(const Progress&)> record = [&](const Progress& p) { progress.push_back(p); };
    runTask(client->drain("node-a", record));

    using Q = std::optional<QString>;
    EXPECT_EQ(progress, (std::vector<Progress>{{3, 0, Q(), 3}, {3, 0, Q("api-0"), 3}, {3, 1, Q(), 3},
                                               {3, 1, Q("odd-owner"), 3}, {3, 2, Q(), 3}, {3, 2, Q("web-1"), 3},
                                               {3, 3, Q(), 3}}));
    const auto& requests = cluster->requests();
    ASSERT_GE(requests.size(), 2u);
    // The cordon comes before the list, so that the scheduler places no further pods on the node
    // once the pods to evict have been read.
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "PATCH /api/v1/nodes/node-a");
    EXPECT_EQ(bodyOf(requests[0]), (sim::Json{{"spec", {{"unschedulable", true}}}}));
    // The equals sign inside the selector is escaped as %3D, being part of the parameter's value.
    EXPECT_EQ(requests[1].target, "/api/v1/pods?fieldSelector=spec.nodeName%3Dnode-a");
    EXPECT_EQ(evictedNames(cluster), (std::vector<std::string>{"/api/v1/namespaces/default/pods/api-0/eviction",
                                                               "/api/v1/namespaces/shop/pods/odd-owner/eviction",
                                                               "/api/v1/namespaces/shop/pods/web-1/eviction"}));
    EXPECT_TRUE(cluster->get("v1", "Pod", "kube-system", "ds-pod")) << "DaemonSet pods stay";
    EXPECT_TRUE(cluster->get("v1", "Pod", "shop", "elsewhere"));
    EXPECT_EQ((*cluster->get("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true);
}

TEST(K8sClientDrain, OnlySkippedPodsGiveOneProgressAndPodsWithoutNamespaceGoToDefault) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    cluster.put(podOn("done", "node-a", "shop", "Failed"));
    auto client = cluster.client();
    auto stream = client->drainStream("node-a");
    // Even with nothing to evict the stream gives its opening progress, with the skipped pod
    // counted, and then ends.
    EXPECT_EQ(runTask(tolvik::test::collectAll(&stream)), (std::vector<Progress>{{0, 0, std::nullopt, 1}}));
    EXPECT_TRUE(evictedNames(cluster).empty());

    cluster->clearRequests();
    // The scripted list names a pod that the server does not hold, and gives it no namespace, so
    // the eviction sent to default meets a real 404. The null callback below is accepted.
    cluster->faults().script({"GET", "/api/v1/pods"},
                             {{.status = 200, .body = R"({"items":[{"metadata":{"name":"orphan"},"status":{"phase":"Running"}}]})"}});
    runTask(client->drain("node-a", nullptr));
    EXPECT_EQ(evictedNames(cluster), std::vector<std::string>{"/api/v1/namespaces/default/pods/orphan/eviction"})
        << "a 404 on the eviction counts as evicted";
}

TEST(K8sClientDrain, AFailedEvictionEndsTheStreamWithItsErrorAndWhatIsDoneStaysDone) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    for (const char* name : {"a-1", "b-2", "c-3"}) cluster.put(podOn(name, "node-a"));
    // Unlike a 429, a 500 is not waited out: the first one ends the drain.
    cluster->faults().script({"POST", "/api/v1/namespaces/default/pods/b-2/eviction"}, {{.status = 500, .body = "boom"}});
    auto stream = cluster.client()->drainStream("node-a");
    std::vector<Progress> seen;
    try {
        while (auto p = runTask(tolvik::test::nextItem(&stream))) seen.push_back(*p);
        ADD_FAILURE() << "the drain fails";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.description(), "apiserver returned 500: boom");
    }
    // The entries are {3, 0}, {3, 0, a-1}, {3, 1} and {3, 1, b-2}; the error comes after them and
    // not in their place.
    EXPECT_EQ(seen.size(), 4u) << "start, a-1 begun and done, b-2 begun";
    EXPECT_FALSE(cluster->get("v1", "Pod", "default", "a-1"));
    EXPECT_TRUE(cluster->get("v1", "Pod", "default", "c-3")) << "the rest is not attempted";
    EXPECT_EQ((*cluster->get("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true);
}

TEST(K8sClientDrain, CancellingDuringAPauseEndsTheDrainAtOnce) {
    SimCluster cluster;
    cluster.put(sim::test::node("node-a"));
    for (const char* name : {"a-1", "b-2"}) cluster.put(podOn(name, "node-a"));
    cluster->faults().script({"POST", "/api/v1/namespaces/default/pods/a-1/eviction"},
                             std::vector<sim::ScriptedReply>(8, sim::ScriptedReply{.status = 429}));
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    const std::weak_ptr<K8sClient> drainer = client;
    // Destroying the stream is what cancels the drain, and the optional lets reset do that at a
    // chosen moment. Nobody reads from the stream, yet the drain runs on to its seventh pause.
    std::optional<Stream<Progress>> stream = client->drainStream("node-a");
    client.reset(); // the drain alone holds its client now
    stepThroughSleeps(*clock, 6);
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 7; }));
    EXPECT_EQ(clock->sleeps().back(), 60s);
    stream.reset();
    EXPECT_EQ(clock->pendingSleeps(), 0u);
    // The drain has ended once it let go of its client; what it sent has reached the server.
    ASSERT_TRUE(waitUntil([&] { return drainer.expired(); }));
    ASSERT_TRUE(tolvik::test::settle());
    // One attempt came before each of the seven pauses. An eighth would mean that the cancelled
    // pause was taken for one that had run out.
    EXPECT_EQ(evictedNames(cluster).size(), 7u) << "no eviction after the cancel";
    EXPECT_TRUE(cluster->get("v1", "Pod", "default", "b-2"));
}
