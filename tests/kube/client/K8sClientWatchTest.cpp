// Watch streams against the local API server: resume points, the back-off (with a manual
// clock), passes that end at once, skipped lines, bookmarks, expired resume points, 401
// with an exec plugin, cancellation, and buffered requests that never wait behind open
// watches.
#include "kube/client/K8sClient.h"
#include "tests/support/SimCluster.h"
#include "tests/kube/client/StreamTasks.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"


#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;
using tolvik::test::ManualClock;
using tolvik::test::nextItem;
using tolvik::test::runTask;
using tolvik::test::SimCluster;
using tolvik::test::waitUntil;
using ms = std::chrono::milliseconds;
using EventType = WatchEvent::EventType;

namespace {

// The tests run the client's watch loop against a local API server and read from the recorded
// requests where each pass resumed. Many of them give the client a ManualClock, which records the
// length of each back-off wait and ends it only when the test advances the time; the same clock
// measures how long a pass lasted. The usual order is to script the replies, open the watch, wait
// until the loop sleeps or the server counts an open watch, and only then advance the clock or
// finish the watches.
const ResourceRef kWatchConfigMaps = ResourceKinds::ref(ResourceKind::configMaps);
const std::string kPath = "/api/v1/namespaces/default/configmaps";
// The query part limits scripted faults to watch requests, so that a plain list of the same path
// does not use them up.
const sim::Route kWatchRoute{"GET", kPath, false, "watch="};

sim::Json watchedConfigMap(const std::string& name) {
    return {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"data", {{"k", "v"}}}};
}

// Lists and watches share one path, so the watch query item tells them apart. The result is a copy
// and does not grow with later requests.
std::vector<sim::HttpRequest> watchRequests(SimCluster& cluster) {
    std::vector<sim::HttpRequest> out;
    for (const auto& r : cluster.requestsTo("GET", kPath)) {
        if (r.queryValue("watch")) out.push_back(r);
    }
    return out;
}

// An empty result means that the query had no resourceVersion item at all, which is how a watch
// without a starting point looks.
std::optional<std::string> resumeOf(const sim::HttpRequest& r) { return r.queryValue("resourceVersion"); }

// The next event, failing the test after a generous deadline.
WatchEvent nextEvent(Stream<WatchEvent>& events) {
    auto e = runTask(nextItem(&events), 20s);
    // An empty item means that the stream ended normally. Here that counts as a failure, because
    // the callers expect one more event.
    if (!e) throw std::runtime_error("the watch ended");
    return std::move(*e);
}

// Lets the watch loop through `count` waits of the manual clock, one after each pass: every
// wait comes after exactly one more request, and the next request only once it is over.
void passWaits(SimCluster& cluster, ManualClock& clock, std::size_t count) {
    for (std::size_t i = 1; i <= count; ++i) {
        // The sleeps are counted from the clock's creation, so this helper needs a fresh clock and
        // a watch that has not waited yet. Both conditions matter: sleeps() keeps finished waits,
        // and pendingSleeps() alone can't tell one wait from the next. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1 && clock.sleeps().size() == i; })) << i;
        EXPECT_EQ(watchRequests(cluster).size(), i) << "one request per wait";
        // Advancing by exactly the recorded length ends this wait without moving into the next
        // one.
        clock.advance(clock.sleeps().back());
    }
}

// The placeholder keeps an event without an object comparable in the lists of expected pairs.
std::string nameOf(const WatchEvent& e) { return e.object ? std::string(e.object->name()) : std::string("<none>"); }

} // namespace

