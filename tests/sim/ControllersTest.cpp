// Controllers of the local API server: Deployments, ReplicaSets, rollout and undo,
// scheduling and cordon, DaemonSets, StatefulSets, Jobs, image pull failures and events.
#include "tests/sim/SimClient.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/Controllers.h"
#include "sim/Resources.h"
#include "sim/Seed.h"
#include "sim/Store.h"

#include <gtest/gtest.h>

#include <set>

using namespace tolvik::sim;
using namespace tolvik::sim::test;
using tolvik::test::waitUntil;

namespace {

// Collection path that new Deployments are posted to; patches append "/web" for the object itself
// or "/web/scale" for its scale subresource.
const std::string kDefaultDeployments = "/apis/apps/v1/namespaces/default/deployments";

// Each test gets its own server with three nodes, so nothing carries over between tests. Requests
// whose reply matters go through the client; nodes, and state a user would not send, are written
// straight into the server. Controllers work on their own after a write, which is why a check of
// their results is preceded by waitUntil.
class ControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        // The Job test needs two runs one after the other within its time limit, so a run is kept
        // short.
        options.jobRunTime = std::chrono::milliseconds(100);
        server = std::make_unique<ApiServer>(options);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // against a server that did not start.
        ASSERT_TRUE(server->start());
        // Tests rely on exactly these three nodes: "0/3 nodes" in the scheduling message, three
        // daemon pods, and node-c as the one left when the other two are ruled out.
        for (const char* n : {"node-a", "node-b", "node-c"}) server->put(node(n));
        client = std::make_unique<SimClient>(*server);
    }

    // Reads a fresh snapshot of the default namespace on each call. Pods with a deletionTimestamp
    // are left out, so a pod that is still terminating does not count beside its replacement.
    std::vector<Json> pods(const std::string& labelApp) {
        std::vector<Json> out;
        for (const auto& p : server->list("v1", "Pod", "default"))
            if (str(p, {"metadata", "labels", "app"}) == labelApp && !p["metadata"].contains("deletionTimestamp"))
                out.push_back(p);
        return out;
    }

    // Returns the ReplicaSets of all Deployments in the namespace, including those scaled to 0,
    // which is what lets the rollout tests inspect old revisions.
    std::vector<Json> replicaSets() { return server->list("apps/v1", "ReplicaSet", "default"); }

    // Wants exactly this many pods: one too many fails just like one too few, so a wait on it also
    // covers scaling down. Count and phases come from one snapshot and cannot disagree.
    bool allRunning(const std::string& app, std::size_t count) {
        auto list = pods(app);
        if (list.size() != count) return false;
        for (const auto& p : list)
            if (str(p, {"status", "phase"}) != "Running") return false;
        return true;
    }

    // Declared before the client, which is built from it: members are destroyed in reverse order,
    // so the client goes first.
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<SimClient> client;
};

// Follows the chain from Deployment to ReplicaSet to pods by owner references and by the template
// hash, which has to be the same in the set's name, labels and selector and in the labels of its
// pods.
TEST_F(ControllersTest, DeploymentOwnsAReplicaSetThatRunsItsPods) {
    ASSERT_EQ(client->post(kDefaultDeployments, deployment("web", 3)).status, 201);
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 3); }));
    auto sets = replicaSets();
    // The template has not changed since creation, so a second ReplicaSet would mean one
    // Deployment state was hashed in two ways.
    ASSERT_EQ(sets.size(), 1u);
    // Refers into sets, which therefore has to stay unchanged while rs is in use.
    const Json& rs = sets[0];
    // The hash is read from the label and not written out here, so the test depends on its
    // consistent use and not on its value.
    std::string hash = rs["metadata"]["labels"]["pod-template-hash"];
    EXPECT_EQ(rs["metadata"]["name"], "web-" + hash);
    EXPECT_EQ(rs["metadata"]["annotations"]["deployment.kubernetes.io/revision"], "1");
    EXPECT_EQ(rs["spec"]["selector"]["matchLabels"]["pod-template-hash"], hash);
    Json deploy = *server->get("apps/v1", "Deployment", "default", "web");
    // Ownership is compared by uid, since a name could be taken again by a later object.
    EXPECT_EQ(rs["metadata"]["ownerReferences"][0]["uid"], deploy["metadata"]["uid"]);
    EXPECT_EQ(rs["metadata"]["ownerReferences"][0]["controller"], true);
    for (const auto& p : pods("web")) {
        EXPECT_EQ(p["metadata"]["labels"]["pod-template-hash"], hash);
        EXPECT_EQ(p["metadata"]["ownerReferences"][0]["kind"], "ReplicaSet");
        EXPECT_FALSE(str(p, {"spec", "nodeName"}).empty());
        EXPECT_FALSE(str(p, {"status", "podIP"}).empty());
        EXPECT_EQ(p["status"]["containerStatuses"][0]["ready"], true);
    }
    // Pods can be Running before the controller has written its counts, hence a second wait.
    // observedGeneration equal to generation shows that the counts belong to the current spec and
    // not to an earlier one.
    ASSERT_TRUE(waitUntil([&] {
        Json d = *server->get("apps/v1", "Deployment", "default", "web");
        return integer(d, {"status", "readyReplicas"}) == 3 && integer(d, {"status", "updatedReplicas"}) == 3 &&
               integer(d, {"status", "observedGeneration"}) == integer(d, {"metadata", "generation"});
    }));
    Json d = *server->get("apps/v1", "Deployment", "default", "web");
    EXPECT_EQ(d["metadata"]["annotations"]["deployment.kubernetes.io/revision"], "1");
}

