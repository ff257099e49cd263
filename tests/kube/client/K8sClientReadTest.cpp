// Reads: the server version, lists and their decoding, custom resource definitions and
// metrics, against the local API server (scripted answers where the shape matters).
#include "kube/client/K8sClient.h"
#include "kube/client/PoolJob.h"
#include "kube/core/model/Json.h"
#include "tests/support/SimCluster.h"
#include "tests/support/RunTask.h"

#include "tests/sim/SimFixtures.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <semaphore>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::runTask;
using tolvik::test::SimCluster;

namespace {

const ResourceRef kPods = ResourceKinds::ref(ResourceKind::pods);

// Keeps the order of the objects, so comparing the result also checks how they are sorted.
std::vector<std::string> names(const std::vector<K8sObject>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.emplace_back(o.name());
    return out;
}

} // namespace

TEST(K8sClientServerVersion, ReadsGitVersionAndPlatformOrFailsWithTheFixedText) {
    SimCluster cluster;
    auto client = cluster.client();
    const sim::Route version{"GET", "/version"};
    // The four answers are used one per request. The first shows that the version is passed on as
    // written, with no "v" added. In the second, the platform is a number and is treated as absent
    // instead of failing the call. The third has no gitVersion and the fourth isn't JSON. The
    // fifth request finds the script empty and reaches the simulated server itself.
    cluster->faults().script(version, {{.status = 200, .body = R"({"major":"1","gitVersion":"1.30.2","platform":"linux/arm64"})"},
                                       {.status = 200, .body = R"({"gitVersion":"v1.29.0","platform":7})"},
                                       {.status = 200, .body = R"({"major":"1"})"},
                                       {.status = 200, .body = "<html><body>proxy</body></html>", .contentType = "text/html"}});
    EXPECT_EQ(runTask(client->serverVersion(5)), (K8sClient::ServerVersion{"1.30.2", QStringLiteral("linux/arm64")}));
    EXPECT_EQ(runTask(client->serverVersion(5)), (K8sClient::ServerVersion{"v1.29.0", std::nullopt}));
    for (int i = 0; i < 2; ++i) {
        try {
            runTask(client->serverVersion(5));
            ADD_FAILURE() << "an unusable answer fails";
        } catch (const ClientError& e) {
            // The HTTP exchange succeeded, so the error carries status 200; callers can recognise
            // this failure only by the fixed body text.
            EXPECT_EQ(e.status(), 200);
            EXPECT_EQ(e.body(), "unexpected /version payload");
        }
    }
    EXPECT_TRUE(runTask(client->serverVersion(5)).gitVersion.startsWith("v1.")) << "the local server's own answer";
}

TEST(K8sClientServerVersion, TheCallersTimeOutApplies) {
    SimCluster cluster;
    // The answer is held for 3 seconds while the caller allows 0.3, so the limit passed in must be
    // the one that ends the wait. The failure is a TransportError, since no HTTP status ever
    // arrived.
    cluster->faults().script({"GET", "/version"}, {{.delay = 3s}});
    try {
        runTask(cluster.client()->serverVersion(0.3));
        ADD_FAILURE() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.description(), "The request timed out.");
    }
}

TEST(K8sClientList, ListsInServerOrderWithTheListResourceVersion) {
    SimCluster cluster;
    // Stored in an order different from the expected one, so the comparison can't pass merely by
    // returning insertion order.
    for (const char* name : {"web-2", "web-1", "api-0"}) cluster.put(sim::test::pod(name, "shop"));
    cluster.put(sim::test::pod("other", "default"));
    auto client = cluster.client();
    const auto shop = runTask(client->list(kPods, {.namespaceName = QStringLiteral("shop")}));
    EXPECT_EQ(names(shop.items), (std::vector<std::string>{"api-0", "web-1", "web-2"}));
    ASSERT_TRUE(shop.resourceVersion);
    // Nothing changes the cluster between the puts and this list, so the list's version must equal
    // the cluster's current one.
    EXPECT_EQ(shop.resourceVersion->toULongLong(), cluster->resourceVersion());
    // Three pods in shop and one in default. No namespace option means all of them.
    EXPECT_EQ(runTask(client->list(ResourceKind::pods)).items.size(), 4u) << "all namespaces";
    EXPECT_EQ(names(runTask(client->list(kPods, {.fieldSelector = QStringLiteral("metadata.name=web-1")})).items),
              std::vector<std::string>{"web-1"});
}

