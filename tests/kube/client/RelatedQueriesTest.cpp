// Related-object queries against the local API server: which requests each kind of object
// issues, what the answers become, repeats, limits and failures.
#include "kube/client/K8sClient.h"
#include "kube/core/model/Json.h"
#include "tests/support/SimCluster.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tolvik;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using Relation = RelatedObject::Relation;

namespace {

// Dumping to text and parsing again takes the fixture from the simulator's JSON type to the
// client's own. The result of fromJson is dereferenced unchecked, so a fixture has to be one that
// fromJson accepts.
K8sObject objectOf(const sim::Json& json) { return *K8sObject::fromJson(parseJson(json.dump())); }

// What the server stored, as the client would have listed it.
K8sObject stored(SimCluster& cluster, const sim::Json& json) { return objectOf(cluster.put(json)); }

// An empty `ns` leaves metadata.namespace out altogether instead of storing an empty string. The
// default puts objects in "shop", the namespace that the expected request paths name.
sim::Json named(const std::string& apiVersion, const std::string& kind, const std::string& name,
                const std::string& ns = "shop") {
    sim::Json o = {{"apiVersion", apiVersion}, {"kind", kind}, {"metadata", {{"name", name}}}};
    if (!ns.empty()) o["metadata"]["namespace"] = ns;
    return o;
}

// The selector is stored just as passed: `Json::object()` gives a selector that is present but has
// no entries, which is a case of its own in the pod test.
sim::Json service(const std::string& name, sim::Json selector) {
    sim::Json s = named("v1", "Service", name);
    s["spec"] = {{"selector", std::move(selector)}, {"ports", sim::Json::array({{{"port", 80}}})}};
    return s;
}

// Query targets in the order sent.
std::multiset<std::string> targets(SimCluster& cluster) {
    // The multiset sorts by text, so comparisons do not depend on the order in which the queries
    // went out. A query sent twice still counts twice, which a plain set would hide.
    std::multiset<std::string> out;
    for (const auto& r : cluster->requests()) out.insert(r.target);
    return out;
}

// Reduces each result to relation, role and name. The set drops order and duplicates, so a test
// that cares about repeats must also check the size of the vector itself.
std::set<std::tuple<std::string, std::string, std::string>> links(const std::vector<RelatedObject>& related) {
    std::set<std::tuple<std::string, std::string, std::string>> out;
    for (const auto& r : related) {
        out.emplace(std::string(RelatedObject::rawValue(r.relation)), r.role, std::string(r.object.name()));
    }
    return out;
}

} // namespace