// Starts with two pods, deletes one by hand, then scales to 4 and down to 1, waiting for the exact
// pod count after each change.
TEST_F(ControllersTest, DeletedPodGetsAReplacementAndScalingChangesTheCount) {
    client->post(kDefaultDeployments, deployment("web", 2));
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 2); }));
    std::string victim = pods("web")[0]["metadata"]["name"];
    ASSERT_EQ(client->del("/api/v1/namespaces/default/pods/" + victim).status, 200);
    // Right after the delete the old pair may still be listed, so a count of 2 proves nothing
    // alone; neither name may be the victim's. The size check comes first because it guards the
    // two index accesses.
    ASSERT_TRUE(waitUntil([&] {
        auto list = pods("web");
        return list.size() == 2 && list[0]["metadata"]["name"] != victim && list[1]["metadata"]["name"] != victim &&
               allRunning("web", 2);
    }));
    // The body is {"spec":{"replicas":4}}. A merge patch leaves what it does not name as it was,
    // and the scale subresource carries the count without the pod template.
    auto scaled = client->patch(kDefaultDeployments + "/web/scale", "application/merge-patch+json", {{"spec", {{"replicas", 4}}}});
    ASSERT_EQ(scaled.status, 200);
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 4); }));
    client->patch(kDefaultDeployments + "/web/scale", "application/merge-patch+json", {{"spec", {{"replicas", 1}}}});
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 1); }));
}

// Takes one Deployment through revision 1 (nginx:1.25), revision 2 (nginx:1.27) and back. Undoing
// must reuse the first ReplicaSet under number 3 and not create a third set.
TEST_F(ControllersTest, RolloutAndUndoMoveBetweenReplicaSets) {
    client->post(kDefaultDeployments, deployment("web", 2, "nginx:1.25"));
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 2); }));
    // Taken while there is just one ReplicaSet; after the image change index 0 could be either of
    // the two.
    std::string firstRs = replicaSets()[0]["metadata"]["name"];
    // kubectl set image
    Json smp = {{"spec", {{"template", {{"spec", {{"$setElementOrder/containers", Json::array({{{"name", "web"}}})},
                                                  {"containers", Json::array({{{"name", "web"}, {"image", "nginx:1.27"}}})}}}}}}}};
    // A strategic merge patch matches containers by name, so the entry for "web" changes its image
    // and keeps its other fields. The $setElementOrder entry tells the server the order of the
    // merged list.
    ASSERT_EQ(client->patch(kDefaultDeployments + "/web", "application/strategic-merge-patch+json", smp).status, 200);
    // Indexes the sets by their present revision. A reused set changes its key: after the undo the
    // keys are 2 and 3, and 1 is gone. Two sets with the same number would collapse into one entry
    // and show up as a smaller map.
    auto rsByRevision = [&] {
        std::map<std::string, Json> out;
        for (const auto& rs : replicaSets()) out[rs["metadata"]["annotations"]["deployment.kubernetes.io/revision"]] = rs;
        return out;
    };
    // The size and count checks come before sets["1"] and sets["2"], since operator[] on a map
    // adds an empty entry for an absent key. The rollout counts as done when the old set wants 0
    // pods and the new one has 2 ready.
    ASSERT_TRUE(waitUntil([&] {
        auto sets = rsByRevision();
        return sets.size() == 2 && sets.count("2") && integer(sets["1"], {"spec", "replicas"}) == 0 &&
               integer(sets["2"], {"status", "readyReplicas"}) == 2;
    }));
    for (const auto& p : pods("web")) EXPECT_EQ(p["spec"]["containers"][0]["image"], "nginx:1.27");
    EXPECT_EQ(rsByRevision()["1"]["metadata"]["name"], firstRs);

    // kubectl rollout undo: the template of revision 1 without its hash label, and the annotations.
    Json old = rsByRevision()["1"]["spec"]["template"];
    // The label belongs to the ReplicaSet's copy of the template; left in, it would become part of
    // the Deployment's own template.
    old["metadata"]["labels"].erase("pod-template-hash");
    // The patch replaces the annotations as a whole, so the current ones are read first and sent
    // back; otherwise they would be lost.
    Json current = *server->get("apps/v1", "Deployment", "default", "web");
    // A JSON Patch "replace" swaps the whole value at its path. Nothing of the revision 2 template
    // survives, which a merge could not promise.
    Json undo = Json::array({{{"op", "replace"}, {"path", "/spec/template"}, {"value", old}},
                             {{"op", "replace"}, {"path", "/metadata/annotations"}, {"value", current["metadata"]["annotations"]}}});
    auto reply = client->patch(kDefaultDeployments + "/web", "application/json-patch+json", undo);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The restored template hashes to the first set, which then takes the next number, 2 + 1 = 3,
    // while the set of revision 2 is scaled to 0.
    ASSERT_TRUE(waitUntil([&] {
        auto sets = rsByRevision();
        return sets.count("3") && sets["3"]["metadata"]["name"] == firstRs &&
               integer(sets["3"], {"status", "readyReplicas"}) == 2 && integer(sets["2"], {"spec", "replicas"}) == 0;
    }));
    // The reused set records the number it had before, here 1, in its history annotation.
    EXPECT_EQ(rsByRevision()["3"]["metadata"]["annotations"]["deployment.kubernetes.io/revision-history"], "1");
    Json d = *server->get("apps/v1", "Deployment", "default", "web");
    EXPECT_EQ(d["metadata"]["annotations"]["deployment.kubernetes.io/revision"], "3");
    for (const auto& p : pods("web")) EXPECT_EQ(p["spec"]["containers"][0]["image"], "nginx:1.25");
}