TEST(K8sClientWatch, FirstPassQueryAndEventsOfTheCollection) {
    SimCluster cluster;
    auto client = cluster.client();
    const auto listed = runTask(client->list(kWatchConfigMaps, {.namespaceName = QStringLiteral("default")}));
    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), listed.resourceVersion);
    // The request must have reached the server before it is read below, since at(0) throws on an
    // empty list.
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
    const auto first = watchRequests(cluster).at(0);
    // Comparing the raw query also pins the order of the items and the request for bookmarks.
    EXPECT_EQ(first.rawQuery, "watch=1&allowWatchBookmarks=true&resourceVersion=" + listed.resourceVersion->toStdString());

    cluster->create(watchedConfigMap("a"));
    cluster->modify("v1", "ConfigMap", "default", "a", [](sim::Json& o) { o["data"]["k"] = "2"; });
    cluster->remove("v1", "ConfigMap", "default", "a");
    std::vector<std::pair<EventType, std::string>> seen;
    for (int i = 0; i < 3; ++i) {
        const WatchEvent e = nextEvent(events);
        seen.emplace_back(e.type, nameOf(e));
    }
    using P = std::pair<EventType, std::string>;
    EXPECT_EQ(seen, (std::vector<P>{{EventType::added, "a"}, {EventType::modified, "a"}, {EventType::deleted, "a"}}));
}

TEST(K8sClientWatch, ACleanEndResumesFromTheLastVersionAFailedPassDoesNot) {
    SimCluster cluster;
    const sim::Json stored = cluster.put(watchedConfigMap("a"));
    const std::string rv = stored["metadata"]["resourceVersion"];
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    // The first pass delivers one event and is then cut, so it fails after "a" has already reached
    // the consumer.
    cluster->faults().scriptStream(kWatchRoute, {.action = sim::StreamFault::Action::Abort, .afterEvents = 1});

    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"));
    EXPECT_EQ(nameOf(nextEvent(events)), "a");
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; })) << "the cut pass failed and waits";
    clock->advance(250ms);
    // The consumer sees "a" twice: the second pass again starts without a version, and the server
    // sends the existing object once more. Consumers have to cope with such repeats.
    EXPECT_EQ(nameOf(nextEvent(events)), "a") << "the failed pass is replayed from the same point";
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
    cluster->finishWatches();
    // The clock is not advanced here, so a third request can only come if the clean end caused no
    // wait.
    ASSERT_TRUE(waitUntil([&] { return watchRequests(cluster).size() == 3; }));
    const auto requests = watchRequests(cluster);
    EXPECT_FALSE(resumeOf(requests[0])) << "no starting version: no resourceVersion item";
    EXPECT_FALSE(resumeOf(requests[1])) << "a failed pass leaves the resume point where it was";
    // The second pass delivered "a" and ended cleanly, so the third resumes at the version of that
    // object.
    EXPECT_EQ(resumeOf(requests[2]), rv) << "a clean end moves it to the last version seen";
    EXPECT_EQ(clock->sleeps(), std::vector<ms>{250ms}) << "no wait after a clean end";
}

TEST(K8sClientWatch, FailuresBackOffFrom250msTo5sAndACleanPassResetsTheDelay) {
    SimCluster cluster;
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    // Seven refusals are enough to reach the limit and stay there: 250 ms doubles up to 4 s, the
    // next step would be 8 s and is held at 5 s, and the seventh wait is 5 s again.
    std::vector<sim::ScriptedReply> refusals(7, sim::ScriptedReply{.status = 403, .body = "forbidden"});
    cluster->faults().script(kWatchRoute, refusals);

    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"));
    passWaits(cluster, *clock, refusals.size());
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{250ms, 500ms, 1s, 2s, 4s, 5s, 5s}));
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; })) << "the eighth pass is served";
    clock->advance(1s);  // long enough to count as a clean pass without an event
    cluster->finishWatches();
    // Nine requests are the seven refusals, the eighth pass and its successor. The count is needed
    // besides the open watch, because the eighth pass may still be counted as open just after it
    // was told to finish.
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1 && watchRequests(cluster).size() == 9; }))
        << "a clean end reconnects at once";
    cluster->faults().script(kWatchRoute, {{.status = 500}});
    // The ninth pass has lasted no time on the manual clock and brought no event, so its end calls
    // for a wait. That wait is the first step of 250 ms and not another 5 s, because the eighth
    // pass lasted a full second.
    cluster->finishWatches();
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
    EXPECT_EQ(clock->sleeps().back(), 250ms) << "the clean pass reset the delay";
}