// The pod carries one link of each sort, and the objects they name are stored first, because only
// what the server answers can become a result.
TEST(RelatedQueries, APodFindsItsOwnerNodeServicesConfigAndSecrets) {
    SimCluster cluster;
    cluster.put(named("apps/v1", "ReplicaSet", "web-5d8"));
    cluster.put(sim::test::node("node-a"));
    // The four services try the selector rule against the labels app=web and tier=front: "web"
    // needs one of them, "web-tier" needs both, "other" asks for app=api, and "headless" has an
    // empty selector.
    cluster.put(service("web", {{"app", "web"}}));
    cluster.put(service("web-tier", {{"app", "web"}, {"tier", "front"}}));
    cluster.put(service("other", {{"app", "api"}}));
    cluster.put(service("headless", sim::Json::object()));
    cluster.put(named("v1", "ConfigMap", "cfg"));
    cluster.put(named("v1", "Secret", "tls"));
    sim::Json pod = sim::test::pod("web-5d8-x", "shop");
    pod["metadata"]["labels"] = {{"app", "web"}, {"tier", "front"}};
    // The extra braces make a list with one owner. The expected query finds the ReplicaSet by
    // namespace and name; the uid "u" plays no part in it.
    pod["metadata"]["ownerReferences"] = {{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"}, {"name", "web-5d8"}, {"uid", "u"}}};
    pod["spec"]["nodeName"] = "node-a";
    // The volume names "c" and "t" differ from the names of the objects behind them, so a result
    // of "cfg" or "tls" can only come from configMap.name and secret.secretName.
    pod["spec"]["volumes"] = {{{"name", "c"}, {"configMap", {{"name", "cfg"}}}}, {{"name", "t"}, {"secret", {{"secretName", "tls"}}}}};
    const K8sObject focused = stored(cluster, pod);
    // Drops whatever was recorded during the setup, so that the comparison below sees only the
    // queries of related().
    cluster->clearRequests();

    const auto related = runTask(cluster.client()->related(focused, ResourceKinds::ref(ResourceKind::pods)));
    // Single objects are fetched as lists narrowed by metadata.name (%3D is "="). Services are
    // listed whole, since the API cannot select them by what their selector matches; the client
    // picks two of the four from the answer.
    EXPECT_EQ(targets(cluster), (std::multiset<std::string>{
                                    "/apis/apps/v1/namespaces/shop/replicasets?fieldSelector=metadata.name%3Dweb-5d8",
                                    "/api/v1/nodes?fieldSelector=metadata.name%3Dnode-a",
                                    "/api/v1/namespaces/shop/services",
                                    "/api/v1/namespaces/shop/configmaps?fieldSelector=metadata.name%3Dcfg",
                                    "/api/v1/namespaces/shop/secrets?fieldSelector=metadata.name%3Dtls"}));
    using L = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(links(related), (std::set<L>{{"owner", "owner", "web-5d8"}, {"peer", "runs on", "node-a"},
                                          {"peer", "exposed by", "web"}, {"peer", "exposed by", "web-tier"},
                                          {"peer", "config", "cfg"}, {"peer", "secret", "tls"}}))
        << "an empty selector or one the labels do not satisfy never matches";
    // links() leaves the ref out, so it is checked here for the node. The ASSERT ends the test
    // before an end iterator could be dereferenced.
    const auto node = std::find_if(related.begin(), related.end(), [](const RelatedObject& r) { return r.role == "runs on"; });
    ASSERT_NE(node, related.end());
    EXPECT_EQ(node->ref, ResourceKinds::ref(ResourceKind::nodes));
}

TEST(RelatedQueries, SelectorsAndNodesAskForAtMost51Pods) {
    SimCluster cluster;
    // 60 pods are more than the limit of 51, so the server has to cut its answer. With fewer, the
    // size checks could not tell a limited query from an unlimited one.
    for (int i = 0; i < 60; ++i) {
        sim::Json p = sim::test::pod("web-" + std::to_string(i), "shop");
        // The same pods serve both halves of the test: the label matches the deployment's
        // selector, and nodeName matches the node.
        p["metadata"]["labels"] = {{"app", "web"}};
        p["spec"]["nodeName"] = "node-a";
        cluster.put(p);
    }
    const K8sObject deployment = stored(cluster, sim::test::deployment("web", 3, "nginx:1.25", "shop"));
    const K8sObject node = stored(cluster, sim::test::node("node-a"));
    auto client = cluster.client();
    cluster->clearRequests();
    const auto pods = runTask(client->related(deployment, ResourceKinds::ref(ResourceKind::deployments)));
    EXPECT_EQ(pods.size(), 51u) << "all pods of the limited answer";
    EXPECT_TRUE(std::all_of(pods.begin(), pods.end(), [](const RelatedObject& r) {
        return r.relation == Relation::child && r.role == "pod" && r.ref == ResourceKinds::ref(ResourceKind::pods);
    }));
    // A single target also shows that the client does not go on to fetch the remaining nine pods
    // with a second request.
    EXPECT_EQ(targets(cluster), (std::multiset<std::string>{"/api/v1/namespaces/shop/pods?labelSelector=app%3Dweb&limit=51"}));

    cluster->clearRequests();
    EXPECT_EQ(runTask(client->related(node, ResourceKinds::ref(ResourceKind::nodes))).size(), 51u);
    // Pods on a node can be in any namespace, so this path has no namespace part, unlike the
    // deployment's query above.
    EXPECT_EQ(targets(cluster), (std::multiset<std::string>{"/api/v1/pods?fieldSelector=spec.nodeName%3Dnode-a&limit=51"}));
}

// Repeats are handled at two different points: backend names are merged before the queries go out,
// while owner links are queried one by one and merged in the results.
TEST(RelatedQueries, RepeatsAreQueriedButKeptOnceAndTheObjectIsNeverItsOwnRelative) {
    SimCluster cluster;
    cluster.put(service("web", {{"app", "web"}}));
    cluster.put(service("api", {{"app", "api"}}));
    sim::Json ingress = named("networking.k8s.io/v1", "Ingress", "front");
    const auto backend = [](const std::string& name) {
        return sim::Json{{"path", "/"}, {"pathType", "Prefix"},
                         {"backend", {{"service", {{"name", name}, {"port", {{"number", 80}}}}}}}};
    };
    // Three paths but two service names: "web" is a backend under both hosts, "api" under the
    // first only.
    ingress["spec"]["rules"] = {{{"host", "a.example"}, {"http", {{"paths", {backend("web"), backend("api")}}}}},
                                {{"host", "b.example"}, {"http", {{"paths", {backend("web")}}}}}};
    const K8sObject focusedIngress = stored(cluster, ingress);
    auto client = cluster.client();
    cluster->clearRequests();
    const auto backends = runTask(client->related(focusedIngress, ResourceKinds::ref(ResourceKind::ingresses)));
    using L = std::tuple<std::string, std::string, std::string>;
    EXPECT_EQ(links(backends), (std::set<L>{{"child", "backend", "web"}, {"child", "backend", "api"}}));
    // links() would hide a repeated "web", so the size of the untouched vector proves that it is
    // kept once.
    EXPECT_EQ(backends.size(), 2u);
    EXPECT_EQ(targets(cluster).size(), 2u) << "one request per backend name";

    sim::Json pod = sim::test::pod("self", "shop");
    // Without this the fixture's own labels could lead to a services query, which the last check
    // of this test rules out.
    pod["metadata"].erase("labels");
    const auto owner = sim::Json{{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"name", "shared"}, {"uid", "u1"}};
    const auto self = sim::Json{{"apiVersion", "v1"}, {"kind", "Pod"}, {"name", "self"}, {"uid", "u2"}};
    // The same ConfigMap twice, then a link with the pod's own kind and name. The first pair tests
    // merging, the last one that the pod is left out.
    pod["metadata"]["ownerReferences"] = {owner, owner, self};
    cluster.put(named("v1", "ConfigMap", "shared"));
    const K8sObject focusedPod = stored(cluster, pod);
    cluster->clearRequests();
    const auto owners = runTask(client->related(focusedPod, ResourceKinds::ref(ResourceKind::pods)));
    EXPECT_EQ(links(owners), (std::set<L>{{"owner", "owner", "shared"}}));
    EXPECT_EQ(owners.size(), 1u) << "two identical owner links, one result; the pod itself is left out";
    // Only two targets are counted here, so other queries for the pod would not fail the test.
    const auto sent = targets(cluster);
    EXPECT_EQ(sent.count("/api/v1/namespaces/shop/configmaps?fieldSelector=metadata.name%3Dshared"), 2u);
    EXPECT_EQ(sent.count("/api/v1/namespaces/shop/services"), 0u) << "a pod without labels asks for no services";
}

TEST(RelatedQueries, KindsWithoutLinksAndCustomResources) {
    SimCluster cluster;
    sim::Json cronJob = named("batch/v1", "CronJob", "nightly");
    // The job template holds a complete pod template, and still no pods query is expected: a
    // CronJob's template is not treated as a selector.
    cronJob["spec"] = {{"schedule", "0 0 * * *"}, {"jobTemplate", {{"spec", {{"template", sim::test::podTemplate("nightly")}}}}}};
    const K8sObject cron = stored(cluster, cronJob);
    auto client = cluster.client();
    cluster->clearRequests();
    EXPECT_TRUE(runTask(client->related(cron, ResourceKinds::ref(ResourceKind::cronJobs))).empty());
    EXPECT_TRUE(cluster->requests().empty()) << "a CronJob without owners issues no query";

    // The widget is never stored on the server: related() works from the object and the ref it is
    // given.
    const K8sObject widget = objectOf({{"apiVersion", "example.com/v1"}, {"kind", "Widget"},
                                       {"metadata", {{"name", "w"}, {"namespace", "shop"}, {"uid", "w1"}}},
                                       {"spec", {{"selector", {{"matchLabels", {{"app", "w"}}}}}}}});
    // No pods are stored, so the result is ignored and only the query matters:
    // spec.selector.matchLabels is enough to look for pods of a custom kind. The request log is
    // still empty after the CronJob, so it needs no clearing.
    runTask(client->related(widget, CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref()));
    EXPECT_EQ(targets(cluster), (std::multiset<std::string>{"/api/v1/namespaces/shop/pods?labelSelector=app%3Dw&limit=51"}));
}

TEST(RelatedQueries, AnUnreachableServerGivesNothingAndNoError) {
    // Declared outside the block so that the client outlives the cluster it was made for.
    std::shared_ptr<K8sClient> client;
    // The labels and the node name give related() something to ask for; a pod without links would
    // give an empty result even with a working server.
    K8sObject pod = objectOf({{"metadata", {{"name", "p"}, {"namespace", "shop"}, {"labels", {{"a", "b"}}}}},
                              {"spec", {{"nodeName", "n"}}}});
    {
        // The cluster owns its server, so the end of this block takes the server away while the
        // client keeps its address.
        SimCluster cluster;
        client = cluster.client();
    }
    EXPECT_TRUE(runTask(client->related(pod, ResourceKinds::ref(ResourceKind::pods))).empty());
}