// Undo finds the old ReplicaSet by its hash, so differences that carry no meaning in the template
// must not alter the hash, and real ones must.
TEST(PodTemplateHashTest, EqualTemplatesHashAlike) {
    Json base = podTemplate("web", "nginx:1.25");
    // Gives the number cases a value to vary: 30 against 30.0 has to hash alike, 30 against 31
    // must not.
    base["spec"]["terminationGracePeriodSeconds"] = 30;
    // A named edit to the base template, and whether the hash has to stay the same after it.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool same;
    };
    std::vector<Case> cases = {
        // What kubectl rollout undo sends back: the template of a ReplicaSet as Go prints it.
        {"creationTimestamp null", [](Json& t) { t["metadata"]["creationTimestamp"] = nullptr; }, true},
        {"the hash label", [](Json& t) { t["metadata"]["labels"]["pod-template-hash"] = "5d8f7c9b6"; }, true},
        {"a null member", [](Json& t) { t["spec"]["containers"][0]["command"] = nullptr; }, true},
        {"a whole number as a float", [](Json& t) { t["spec"]["terminationGracePeriodSeconds"] = 30.0; }, true},
        {"another image", [](Json& t) { t["spec"]["containers"][0]["image"] = "nginx:1.27"; }, false},
        {"another label", [](Json& t) { t["metadata"]["labels"]["tier"] = "front"; }, false},
        {"another number", [](Json& t) { t["spec"]["terminationGracePeriodSeconds"] = 31; }, false},
    };
    for (const auto& c : cases) {
        // Edits a copy, so that each case differs from the base by its own change and not by those
        // of earlier cases too.
        Json changed = base;
        c.change(changed);
        // Comparing the equality with the flag checks both directions: cases that must match and
        // cases that must differ.
        EXPECT_EQ(podTemplateHash(changed) == podTemplateHash(base), c.same) << c.name;
    }
}