TEST(K8sClientWatch, LinesThatAreNoEventsAreSkippedAndOnlyObjectsMoveTheResumePoint) {
    SimCluster cluster;
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    // The lines end in LF, CRLF, a lone CR and, for the last one, the end of the body. MODIFIED
    // can only be read if the lone CR closed the line before it. The type has to match exactly, so
    // "added" in lower case is skipped just like the unknown RENAMED.
    const std::string body = std::string("not json\n") + "\n" +
                             R"({"type":"added","object":{"metadata":{"name":"lower","resourceVersion":"5"}}})" "\r\n" +
                             R"({"type":"RENAMED","object":{"metadata":{"name":"x","resourceVersion":"6"}}})" "\r" +
                             R"({"type":"MODIFIED","object":{"metadata":{"name":"a","resourceVersion":"7"}}})" "\n" +
                             R"({"type":"DELETED","object":{"metadata":{"resourceVersion":"9"}}})" "\n" +
                             R"({"type":"BOOKMARK","object":{"kind":"ConfigMap","metadata":{"resourceVersion":"11"}}})";
    cluster->faults().script(kWatchRoute, {{.status = 200, .body = body}, {.status = 200, .body = ""}});
    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), QStringLiteral("3"));
    std::vector<std::pair<EventType, std::string>> seen;
    for (int i = 0; i < 3; ++i) {
        const WatchEvent e = nextEvent(events);
        seen.emplace_back(e.type, nameOf(e));
    }
    using P = std::pair<EventType, std::string>;
    // The DELETED line has no name and so yields no object, but the event itself still reaches the
    // consumer.
    EXPECT_EQ(seen, (std::vector<P>{{EventType::modified, "a"}, {EventType::deleted, "<none>"}, {EventType::bookmark, "<none>"}}));
    // The pass with events reconnects at once; the empty one that ended at once waits.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
    // Only one wait is recorded, although two passes have ended: the first had events and was
    // followed at once.
    EXPECT_EQ(clock->sleeps(), std::vector<ms>{250ms});
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return watchRequests(cluster).size() >= 3; }));
    const auto requests = watchRequests(cluster);
    EXPECT_EQ(resumeOf(requests[0]), "3");
    // Starting from 3, the skipped lines do not move the point to 5 or 6. MODIFIED moves it to 7,
    // and then neither 9 nor 11 is taken over because those events carry no object.
    EXPECT_EQ(resumeOf(requests[1]), "7") << "the nameless DELETED and the BOOKMARK leave the resume point";
    EXPECT_EQ(resumeOf(requests[2]), "7") << "an empty pass keeps it";
}

// The mended fault: a server (or proxy) that ends every watch right after its head meets
// the back-off, where it used to get a request loop as fast as the machine could send.
TEST(K8sClientWatch, WatchesThatEndAtOnceFollowTheBackOff) {
    SimCluster cluster;
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    std::vector<sim::ScriptedReply> endedAtOnce(8, sim::ScriptedReply{.status = 200, .body = ""});
    cluster->faults().script(kWatchRoute, endedAtOnce);

    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), QStringLiteral("5"));
    // The manual clock stands still during each pass, so all eight last 0 ms without an event.
    // Each one therefore counts as failed, even though the status was 200.
    passWaits(cluster, *clock, endedAtOnce.size());
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{250ms, 500ms, 1s, 2s, 4s, 5s, 5s, 5s}));
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; })) << "the next pass is served and stays open";
    // No pass brought an object, so the resume point given at the start is sent unchanged each
    // time.
    for (const auto& r : watchRequests(cluster)) EXPECT_EQ(resumeOf(r), "5");
}