TEST(K8sClientList, DecodesItemsByTheMetadataRules) {
    SimCluster cluster;
    auto client = cluster.client();
    const sim::Route pods{"GET", "/api/v1/pods"};
    // Three answers for three lists: no items but a version; items with gaps in their metadata and
    // no list version; and a bare array in place of the list object.
    cluster->faults().script(pods, {{.status = 200, .body = R"({"items":[],"metadata":{"resourceVersion":"12345"}})"},
                                    {.status = 200, .body = R"({"items":[{"metadata":{"uid":"u1"}},
                                        {"metadata":{"name":"a","creationTimestamp":"2024-05-01T12:00:00Z"}},
                                        {"metadata":{"name":"b","uid":"u2","namespace":"n","creationTimestamp":"2024-05-01T12:00:00.123Z"}}]})"},
                                    {.status = 200, .body = R"([{"metadata":{"name":"x"}}])"}});
    auto empty = runTask(client->list(kPods));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.resourceVersion, QStringLiteral("12345"));

    auto two = runTask(client->list(kPods));
    ASSERT_EQ(names(two.items), (std::vector<std::string>{"a", "b"})) << "an item without a name is left out";
    // A missing uid reads as empty text and does not drop the item; only a missing name does that.
    EXPECT_EQ(two.items[0].uid(), "");
    EXPECT_EQ(two.items[0].creationTimestamp(),
              std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(12)));
    EXPECT_FALSE(two.items[1].creationTimestamp()) << "fractional seconds give no timestamp";
    EXPECT_EQ(two.items[1].namespaceName(), "n");
    EXPECT_FALSE(two.resourceVersion);

    // An array is valid JSON without the expected members, so it gives an empty list and no error.
    // The next test shows that null, also valid JSON, does fail.
    auto array = runTask(client->list(kPods));
    EXPECT_TRUE(array.items.empty());
    EXPECT_FALSE(array.resourceVersion);
}

TEST(K8sClientList, AnAnswerThatIsNoJsonFailsTheList) {
    SimCluster cluster;
    auto client = cluster.client();
    // One body that can't be parsed and one that parses to null: both must end in the same
    // exception type.
    cluster->faults().script({"GET", "/api/v1/pods"}, {{.status = 200, .body = "<html>oops</html>"}, {.status = 200, .body = "null"}});
    EXPECT_THROW(runTask(client->list(kPods)), JsonError);
    EXPECT_THROW(runTask(client->list(kPods)), JsonError);
}

TEST(K8sClientCRDs, DecodesSortsByKindAndToleratesBadAnswers) {
    SimCluster cluster;
    auto client = cluster.client();
    const sim::Route crds{"GET", "/apis/apiextensions.k8s.io/v1/customresourcedefinitions"};
    // The plural is the kind plus "s" with its case kept, which is why "Gadgets" is expected
    // below. The scope comes with its own leading comma, so passing an empty text leaves the
    // member out altogether.
    const auto crd = [](const std::string& kind, const std::string& versions, const std::string& scope) {
        return R"({"spec":{"group":"example.com","names":{"plural":")" + kind + R"(s","kind":")" + kind +
               R"("},"versions":)" + versions + scope + "}}";
    };
    // Widget marks its second version as the stored one, so beta is chosen over alpha. Gadget
    // marks none, so its first version, v1, is taken. The bucket definition has no scope and
    // counts as not namespaced.
    const std::string body = R"({"items":[)" + crd("Widget", R"([{"name":"alpha","storage":false},{"name":"beta","storage":true}])", R"(,"scope":"Namespaced")") +
                             "," + crd("Gadget", R"([{"name":"v1"},{"name":"v2"}])", R"(,"scope":"Cluster")") + "," +
                             crd("bucket", R"([{"name":"v1"}])", "") + "," + crd("Empty", "[]", "") + "]}";
    cluster->faults().script(crds, {{.status = 200, .body = body}, {.status = 200, .body = "not json"}});
    const auto found = runTask(client->customResourceDefinitions());
    ASSERT_EQ(found.size(), 3u) << "a definition without versions is left out";
    // The answer had Widget first, so the order comes from sorting by kind. The sort is
    // case-sensitive: capitals come before small letters, which puts "bucket" last and not first.
    EXPECT_EQ(found[0], (CRDInfo{"example.com", "v1", "Gadgets", "Gadget", false}));
    EXPECT_EQ(found[1], (CRDInfo{"example.com", "beta", "Widgets", "Widget", true}));
    EXPECT_EQ(found[2], (CRDInfo{"example.com", "v1", "buckets", "bucket", false}));
    // An answer that isn't JSON gives an empty list here, whereas the same kind of answer makes
    // list() throw.
    EXPECT_TRUE(runTask(client->customResourceDefinitions()).empty());
}