// Watches the limits during the rollout and not just at its end: a store subscription recounts the
// pods after each change, while the loop below starts the waiting pods round by round.
TEST_F(ControllersTest, RollingUpdateKeepsWithinSurgeAndUnavailability) {
    struct Case {
        int replicas;
        Json maxSurge;  // null: the default 25 %
        Json maxUnavailable;
        std::int64_t surge;  // in pods: surge rounds up, unavailability down
        std::int64_t unavailable;
    };
    // Percentages are taken of the replica count: 25 % of 4 is 1 and 1; 30 % of 10 is 3; 10 % of 5
    // is 0.5, which gives a surge of 1 and an unavailability of 0; 25 % of 1 likewise gives 1 and
    // 0. The case with 3 replicas uses plain pod numbers.
    for (const Case& c : {Case{4, nullptr, nullptr, 1, 1}, Case{10, "0", "30%", 0, 3}, Case{3, 2, 0, 2, 0},
                          Case{1, nullptr, nullptr, 1, 0}, Case{5, "10%", "10%", 1, 0}}) {
        // Deployments of earlier cases stay on the server, so names must differ; count and surge
        // suffice here: roll-4-1, roll-10-0, roll-3-2, roll-1-1, roll-5-1.
        std::string name = "roll-" + std::to_string(c.replicas) + "-" + std::to_string(c.surge);
        SCOPED_TRACE(name);
        Json d = deployment(name, c.replicas, "app:1");
        // A null limit is not sent at all, so that the server's own default applies.
        if (!c.maxSurge.is_null()) d["spec"]["strategy"]["rollingUpdate"]["maxSurge"] = c.maxSurge;
        if (!c.maxUnavailable.is_null()) d["spec"]["strategy"]["rollingUpdate"]["maxUnavailable"] = c.maxUnavailable;
        ASSERT_EQ(client->post(kDefaultDeployments, d).status, 201);
        // The first pods have to run before the start delay is set below, or they would wait for
        // an hour as well.
        ASSERT_TRUE(waitUntil([&] { return allRunning(name, static_cast<std::size_t>(c.replicas)); }));
        server->controllers()->settle();
        // New pods wait for the test to start them: each step of the rollout is taken on its own.
        server->controllers()->setPodStartDelay(std::chrono::hours(1));
        // Both extremes start at the value that cannot hide a breach: no pods seen yet, and all
        // replicas ready.
        std::int64_t mostPods = 0, fewestReady = c.replicas;
        std::vector<std::int64_t> newSizes;
        // The callback captures the counters above by reference and reads the store while it is
        // being notified. It must therefore be unsubscribed before this pass of the loop ends.
        int subscription = server->store().subscribe([&](const ChangeEvent&) {
            std::int64_t count = 0, ready = 0, newSize = 0;
            for (const auto& p : pods(name)) {
                ++count;
                if (str(p, {"status", "phase"}) == "Running") ++ready;
            }
            // The new set is recognised by its image, as its hashed name is not known here. Until
            // it exists newSize stays 0.
            for (const auto& rs : replicaSets())
                if (str(rs, {"metadata", "labels", "app"}) == name &&
                    rs["spec"]["template"]["spec"]["containers"][0]["image"] == "app:2")
                    newSize = integer(rs, {"spec", "replicas"});
            mostPods = std::max(mostPods, count);
            fewestReady = std::min(fewestReady, ready);
            // Repeated sizes are skipped, so the list holds the steps themselves: a jump from none
            // to all of 4 would be just 0, 4.
            if (newSizes.empty() || newSizes.back() != newSize) newSizes.push_back(newSize);
        });
        Json image = {{"spec", {{"template", {{"spec", {{"containers", Json::array({{{"name", "web"}, {"image", "app:2"}}})}}}}}}}};
        ASSERT_EQ(client->patch(kDefaultDeployments + "/" + name, "application/strategic-merge-patch+json", image).status, 200);
        // An upper bound and not the expected number of steps: 20 rounds for 4 replicas, 44 for
        // 10. Settling first lets the controllers react to the pods started in the round before.
        for (int step = 0; step < 4 * c.replicas + 4; ++step) {
            server->controllers()->settle();
            server->controllers()->startWaitingPods();
        }
        server->controllers()->settle();
        server->store().unsubscribe(subscription);
        // Back to no delay, since the next case needs its first pods to start without help.
        server->controllers()->setPodStartDelay(std::chrono::milliseconds(0));
        EXPECT_TRUE(allRunning(name, static_cast<std::size_t>(c.replicas)));
        for (const auto& p : pods(name)) EXPECT_EQ(p["spec"]["containers"][0]["image"], "app:2");
        // With 4 replicas and limits of 1 and 1 this allows at most 5 pods and asks for at least 3
        // running ones at any change; with 5 replicas at 10 % the bounds are 6 and 5.
        EXPECT_LE(mostPods, c.replicas + c.surge);
        EXPECT_GE(fewestReady, c.replicas - c.unavailable);
        // It moved in steps (not from none to all at once), and finished.
        ASSERT_FALSE(newSizes.empty());
        EXPECT_EQ(newSizes.back(), c.replicas);
        // The first step can bring at most surge + unavailable new pods. Where that covers all
        // replicas, as with 1 replica and a surge of 1, a single step is right and the check is
        // left out.
        if (c.replicas > c.surge + c.unavailable) {
            EXPECT_GT(newSizes.size(), 2u) << ::testing::PrintToString(newSizes);
        }
    }
}

// With neither an extra pod nor a pod less allowed, a rollout could not take its first step, so
// the server answers 422. The percentage "0%" counts as zero and is quoted in the message as it
// was sent.
TEST_F(ControllersTest, BothRolloutLimitsZeroIsRefused) {
    Json d = deployment("stuck", 2);
    d["spec"]["strategy"] = {{"type", "RollingUpdate"}, {"rollingUpdate", {{"maxSurge", 0}, {"maxUnavailable", "0%"}}}};
    auto reply = client->post(kDefaultDeployments, d);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.json()["message"],
              "The Deployment \"stuck\" is invalid: spec.strategy.rollingUpdate.maxUnavailable: Invalid value: \"0%\": "
              "may not be 0 when `maxSurge` is 0");
}