TEST(K8sClientWatch, ACleanEndCountsAsFailedOnlyWhenItCameWithinASecondWithoutAnEvent) {
    struct Case {
        const char* name;
        ms lasted;
        bool withEvent;
        bool backsOff;
    };
    // The limit is one second: 999 ms without an event still backs off, 1000 ms does not. An event
    // outweighs the time, so even a pass of 0 ms reconnects at once if it delivered something.
    const Case cases[] = {
        {"ended at once, no event", 0ms, false, true},
        {"ended after 999 ms, no event", 999ms, false, true},
        {"ended after a second, no event", 1000ms, false, false},
        {"ended at once after an event", 0ms, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimCluster cluster;
        auto clock = std::make_shared<ManualClock>();
        auto client = cluster.client(QStringLiteral("test-token"), clock);
        const K8sClient::ListOptions options{.namespaceName = QStringLiteral("default")};
        // Starting at the listed version means that the watch brings only later changes. Whether
        // the pass has an event is then decided by the put below alone.
        const auto listed = runTask(client->list(kWatchConfigMaps, options));
        auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), listed.resourceVersion);
        ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
        if (c.withEvent) {
            cluster.put(watchedConfigMap("a"));
            EXPECT_EQ(nameOf(nextEvent(events)), "a");
        }
        // The clock has to move while the watch is open, since that is what makes the pass last
        // this long.
        clock->advance(c.lasted);
        cluster->finishWatches();
        if (c.backsOff) {
            ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
            EXPECT_EQ(clock->sleeps(), std::vector<ms>{250ms});
            EXPECT_EQ(watchRequests(cluster).size(), 1u);
        } else {
            // A second request without any advance of the clock proves that the loop went on
            // without waiting.
            ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1 && watchRequests(cluster).size() == 2; }));
            EXPECT_TRUE(clock->sleeps().empty());
        }
    }
}

TEST(K8sClientWatch, BookmarksArriveWithoutAnObject) {
    SimCluster cluster;
    auto client = cluster.client();
    const auto listed = runTask(client->list(kWatchConfigMaps, {.namespaceName = QStringLiteral("default")}));
    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), listed.resourceVersion);
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
    cluster->sendBookmarks();
    const WatchEvent e = nextEvent(events);
    EXPECT_EQ(e.type, EventType::bookmark);
    // The consumer learns only that a bookmark came; there is no object to apply.
    EXPECT_FALSE(e.object);
}

// The mended fault: an expired resume point ends the stream with WatchExpiredError so that
// the consumer lists again, instead of being retried for ever.
TEST(K8sClientWatch, AnExpiredResumePointEndsTheStreamWithTheExpiredError) {
    // The server can report the expiry in two ways, as an ERROR event inside an accepted stream or
    // as the HTTP status of the watch request. Both have to end in the same exception.
    for (const bool asHttpStatus : {false, true}) {
        sim::ServerOptions options = SimCluster::defaultOptions();
        options.expiredWatchAsHttpStatus = asHttpStatus;
        SimCluster cluster(options);
        cluster.put(watchedConfigMap("a"));
        // The version is noted between the two writes, so "b" is newer than it. Once the history
        // is compacted, the server can't replay that change to a watch starting there.
        const std::string old = std::to_string(cluster->resourceVersion());
        cluster.put(watchedConfigMap("b"));
        cluster->compactHistory();
        auto events = cluster.client()->watch(kWatchConfigMaps, QStringLiteral("default"), QString::fromStdString(old));
        // In the stream form the consumer first gets the ERROR event, and only the next read
        // throws. With the HTTP status there is no event, so the very first read throws.
        if (!asHttpStatus) {
            const WatchEvent error = nextEvent(events);
            EXPECT_EQ(error.type, EventType::error);
            EXPECT_FALSE(error.object);
        }
        EXPECT_THROW(runTask(nextItem(&events)), WatchExpiredError) << "as HTTP status: " << asHttpStatus;
        EXPECT_EQ(watchRequests(cluster).size(), 1u) << "no second attempt at an expired point";
    }
}

TEST(K8sClientWatch, APassEndedByAnotherErrorEventBacksOffInsteadOfSpinning) {
    SimCluster cluster;
    auto clock = std::make_shared<ManualClock>();
    auto client = cluster.client(QStringLiteral("test-token"), clock);
    // The code is 500 and not an expiry, so the stream must go on and try again instead of ending.
    const std::string error = R"({"type":"ERROR","object":{"kind":"Status","status":"Failure","code":500,"message":"etcd"}})" "\n";
    cluster->faults().script(kWatchRoute, {{.status = 200, .body = error}, {.status = 200, .body = error}});
    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"), QStringLiteral("5"));
    EXPECT_EQ(nextEvent(events).type, EventType::error);
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
    EXPECT_EQ(watchRequests(cluster).size(), 1u);
    clock->advance(250ms);
    EXPECT_EQ(nextEvent(events).type, EventType::error);
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 2; }));
    // The delay grows from 250 to 500 ms although each pass delivered something. An ERROR event
    // does not reset the back-off as an ordinary event would, otherwise a server that keeps
    // sending one would be asked again without a pause.
    EXPECT_EQ(clock->sleeps(), (std::vector<ms>{250ms, 500ms}));
    for (const auto& r : watchRequests(cluster)) EXPECT_EQ(resumeOf(r), "5");
}