TEST(K8sClientMetrics, SumsContainersAndSkipsWhatCannotBeRead) {
    SimCluster cluster;
    auto client = cluster.client();
    cluster->faults().script({"GET", "/apis/metrics.k8s.io/v1beta1/pods"},
                             {{.status = 200, .body = R"({"items":[
        {"metadata":{"name":"web","namespace":"shop"},"containers":[
            {"name":"a","usage":{"cpu":"120m","memory":"100Mi"}},{"name":"b","usage":{"cpu":"30m","memory":"28Mi"}}]},
        {"metadata":{"name":"odd","namespace":"shop"},"containers":[{"name":"a","usage":{"cpu":"5k","memory":"1Ki"}}]},
        {"metadata":{"namespace":"shop"},"containers":[]},
        {"metadata":{"name":"bare"},"containers":"none"}]})"},
                              {.status = 200, .body = R"({"kind":"Status","code":200})"},
                              {.status = 200, .body = "<html></html>"}});
    // A null QString asks for all namespaces, just as leaving the argument out does. Of the four
    // items, only the one without a name is dropped.
    const auto pods = runTask(client->podMetrics(QString()));
    ASSERT_EQ(pods.size(), 3u);
    EXPECT_EQ(pods[0].key(), "shop/web");
    // 120m + 30m = 150m, which is 0.15 cores; 100Mi + 28Mi = 128Mi, which is 134,217,728 bytes.
    EXPECT_DOUBLE_EQ(pods[0].cpuCores, 0.15);
    EXPECT_DOUBLE_EQ(pods[0].memoryBytes, 134'217'728);
    EXPECT_DOUBLE_EQ(pods[1].cpuCores, 0) << "an unparsable CPU text counts as 0";
    // Each quantity is judged by itself: the unreadable CPU text "5k" doesn't cost the pod its
    // memory value of 1Ki.
    EXPECT_DOUBLE_EQ(pods[1].memoryBytes, 1024);
    // A missing namespace leaves the part before the slash empty, and containers of the wrong type
    // count as no usage while the pod stays listed.
    EXPECT_EQ(pods[2].key(), "/bare");
    EXPECT_DOUBLE_EQ(pods[2].cpuCores + pods[2].memoryBytes, 0);
    EXPECT_TRUE(runTask(client->podMetrics()).empty()) << "a Status without items";
    EXPECT_TRUE(runTask(client->podMetrics()).empty()) << "an HTML page";

    // The answer is read without a tree: the same rules hold for what the tree made plain.
    struct Case {
        const char* what;
        std::string body;
        // The values are name, namespace, CPU cores and memory bytes. An empty list stands for an
        // answer without usable items, which is not reported as an error.
        std::vector<ResourceUsage> expected;
    };
    const std::vector<Case> cases = {
        {"an item that is not an object makes the whole answer unreadable",
         R"({"items":[{"metadata":{"name":"a"},"containers":[]},7]})", {}},
        {"a container that is not an object makes the pod's usage 0",
         R"({"items":[{"metadata":{"name":"a","namespace":"n"},"containers":[{"usage":{"cpu":"1"}},"x"]}]})",
         {{"a", "n", 0, 0}}},
        {"a repeated key: the last one holds",
         R"({"items":[{"metadata":{"name":"a","name":"b","namespace":7},"containers":[{"usage":{"cpu":"1","cpu":"2m"}}]}]})",
         {{"b", std::nullopt, 0.002, 0}}},
        {"escaped keys and texts, fields in any order, other fields skipped",
         R"({"kind":"PodMetricsList","items":[{"containers":[{"usage":{"memory":"1Ki","c\u0070u":"250m"},"name":"x"}],)"
         R"("timestamp":"t","metadata":{"labels":{"name":"no"},"namespace":"sh\u006fp","name":"w"}}],"metadata":{}})",
         {{"w", "shop", 0.25, 1024}}},
        {"trailing text after the answer", R"({"items":[{"metadata":{"name":"a"}}]} x)", {}},
        {"a text cut short", R"({"items":[{"metadata":{"name":"a"}})", {}},
        // Items are read one at a time: a fault anywhere still makes the whole answer unreadable.
        {"a fault in an item after readable ones", R"({"items":[{"metadata":{"name":"a"}},{"metadata":{"name":}}]})", {}},
        {"a fault in another member after the items", R"({"items":[{"metadata":{"name":"a"}}],"metadata":{"n":01}})", {}},
        {"a fault in items that later ones replace", R"({"items":[{"metadata":{"name":"a"}},{"x":tru}],"items":[]})", {}},
        {"repeated items: the last holds",
         R"({"items":[{"metadata":{"name":"a"}}],"items":[{"metadata":{"name":"b"}}]})", {{"b", std::nullopt, 0, 0}}},
        {"items that are not objects, replaced by items that are",
         R"({"items":[7],"items":[{"metadata":{"name":"b"}}]})", {{"b", std::nullopt, 0, 0}}},
        {"items replaced by a value that is no array", R"({"items":[{"metadata":{"name":"a"}}],"items":null})", {}},
    };
    // All answers are scripted before the first read, and both loops walk the cases in the same
    // order, so answer i meets case i. A case that sent more than one request would shift every
    // later one.
    std::vector<sim::ScriptedReply> answers;
    for (const Case& c : cases) answers.push_back({.status = 200, .body = c.body});
    cluster->faults().script({"GET", "/apis/metrics.k8s.io/v1beta1/pods"}, answers);
    for (const Case& c : cases) EXPECT_EQ(runTask(client->podMetrics()), c.expected) << c.what;

    // Nodes carry their usage directly, not in containers. The second node has no usage and is
    // still listed, with zeros.
    cluster->faults().script({"GET", "/apis/metrics.k8s.io/v1beta1/nodes"},
                             {{.status = 200, .body = R"({"items":[{"metadata":{"name":"n1"},"usage":{"cpu":"2","memory":"1Gi"}},
                                                                {"metadata":{"name":"n2"}}]})"},
                              {.status = 403, .body = "forbidden"}});
    const auto nodes = runTask(client->nodeMetrics());
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].key(), "/n1");
    EXPECT_DOUBLE_EQ(nodes[0].cpuCores, 2);
    EXPECT_DOUBLE_EQ(nodes[1].cpuCores + nodes[1].memoryBytes, 0);
    try {
        // Unreadable bodies are tolerated, but an HTTP error status is not: it reaches the caller
        // as an exception.
        runTask(client->nodeMetrics());
        ADD_FAILURE() << "403 throws";
    } catch (const ClientError& e) {
        // Only the start is compared, leaving the rest of the description open.
        EXPECT_EQ(e.description().rfind("apiserver returned 403", 0), 0u);
    }
}