// Goes through the life of a Service's addresses: creation, scaling to 3 and down to 1, a pod
// turning not ready, and publishing not-ready addresses. Endpoints are compared with the pod IPs,
// and the EndpointSlice is checked once one pod is left.
TEST_F(ControllersTest, ServiceEndpointsFollowTheirPods) {
    Json d = deployment("web", 2);
    // Gives the container port a name, which the Service below refers to in place of a number.
    d["spec"]["template"]["spec"]["containers"][0]["ports"] = Json::array({{{"name", "web-port"}, {"containerPort", 8080}}});
    ASSERT_EQ(client->post(kDefaultDeployments, d).status, 201);
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 2); }));
    Json svc = {{"apiVersion", "v1"}, {"kind", "Service"}, {"metadata", {{"name", "web"}, {"namespace", "default"}}},
                {"spec", {{"selector", {{"app", "web"}}},
                          {"ports", Json::array({{{"name", "http"}, {"port", 80}, {"targetPort", "web-port"}},
                                                 {{"name", "metrics"}, {"port", 9090}}})}}}};
    ASSERT_EQ(client->post("/api/v1/namespaces/default/services", svc).status, 201);
    // Collects the IPs of the first subset under "addresses" or "notReadyAddresses". No object, no
    // subsets or no such field gives an empty set, so it can be polled before the controller has
    // written anything.
    auto addresses = [&](const char* field) {
        std::set<std::string> out;
        auto e = server->get("v1", "Endpoints", "default", "web");
        if (e && e->contains("subsets"))
            for (const auto& a : (*e)["subsets"][0].value(field, Json::array())) out.insert(str(a, {"ip"}));
        return out;
    };
    // Returns the pod IPs only if there are exactly that many different ones. Two pods sharing an
    // IP thus give an empty set, and the comparison fails.
    auto ipsOf = [&](std::size_t count) {
        std::set<std::string> out;
        for (const auto& p : pods("web")) out.insert(str(p, {"status", "podIP"}));
        return out.size() == count ? out : std::set<std::string>();
    };
    ASSERT_TRUE(waitUntil([&] { return addresses("addresses").size() == 2; }));
    EXPECT_EQ(addresses("addresses"), ipsOf(2));
    // A named target port resolves through the pods' container ports; a missing one is the port.
    Json e = *server->get("v1", "Endpoints", "default", "web");
    EXPECT_EQ(e["subsets"][0]["ports"], Json::parse(R"([{"name":"http","port":8080,"protocol":"TCP"},
                                                        {"name":"metrics","port":9090,"protocol":"TCP"}])"));
    EXPECT_EQ(e["subsets"][0]["addresses"][0]["targetRef"]["kind"], "Pod");

    // Scaling up and down is followed.
    ASSERT_EQ(client->patch(kDefaultDeployments + "/web", "application/merge-patch+json", {{"spec", {{"replicas", 3}}}}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return addresses("addresses").size() == 3; }));
    EXPECT_EQ(addresses("addresses"), ipsOf(3));
    ASSERT_EQ(client->patch(kDefaultDeployments + "/web", "application/merge-patch+json", {{"spec", {{"replicas", 1}}}}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return addresses("addresses").size() == 1; }));
    EXPECT_EQ(addresses("addresses"), ipsOf(1));
    // Picks the slices by their service-name label, since other Services in the namespace can have
    // slices too.
    auto slices = server->list("discovery.k8s.io/v1", "EndpointSlice", "default");
    std::vector<Json> mine;
    for (const auto& s : slices)
        if (str(s, {"metadata", "labels", "kubernetes.io/service-name"}) == "web") mine.push_back(s);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["endpoints"].size(), 1u);
    EXPECT_EQ(mine[0]["metadata"]["ownerReferences"][0]["kind"], "Service");
    EXPECT_EQ(mine[0]["metadata"]["labels"]["endpointslice.kubernetes.io/managed-by"], "endpointslice-controller.k8s.io");

    // A pod that is not ready is listed apart, unless the Service publishes not-ready addresses.
    ASSERT_EQ(client->patch(kDefaultDeployments + "/web", "application/merge-patch+json", {{"spec", {{"replicas", 2}}}}).status, 200);
    // Both pods must be listed as ready first, or one address in the not-ready list later on would
    // prove little.
    ASSERT_TRUE(waitUntil([&] { return addresses("addresses").size() == 2; }));
    Json unready = pods("web")[0];
    // Changes the Ready condition directly in the store. The phase stays Running, so it is the
    // condition, not the phase, that moves the address.
    server->modify("v1", "Pod", "default", unready["metadata"]["name"], [](Json& pod) {
        for (auto& c : pod["status"]["conditions"])
            if (c["type"] == "Ready") c["status"] = "False";
    });
    ASSERT_TRUE(waitUntil([&] { return addresses("notReadyAddresses").size() == 1; }));
    EXPECT_EQ(addresses("notReadyAddresses"), std::set<std::string>{str(unready, {"status", "podIP"})});
    EXPECT_EQ(addresses("addresses").size(), 1u);
    ASSERT_EQ(client->patch("/api/v1/namespaces/default/services/web", "application/merge-patch+json",
                            {{"spec", {{"publishNotReadyAddresses", true}}}}).status, 200);
    // The pod is still not ready; the Service's setting alone brings its address back among the
    // ready ones and empties the other list.
    ASSERT_TRUE(waitUntil([&] { return addresses("addresses").size() == 2; }));
    EXPECT_TRUE(addresses("notReadyAddresses").empty());
}