TEST(K8sClientWatch, A401DropsThePluginTokenBeforeTheWaitAndTheNextPassGetsANewOne) {
    SimCluster cluster;
    tolvik::test::CountingPlugin plugin;
    // The server accepts tok-2 only, so the first pass with tok-1 is refused.
    cluster->addToken("tok-2", "admin");
    auto clock = std::make_shared<ManualClock>();
    auto client = K8sClient::create(plugin.context(cluster), plugin.resolver(), clock);
    auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"));
    // A list would repeat a 401 at once; a watch treats it as a failed pass and waits first.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
    // During the wait the plugin has still run only once: the new token is fetched when the next
    // pass starts, not when the old one is dropped.
    EXPECT_EQ(plugin.runs(), 1);
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
    EXPECT_EQ(plugin.runs(), 2) << "the dropped token made the plugin run again";
    const auto requests = watchRequests(cluster);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(tolvik::test::headerOf(requests[0], "Authorization"), "Bearer tok-1");
    EXPECT_EQ(tolvik::test::headerOf(requests[1], "Authorization"), "Bearer tok-2");
}

TEST(K8sClientWatch, StoppingTheConsumerEndsTheLoopAndClosesTheConnection) {
    SimCluster cluster;
    auto client = cluster.client();
    // A weak pointer lets the test see when the client is destroyed without keeping it alive.
    const std::weak_ptr<K8sClient> watcher = client;
    {
        auto events = client->watch(kWatchConfigMaps, QStringLiteral("default"));
        client.reset(); // the watch alone holds its client now
        ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 1; }));
    }
    EXPECT_TRUE(waitUntil([&] { return cluster->activeWatches() == 0; }));
    // The loop has ended once it let go of its client; what it sent has reached the server.
    ASSERT_TRUE(waitUntil([&] { return watcher.expired(); }));
    // Settling gives a late request time to arrive; without it the count below could be taken too
    // early and miss one.
    ASSERT_TRUE(tolvik::test::settle());
    EXPECT_EQ(watchRequests(cluster).size(), 1u) << "no new pass after the consumer left";

    // The second half stops a loop that is waiting, not reading. The manual clock is never
    // advanced here, so the wait can't run out by itself.
    auto clock = std::make_shared<ManualClock>();
    auto waiting = cluster.client(QStringLiteral("test-token"), clock);
    cluster->faults().script(kWatchRoute, {{.status = 500}});
    auto events = waiting->watch(kWatchConfigMaps, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1; }));
    events.cancel();
    // The check follows cancel() directly, with no waitUntil, so the wait has to be gone by the
    // time cancel() returns.
    EXPECT_EQ(clock->pendingSleeps(), 0u) << "a wait in progress is cut short";
}

// The mended fault: open watches never hold a buffered request in the queue.
TEST(K8sClientWatch, AListCompletesWhileSixtyWatchesStayOpen) {
    SimCluster cluster;
    cluster.put(watchedConfigMap("a"));
    auto client = cluster.client();
    std::vector<Stream<WatchEvent>> watches;
    // These watches start without a version, so the server first sends each of them the existing
    // "a". That event stays unread until the list has finished.
    for (int i = 0; i < 60; ++i) watches.push_back(client->watch(kWatchConfigMaps, QStringLiteral("default")));
    ASSERT_TRUE(waitUntil([&] { return cluster->activeWatches() == 60; }, 60s)) << cluster->activeWatches();
    // If open watches took up the places of buffered requests, this list would have to wait for
    // one of them to end, and none of them does.
    const auto listed = runTask(client->list(kWatchConfigMaps, {.namespaceName = QStringLiteral("default")}), 60s);
    EXPECT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(cluster->activeWatches(), 60u) << "every watch stayed open meanwhile";
    for (auto& w : watches) EXPECT_EQ(nameOf(nextEvent(w)), "a") << "and each one is served";
}