TEST(K8sClientMetrics, PathsForAllNamespacesAndOneNamespace) {
    SimCluster cluster;
    auto client = cluster.client();
    runTask(client->podMetrics());
    runTask(client->podMetrics(QString()));
    runTask(client->podMetrics(QStringLiteral("shop")));
    runTask(client->nodeMetrics());
    std::vector<std::string> targets;
    for (const auto& r : cluster->requests()) targets.push_back(r.target);
    // Compares the complete list of requests, so an additional request would fail the test as well
    // as a wrong path.
    EXPECT_EQ(targets, (std::vector<std::string>{"/apis/metrics.k8s.io/v1beta1/pods", "/apis/metrics.k8s.io/v1beta1/pods",
                                                 "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods",
                                                 "/apis/metrics.k8s.io/v1beta1/nodes"}));
}

// Lists and metrics answers are decoded on the thread pool: while one decodes, the main
// thread keeps turning its event loop (the decode below is held until the main thread has
// handled an event posted after the decode began).
TEST(K8sClientDecoding, ListAndMetricsAnswersDecodeOffTheMainThread) {
    SimCluster cluster;
    cluster.put(sim::test::pod("web-1", "shop"));
    auto client = cluster.client();

    // Written by the decoding thread and read by the main thread, so the mutex guards the list.
    // The semaphore starts at 0, which makes a decode wait until the test gives it a permit. The
    // observer holds its own share, so this state lives at least as long as the observer does.
    struct Seen {
        std::mutex mutex;
        std::vector<std::pair<std::string, bool>> decodes; // what, on the main thread
        std::binary_semaphore release{0};
    };
    auto seen = std::make_shared<Seen>();
    QThread* const mainThread = QThread::currentThread();
    detail::setDecodeObserver([seen, mainThread](std::string_view what) {
        const bool onMain = QThread::currentThread() == mainThread;
        {
            const std::lock_guard lock(seen->mutex);
            seen->decodes.emplace_back(std::string(what), onMain);
        }
        // Waiting on the main thread would block the very thread that has to release the permit. A
        // decode that runs there is therefore only recorded, and the comparison at the end of the
        // loop then fails instead of the test hanging.
        if (!onMain) seen->release.acquire(); // held until the main thread proves it is free
    });
    // The observer is set globally, and a failed ASSERT returns early; the guard removes it on
    // that path too, so later tests don't run into it.
    const auto removeObserver = qScopeGuard([] { detail::setDecodeObserver({}); });
    const auto decodesSeen = [&] {
        const std::lock_guard lock(seen->mutex);
        return seen->decodes.size();
    };

    struct Case {
        const char* what;
        // Reduces each reading to its number of items, so that calls with different result types
        // can go through the same loop.
        std::function<QCoro::Task<std::size_t>()> read;
    };
    const std::vector<Case> cases = {
        {"list", [&]() -> QCoro::Task<std::size_t> {
             auto listing = client->list(kPods);
             co_return (co_await std::move(listing)).items.size();
         }},
        {"podMetrics", [&]() -> QCoro::Task<std::size_t> {
             auto reading = client->podMetrics();
             co_return (co_await std::move(reading)).size();
         }},
        {"nodeMetrics", [&]() -> QCoro::Task<std::size_t> {
             auto reading = client->nodeMetrics();
             co_return (co_await std::move(reading)).size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the read starts; the wait below looks for exactly one more decode than
        // this.
        const std::size_t before = decodesSeen();
        std::optional<std::size_t> result;
        // The coroutine reaches its captures through this closure object, so the closure must
        // outlive it. Waiting for the result before the loop body ends ensures that.
        auto run = [&]() -> QCoro::Task<void> {
            auto reading = c.read();
            result = co_await std::move(reading);
        };
        (void)run();
        // From here on the decode has begun and is held in the observer, unless it ran on the main
        // thread.
        ASSERT_TRUE(tolvik::test::waitUntil([&] { return decodesSeen() == before + 1; }));
        bool turned = false;
        // The timer is started only after the decode began. Its callback can run only if the main
        // thread handles events while that decode is still held, which is the point of the test.
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(tolvik::test::waitUntil([&] { return turned; }));
        // Checked before the permit is given: a result at this point would mean that the reading
        // did not wait for its decode.
        EXPECT_FALSE(result.has_value()) << "the answer waits for its decode";
        // One permit for one decode. The semaphore is back at 0 afterwards, so the next case is
        // held again.
        seen->release.release();
        ASSERT_TRUE(tolvik::test::waitUntil([&] { return result.has_value(); }));
        const std::lock_guard lock(seen->mutex);
        // The false says that the decode did not run on the main thread. The lock ends with this
        // pass of the loop, before the next decode needs it.
        EXPECT_EQ(seen->decodes.back(), std::make_pair(std::string(c.what), false));
    }
}

// Metrics answers, read every few seconds, are all decoded on one thread that stays (the
// usage pool's), so each reading is built in the memory the one before it left.
TEST(K8sClientDecoding, MetricsAnswersDecodeOnTheOneUsageThread) {
    SimCluster cluster;
    cluster.put(sim::test::pod("web-1", "shop"));
    auto client = cluster.client();
    // The mutex and the list it guards are shared with the observer, which runs on whichever
    // thread decodes.
    auto threads = std::make_shared<std::pair<std::mutex, std::vector<std::pair<std::string, QThread*>>>>();
    // This observer only records the thread and never waits, so the reads below can simply run to
    // their end one after the other.
    detail::setDecodeObserver([threads](std::string_view what) {
        const std::lock_guard lock(threads->first);
        threads->second.emplace_back(std::string(what), QThread::currentThread());
    });
    const auto removeObserver = qScopeGuard([] { detail::setDecodeObserver({}); });

    runTask(client->podMetrics());
    runTask(client->nodeMetrics());
    runTask(client->podMetrics(QStringLiteral("shop")));
    // The one read that isn't a metrics answer, as a contrast: without it the test would also pass
    // if everything were decoded on the usage thread.
    runTask(client->list(kPods));
    QThread* usageThread = nullptr;
    // Finds the usage thread by running a job on that pool which returns the thread it runs on.
    // Thread pointers can then be compared without the pool having to reveal its threads.
    auto job = PoolJob<QThread*>::start([] { return QThread::currentThread(); }, usagePool());
    auto ask = [&]() -> QCoro::Task<void> { usageThread = co_await job.result(); };
    (void)ask();
    ASSERT_TRUE(tolvik::test::waitUntil([&] { return usageThread != nullptr; }));

    const std::lock_guard lock(threads->first);
    // Three metrics reads and one list, one decode each. The exact count matters because the loop
    // below would pass on an empty list.
    ASSERT_EQ(threads->second.size(), 4u);
    for (const auto& [what, thread] : threads->second) {
        if (what == "list") {
            EXPECT_NE(thread, usageThread) << "lists decode on the shared pool";
        } else {
            // The job ran after all the metrics reads, so an equal pointer for each of them means
            // that the same thread served from the first read to the last.
            EXPECT_EQ(thread, usageThread) << what;
        }
    }
}