// With node-a cordoned and node-b not ready, four pods must all land on node-c. Once that is
// cordoned too, a further pod has nowhere to go until node-a opens again.
TEST_F(ControllersTest, CordonedAndNotReadyNodesGetNoNewPods) {
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"]["unschedulable"] = true; });
    // Stores node-b again, this time as not ready, before the Deployment exists, so no pod can
    // have been placed there earlier.
    server->put(node("node-b", false));
    client->post(kDefaultDeployments, deployment("web", 4));
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 4); }));
    for (const auto& p : pods("web")) EXPECT_EQ(p["spec"]["nodeName"], "node-c");
    server->modify("v1", "Node", "", "node-c", [](Json& n) { n["spec"]["unschedulable"] = true; });
    client->post("/api/v1/namespaces/default/pods", pod("stuck"));
    // The condition is written after the pod is created, so its presence is checked before it is
    // indexed.
    ASSERT_TRUE(waitUntil([&] {
        auto p = server->get("v1", "Pod", "default", "stuck");
        return p && (*p)["status"].contains("conditions") &&
               (*p)["status"]["conditions"][0]["reason"] == "Unschedulable";
    }));
    Json stuck = *server->get("v1", "Pod", "default", "stuck");
    EXPECT_EQ(stuck["status"]["phase"], "Pending");
    // The reasons add up to the three nodes: node-b is not ready, node-a and node-c are cordoned.
    EXPECT_EQ(stuck["status"]["conditions"][0]["message"],
              "0/3 nodes are available: 1 node(s) had untolerated taint {node.kubernetes.io/not-ready: }, 2 node(s) "
              "were unschedulable. preemption: 0/3 nodes are available: 3 Preemption is not helpful for scheduling.");
    // Uncordoning lets it run.
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"].erase("unschedulable"); });
    ASSERT_TRUE(waitUntil([&] { return str(*server->get("v1", "Pod", "default", "stuck"), {"status", "phase"}) == "Running"; }));
    EXPECT_EQ((*server->get("v1", "Pod", "default", "stuck"))["spec"]["nodeName"], "node-a");
}

// A cordoned node still gets its daemon pod, and a node that joins later gets one without any
// change to the DaemonSet.
TEST_F(ControllersTest, DaemonSetRunsOnePodPerMatchingNode) {
    server->modify("v1", "Node", "", "node-b", [](Json& n) { n["spec"]["unschedulable"] = true; });
    Json ds = {{"apiVersion", "apps/v1"}, {"kind", "DaemonSet"}, {"metadata", {{"name", "agent"}, {"namespace", "default"}}},
               {"spec", {{"selector", {{"matchLabels", {{"app", "agent"}}}}}, {"template", podTemplate("agent", "fluent-bit:3.0")}}}};
    ASSERT_EQ(client->post("/apis/apps/v1/namespaces/default/daemonsets", ds).status, 201);
    ASSERT_TRUE(waitUntil([&] { return allRunning("agent", 3); }));
    // Three pods on three different node names mean exactly one pod per node.
    std::set<std::string> nodes;
    for (const auto& p : pods("agent")) nodes.insert(p["spec"]["nodeName"]);
    EXPECT_EQ(nodes, (std::set<std::string>{"node-a", "node-b", "node-c"}));  // cordoned nodes keep daemons
    server->put(node("node-d"));
    ASSERT_TRUE(waitUntil([&] { return allRunning("agent", 4); }));
    // The status is written apart from the pods, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] {
        Json d = *server->get("apps/v1", "DaemonSet", "default", "agent");
        return integer(d, {"status", "desiredNumberScheduled"}) == 4 && integer(d, {"status", "numberReady"}) == 4;
    }));
    for (const auto& p : pods("agent")) EXPECT_EQ(p["metadata"]["ownerReferences"][0]["kind"], "DaemonSet");
}

// Checks that pods have fixed names with ordinals, that each claim comes from the template, and
// that a deleted pod comes back under its old name.
TEST_F(ControllersTest, StatefulSetPodsAreOrderedAndKeepTheirClaims) {
    // The claim template below names no storage class, so a default one must exist before the
    // claims do for them to be bound.
    server->put({{"apiVersion", "storage.k8s.io/v1"}, {"kind", "StorageClass"},
                 {"metadata", {{"name", "standard"}, {"annotations", {{"storageclass.kubernetes.io/is-default-class", "true"}}}}},
                 {"provisioner", "rancher.io/local-path"}});
    Json sts = {{"apiVersion", "apps/v1"}, {"kind", "StatefulSet"}, {"metadata", {{"name", "db"}, {"namespace", "default"}}},
                {"spec", {{"replicas", 3}, {"serviceName", "db"}, {"selector", {{"matchLabels", {{"app", "db"}}}}},
                          {"template", podTemplate("db", "postgres:16")},
                          {"volumeClaimTemplates", Json::array({{{"metadata", {{"name", "data"}}},
                                                                 {"spec", {{"accessModes", Json::array({"ReadWriteOnce"})},
                                                                           {"resources", {{"requests", {{"storage", "1Gi"}}}}}}}}})}}}};
    ASSERT_EQ(client->post("/apis/apps/v1/namespaces/default/statefulsets", sts).status, 201);
    ASSERT_TRUE(waitUntil([&] { return allRunning("db", 3); }));
    std::set<std::string> names;
    for (const auto& p : pods("db")) names.insert(p["metadata"]["name"]);
    EXPECT_EQ(names, (std::set<std::string>{"db-0", "db-1", "db-2"}));
    // A claim is named after its template and its pod: "data" and "db-2" give data-db-2.
    ASSERT_TRUE(waitUntil([&] { return str(*server->get("v1", "PersistentVolumeClaim", "default", "data-db-2"), {"status", "phase"}) == "Bound"; }));
    Json claim = *server->get("v1", "PersistentVolumeClaim", "default", "data-db-0");
    // A PersistentVolume belongs to no namespace, hence the empty one in the lookup; its name
    // comes from the bound claim.
    EXPECT_TRUE(server->get("v1", "PersistentVolume", "", claim["spec"]["volumeName"]).has_value());
    // Unlike a ReplicaSet's replacement, the new pod must take the same ordinal, and with it the
    // claim data-db-1.
    client->del("/api/v1/namespaces/default/pods/db-1");
    ASSERT_TRUE(waitUntil([&] { return allRunning("db", 3); }));
    EXPECT_TRUE(server->get("v1", "Pod", "default", "db-1").has_value());
}

// Two completions at a parallelism of 1 make the pods run one after the other. The template has no
// labels, so the job-name label must come from the server, already in the reply to the create
// request.
TEST_F(ControllersTest, JobsRunToCompletion) {
    Json job = {{"apiVersion", "batch/v1"}, {"kind", "Job"}, {"metadata", {{"name", "migrate"}, {"namespace", "default"}}},
                {"spec", {{"completions", 2}, {"parallelism", 1},
                          {"template", {{"spec", {{"restartPolicy", "Never"},
                                                  {"containers", Json::array({{{"name", "m"}, {"image", "busybox"}}})}}}}}}}};
    auto created = client->post("/apis/batch/v1/namespaces/default/jobs", job);
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json()["spec"]["template"]["metadata"]["labels"]["job-name"], "migrate");
    ASSERT_TRUE(waitUntil([&] {
        Json j = *server->get("batch/v1", "Job", "default", "migrate");
        return integer(j, {"status", "succeeded"}) == 2 && j["status"].contains("completionTime");
    }, std::chrono::seconds(10)));
    Json j = *server->get("batch/v1", "Job", "default", "migrate");
    // Complete is the second condition a successful Job gets, so the index checks the order as
    // well.
    EXPECT_EQ(j["status"]["conditions"][1]["type"], "Complete");
    // Finished pods stay in the store and can be counted. pods() does not help here, as it selects
    // by the app label.
    int succeeded = 0;
    for (const auto& p : server->list("v1", "Pod", "default"))
        if (str(p, {"metadata", "labels", "job-name"}) == "migrate" && str(p, {"status", "phase"}) == "Succeeded") ++succeeded;
    EXPECT_EQ(succeeded, 2);
}

// The pod is created but its image cannot be pulled, so it stays Pending and shows the reason in
// the container's waiting state.
TEST_F(ControllersTest, UnpullableImagesBackOff) {
    client->post("/api/v1/namespaces/default/pods", pod("broken", "default", "registry.example.com/app:doesnotexist"));
    ASSERT_TRUE(waitUntil([&] {
        auto p = server->get("v1", "Pod", "default", "broken");
        return p && (*p)["status"].contains("containerStatuses");
    }));
    Json p = *server->get("v1", "Pod", "default", "broken");
    EXPECT_EQ(p["status"]["phase"], "Pending");
    EXPECT_EQ(p["status"]["containerStatuses"][0]["state"]["waiting"]["reason"], "ImagePullBackOff");
}

// Creates one Deployment with one pod and expects events from each controller on the way, down to
// the kubelet's.
TEST_F(ControllersTest, EventsAreRecordedForControllerActions) {
    client->post(kDefaultDeployments, deployment("web", 1));
    ASSERT_TRUE(waitUntil([&] { return allRunning("web", 1); }));
    std::map<std::string, std::set<std::string>> reasons;  // involved kind -> reasons
    for (const auto& e : server->list("v1", "Event", "default")) reasons[e["involvedObject"]["kind"]].insert(e["reason"]);
    EXPECT_TRUE(reasons["Deployment"].count("ScalingReplicaSet"));
    EXPECT_TRUE(reasons["ReplicaSet"].count("SuccessfulCreate"));
    for (const char* r : {"Scheduled", "Pulled", "Created", "Started"}) EXPECT_TRUE(reasons["Pod"].count(r)) << r;
    // With a single pod of one container there is one Started event to find, so its message can be
    // compared in full.
    Json started;
    for (const auto& e : server->list("v1", "Event", "default"))
        if (e["reason"] == "Started") started = e;
    EXPECT_EQ(started["source"]["component"], "kubelet");
    EXPECT_EQ(started["type"], "Normal");
    EXPECT_EQ(started["message"], "Started container web");
}

// The ConfigMap is read without a wait of its own, so it has to be stored no later than the
// ServiceAccount. Its certificate must be the server's own, as pods use it to verify the API
// server.
TEST_F(ControllersTest, NamespacesGetTheirDefaultServiceAccount) {
    client->post("/api/v1/namespaces", {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "team"}}}});
    ASSERT_TRUE(waitUntil([&] { return server->get("v1", "ServiceAccount", "team", "default").has_value(); }));
    auto ca = server->get("v1", "ConfigMap", "team", "kube-root-ca.crt");
    ASSERT_TRUE(ca.has_value());
    EXPECT_EQ((*ca)["data"]["ca.crt"], server->caPem());
}

} // namespace

namespace {

// Pods of load-000 in the store, by name (Terminating ones included).
std::set<std::string> workloadPods(ApiServer& server) {
    // The closing dash of the prefix keeps the match to this one workload. As terminating pods
    // count here, unlike in pods(), a size of 100 means the others are really gone from the store.
    std::set<std::string> names;
    const ResourceType* pods = server.registry().find("", "v1", "pods");
    for (const auto& pod : server.store().list(*pods, "load"))
        if (pod->name().rfind("load-000-", 0) == 0) names.insert(pod->name());
    return names;
}

// Counts the deletions received so far by going through the whole stream again on each call, so
// the result is a running total. The names are collected only when a set is passed.
std::size_t deletions(const StreamReply& watch, std::set<std::string>* names = nullptr) {
    std::size_t count = 0;
    for (const auto& event : watch.events()) {
        if (str(event, {"type"}) != "DELETED") continue;
        ++count;
        if (names) names->insert(str(event, {"object", "metadata", "name"}));
    }
    return count;
}

} // namespace

// A workload scaled by hundreds of pods beside thousands of others goes in bursts: every
// deletion reaches a watch, and a list sent once the first ones arrived is answered while
// the rest are still to come.
TEST(ControllersScaleTest, AScaleDownGoesInBurstsThatReachTheWatchWhileListsAreAnswered) {
    ServerOptions options;
    // Taking away 500 pods at 50 a burst needs at least ten bursts, which leaves room for a list
    // request in between.
    options.burstReplicas = 50;
    ApiServer server(options);
    ASSERT_TRUE(server.start());
    for (const char* n : {"node-a", "node-b"}) server.put(node(n));
    seedLoad(server, 3000);  // namespace "load": load-000 .. load-029, 100 pods each
    SimClient client(server);
    SimClient lister(server);
    const std::string scale = "/apis/apps/v1/namespaces/load/deployments/load-000/scale";
    const std::string mergePatch = "application/merge-patch+json";

    // Grows the workload from 100 to 600 pods first, so that the later scale-down has 500 to
    // delete.
    ASSERT_EQ(client.patch(scale, mergePatch, {{"spec", {{"replicas", 600}}}}).status, 200);
    ASSERT_TRUE(waitUntil([&] { return workloadPods(server).size() == 600; }, std::chrono::seconds(60)));
    const std::set<std::string> before = workloadPods(server);

    const std::string selected = "/api/v1/namespaces/load/pods?labelSelector=app%3Dload-000";
    const Reply listed = lister.get(selected);
    ASSERT_EQ(listed.status, 200);
    // Watching from the version of this list leaves no gap: a deletion after the list reaches the
    // watch, and the pods already listed are not sent again.
    const std::string version = str(listed.json(), {"metadata", "resourceVersion"});
    auto watch = client.stream("GET", selected + "&watch=1&resourceVersion=" + version);
    // The watch must be accepted before the scale-down begins, as its first deletion is the signal
    // for the list below.
    ASSERT_TRUE(watch->waitFor([&] { return watch->status == 200; }));

    ASSERT_EQ(client.patch(scale, mergePatch, {{"spec", {{"replicas", 100}}}}).status, 200);
    ASSERT_TRUE(watch->waitFor([&] { return deletions(*watch) > 0; }, std::chrono::seconds(60)));
    const Reply meanwhile = lister.get(selected);
    ASSERT_EQ(meanwhile.status, 200);
    // Kept now and judged at the end, so that a wrong size does not stop the check of the
    // deletions.
    const std::size_t listedMeanwhile = meanwhile.json()["items"].size();
    ASSERT_TRUE(watch->waitFor([&] { return deletions(*watch) == 500; }, std::chrono::seconds(60)));

    const std::set<std::string> after = workloadPods(server);
    EXPECT_EQ(after.size(), 100u);
    std::set<std::string> deleted;
    deletions(*watch, &deleted);
    // The pods that went are worked out from the store, before minus after, independently of the
    // watch, and then compared with the names it reported.
    std::set<std::string> gone;
    for (const auto& name : before)
        if (!after.count(name)) gone.insert(name);
    EXPECT_EQ(deleted, gone) << "every pod that went, and only those, reached the watch";
    EXPECT_GT(listedMeanwhile, 100u) << "the list was answered before the last burst";
    EXPECT_LT(listedMeanwhile, 600u) << "and after the first";
}
