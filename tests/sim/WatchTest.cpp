// Watch streams of the local API server: list then watch, resume, synthetic ADDED,
// bookmarks, 410 Expired, time-outs, selectors, tables and stream faults.
#include "tests/sim/SimClient.h"

#include <gtest/gtest.h>

using namespace tolvik::sim;
using namespace tolvik::sim::test;

namespace {

// Drives a live ApiServer through SimClient and compares the events its watch streams deliver with
// exact expected lists. Each test calls start() first, then makes changes either over HTTP through
// the client or directly on the server, and reads the stream after waiting for a number of lines
// or for its end. Resource versions read before or between the changes decide which of them a
// watch has to report.
const std::string kDefaultConfigMaps = "/api/v1/namespaces/default/configmaps";

// data.k starts as "v", so the tests that later set it to "1", "2" or "changed" make a real
// change.
Json configMapInDefault(const std::string& name, Json labels = Json::object()) {
    return {{"apiVersion", "v1"},
            {"kind", "ConfigMap"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"labels", labels}}},
            {"data", {{"k", "v"}}}};
}

// Keeps the order of arrival, so comparing the result also checks the order of events. An object
// whose metadata has no name gives an empty string.
std::vector<std::pair<std::string, std::string>> typesAndNames(const StreamReply& stream) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : stream.events()) out.emplace_back(e["type"], e["object"]["metadata"].value("name", ""));
    return out;
}

class WatchTest : public ::testing::Test {
protected:
    // Turns controllers off whatever options a test passes, since the tests compare exact event
    // lists and versions that other writers would disturb. Options that matter to a test must be
    // set before this call, because the server is built from them here.
    void start(ServerOptions options = {}) {
        options.controllers = false;
        server = std::make_unique<ApiServer>(options);
        ASSERT_TRUE(server->start());
        client = std::make_unique<SimClient>(*server);
    }
    // Declared before the client, which is built on *server: members are destroyed in reverse
    // order, so the client goes first.
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<SimClient> client;
};

TEST_F(WatchTest, WatchFromTheListVersionSeesOnlyLaterChanges) {
    start();
    client->post(kDefaultConfigMaps, configMapInDefault("before"));
    // The version of the list, not of an object in it: the watch continues from the state the list
    // showed, so "before" must not turn up as an event.
    std::string rv = client->get(kDefaultConfigMaps).json()["metadata"]["resourceVersion"];
    auto watch = client->stream("GET", kDefaultConfigMaps + "?watch=true&resourceVersion=" + rv);
    ASSERT_EQ(watch->status, 200);
    EXPECT_EQ(watch->headers["content-type"], "application/json");
    EXPECT_EQ(watch->headers["transfer-encoding"], "chunked");
    // The stream is already open here, so these three changes reach it as they happen.
    client->post(kDefaultConfigMaps, configMapInDefault("a"));
    client->patch(kDefaultConfigMaps + "/a", "application/merge-patch+json", {{"data", {{"k", "2"}}}});
    client->del(kDefaultConfigMaps + "/a");
    ASSERT_TRUE(watch->waitForLines(3));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(typesAndNames(*watch), (std::vector<P>{{"ADDED", "a"}, {"MODIFIED", "a"}, {"DELETED", "a"}}));
    auto events = watch->events();
    EXPECT_EQ(events[0]["object"]["kind"], "ConfigMap");  // watch objects carry their type
    EXPECT_EQ(events[1]["object"]["data"]["k"], "2");
    // Each event carries the version of its change; the deletion has a version of its own.
    auto rvOf = [](const Json& e) { return std::stoull(e["object"]["metadata"]["resourceVersion"].get<std::string>()); };
    // rvOf turns the version strings into numbers, because compared as text "10" would come before
    // "9".
    EXPECT_LT(rvOf(events[0]), rvOf(events[1]));
    EXPECT_LT(rvOf(events[1]), rvOf(events[2]));
}

TEST_F(WatchTest, WatchWithoutVersionStartsWithTheCurrentObjects) {
    start();
    server->put(configMapInDefault("x"));
    server->put(configMapInDefault("y"));
    // Leaving the version out and passing 0 must give the same start: one ADDED for each object
    // that exists. Nothing changes between the two passes, so both expect the same list.
    for (const std::string query : {"?watch=1", "?watch=1&resourceVersion=0"}) {
        auto watch = client->stream("GET", kDefaultConfigMaps + query);
        ASSERT_TRUE(watch->waitForLines(2));
        using P = std::pair<std::string, std::string>;
        EXPECT_EQ(typesAndNames(*watch), (std::vector<P>{{"ADDED", "x"}, {"ADDED", "y"}}));
    }
}

TEST_F(WatchTest, ResumesFromAnEarlierVersion) {
    start();
    std::string rv0 = std::to_string(server->resourceVersion());
    server->put(configMapInDefault("one"));
    std::string rv1 = std::to_string(server->resourceVersion());
    server->put(configMapInDefault("two"));
    server->remove("v1", "ConfigMap", "default", "one");
    // Opened after all three changes, so the events come from history. "one" is reported as ADDED
    // although it no longer exists: changes are replayed, not the current state.
    auto fromStart = client->stream("GET", kDefaultConfigMaps + "?watch=1&resourceVersion=" + rv0);
    ASSERT_TRUE(fromStart->waitForLines(3));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(typesAndNames(*fromStart), (std::vector<P>{{"ADDED", "one"}, {"ADDED", "two"}, {"DELETED", "one"}}));
    // rv1 was read just after "one" was put, so that change is excluded and only the two later
    // ones follow.
    auto fromMiddle = client->stream("GET", kDefaultConfigMaps + "?watch=1&resourceVersion=" + rv1);
    ASSERT_TRUE(fromMiddle->waitForLines(2));
    EXPECT_EQ(typesAndNames(*fromMiddle), (std::vector<P>{{"ADDED", "two"}, {"DELETED", "one"}}));
}

TEST_F(WatchTest, TooOldVersionEndsWithExpiredError) {
    ServerOptions options;
    // Six puts against a limit of three push the changes right after `old` out of the history.
    options.historyLimit = 3;
    start(options);
    std::string old = std::to_string(server->resourceVersion());
    for (int i = 0; i < 6; ++i) server->put(configMapInDefault("c" + std::to_string(i)));
    auto watch = client->stream("GET", kDefaultConfigMaps + "?watch=1&resourceVersion=" + old);
    // The request itself succeeds; the expiry arrives inside the stream as a single ERROR event
    // whose Status carries the 410, and then the stream ends.
    ASSERT_EQ(watch->status, 200);
    ASSERT_TRUE(watch->waitForEnd());
    EXPECT_TRUE(watch->ended);
    auto events = watch->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "ERROR");
    Json status = events[0]["object"];
    EXPECT_EQ(status["kind"], "Status");
    EXPECT_EQ(status["apiVersion"], "v1");
    EXPECT_EQ(status["status"], "Failure");
    EXPECT_EQ(status["reason"], "Expired");
    EXPECT_EQ(status["code"], 410);
    // rfind with position 0 can match only at the start, so this is a prefix test. The text after
    // the parenthesis is left open.
    EXPECT_EQ(status["message"].get<std::string>().rfind("too old resource version: " + old + " (", 0), 0u);
    // The kept history still serves a recent version.
    std::string recent = std::to_string(server->resourceVersion() - 1);
    auto ok = client->stream("GET", kDefaultConfigMaps + "?watch=1&resourceVersion=" + recent);
    ASSERT_TRUE(ok->waitForLines(1));
    EXPECT_EQ(ok->events()[0]["type"], "ADDED");
}

TEST_F(WatchTest, TooOldVersionAsHttpStatusVariant) {
    ServerOptions options;
    options.expiredWatchAsHttpStatus = true;
    start(options);
    server->put(configMapInDefault("a"));
    server->compactHistory();
    server->put(configMapInDefault("b"));
    // A plain get() rather than stream(): with this option the expiry is the HTTP reply itself,
    // with a Status as its body.
    auto reply = client->get(kDefaultConfigMaps + "?watch=1&resourceVersion=1");
    EXPECT_EQ(reply.status, 410);
    EXPECT_EQ(reply.json()["reason"], "Expired");
}

TEST_F(WatchTest, BookmarksOnlyWhenAllowed) {
    ServerOptions options;
    options.bookmarkInterval = std::chrono::milliseconds(50);
    start(options);
    std::string rv = std::to_string(server->resourceVersion());
    auto with = client->stream("GET", kDefaultConfigMaps + "?watch=1&allowWatchBookmarks=true&resourceVersion=" + rv);
    auto without = client->stream("GET", kDefaultConfigMaps + "?watch=1&resourceVersion=" + rv);
    // Waiting for two bookmarks shows that they repeat, and gives the other stream the same time
    // in which a bookmark would have reached it.
    ASSERT_TRUE(with->waitForLines(2));
    EXPECT_TRUE(without->lines().empty());
    Json bookmark = with->events()[0];
    EXPECT_EQ(bookmark["type"], "BOOKMARK");
    // Compares the whole object, so a bookmark may hold nothing beyond these fields. Nothing was
    // written since rv was read, so the version is still rv.
    EXPECT_EQ(bookmark["object"], (Json{{"kind", "ConfigMap"}, {"apiVersion", "v1"},
                                        {"metadata", {{"resourceVersion", rv}}}}));
}

TEST_F(WatchTest, TimeoutSecondsEndsTheStreamCleanly) {
    start();
    auto watch = client->stream("GET", kDefaultConfigMaps + "?watch=1&timeoutSeconds=1");
    // Allows five seconds for a one-second time-out, so a slow machine does not fail the test.
    ASSERT_TRUE(watch->waitForEnd(std::chrono::seconds(5)));
    EXPECT_TRUE(watch->ended);
    EXPECT_EQ(server->activeWatches(), 0u);
}

TEST_F(WatchTest, SelectorsTurnRelabelsIntoAddedAndDeleted) {
    start();
    server->put(configMapInDefault("m", {{"app", "web"}}));
    std::string rv = std::to_string(server->resourceVersion());
    // rv already includes "m", so no ADDED is expected for it. The four changes below give three
    // events: "other" with app=db does not match and is silent, "m" leaving app=web is DELETED,
    // "other" gaining it is ADDED, and its data change is MODIFIED.
    auto watch = client->stream("GET", kDefaultConfigMaps + "?watch=1&labelSelector=app%3Dweb&resourceVersion=" + rv);
    server->put(configMapInDefault("other", {{"app", "db"}}));
    server->modify("v1", "ConfigMap", "default", "m", [](Json& o) { o["metadata"]["labels"]["app"] = "db"; });
    server->modify("v1", "ConfigMap", "default", "other", [](Json& o) { o["metadata"]["labels"]["app"] = "web"; });
    server->modify("v1", "ConfigMap", "default", "other", [](Json& o) { o["data"]["k"] = "changed"; });
    ASSERT_TRUE(watch->waitForLines(3));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(typesAndNames(*watch), (std::vector<P>{{"DELETED", "m"}, {"ADDED", "other"}, {"MODIFIED", "other"}}));
}

TEST_F(WatchTest, SingleObjectWatchAsKubectlGetW) {
    start();
    server->put(configMapInDefault("x"));
    server->put(configMapInDefault("y"));
    auto watch = client->stream("GET", kDefaultConfigMaps + "?fieldSelector=metadata.name%3Dx&resourceVersion=0&watch=true");
    // "y" is changed before "x" so that an event let through by mistake would arrive ahead of the
    // MODIFIED of "x" and spoil the comparison.
    server->modify("v1", "ConfigMap", "default", "y", [](Json& o) { o["data"]["k"] = "1"; });
    server->modify("v1", "ConfigMap", "default", "x", [](Json& o) { o["data"]["k"] = "1"; });
    ASSERT_TRUE(watch->waitForLines(2));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(typesAndNames(*watch), (std::vector<P>{{"ADDED", "x"}, {"MODIFIED", "x"}}));
}

TEST_F(WatchTest, TableWatchSendsOneRowTables) {
    start();
    server->put(configMapInDefault("t"));
    auto watch = client->stream("GET", kDefaultConfigMaps + "?watch=1",
                                {{"Accept", "application/json;as=Table;v=v1;g=meta.k8s.io,application/json"}});
    ASSERT_TRUE(watch->waitForLines(1));
    Json table = watch->events()[0]["object"];
    EXPECT_EQ(table["kind"], "Table");
    ASSERT_EQ(table["rows"].size(), 1u);
    // The first cell belongs to the first column, "Name". The row's object is metadata only, not
    // the full ConfigMap.
    EXPECT_EQ(table["rows"][0]["cells"][0], "t");
    EXPECT_EQ(table["rows"][0]["object"]["kind"], "PartialObjectMetadata");
    EXPECT_EQ(table["columnDefinitions"][0]["name"], "Name");
}

TEST_F(WatchTest, StreamFaultsAbortOrSilenceAfterKEvents) {
    start();
    for (int i = 0; i < 5; ++i) server->put(configMapInDefault("f" + std::to_string(i)));
    // Five objects would give five ADDED events; the abort leaves two. A new script is set before
    // each stream below, and that stream must show its own fault, not the earlier one.
    server->faults().scriptStream({"GET", kDefaultConfigMaps, false, "watch="}, {.action = StreamFault::Action::Abort, .afterEvents = 2});
    auto aborted = client->stream("GET", kDefaultConfigMaps + "?watch=1");
    ASSERT_TRUE(aborted->waitForEnd());
    EXPECT_TRUE(aborted->dropped);
    EXPECT_EQ(aborted->lines().size(), 2u);

    server->faults().scriptStream({"GET", kDefaultConfigMaps, false, "watch="},
                                  {.action = StreamFault::Action::Silence, .afterEvents = 1});
    auto silent = client->stream("GET", kDefaultConfigMaps + "?watch=1");
    ASSERT_TRUE(silent->waitForLines(1));
    server->put(configMapInDefault("later"));
    // This wait is meant to run out: neither the four remaining objects nor "later" may arrive,
    // while the connection stays open.
    EXPECT_FALSE(silent->waitForLines(2, std::chrono::milliseconds(300)));
    EXPECT_FALSE(silent->ended || silent->dropped);

    server->faults().scriptStream({"GET", kDefaultConfigMaps, false, "watch="},
                                  {.action = StreamFault::Action::Abort, .afterBytes = 10});
    // Here the limit counts bytes, so the raw body is measured instead of lines.
    auto cut = client->stream("GET", kDefaultConfigMaps + "?watch=1");
    ASSERT_TRUE(cut->waitForEnd());
    EXPECT_EQ(cut->body.size(), 10u);  // cut inside the first event
}

TEST_F(WatchTest, ServerSideFinishAndDropAreSeenByTheClient) {
    start();
    auto a = client->stream("GET", kDefaultConfigMaps + "?watch=1");
    auto b = client->stream("GET", "/api/v1/pods?watch=1");
    // Both watches must be counted by the server before finishWatches() runs, or it could miss one
    // that is still being set up.
    ASSERT_TRUE(a->waitFor([&] { return server->activeWatches() == 2; }));
    server->finishWatches();
    ASSERT_TRUE(a->waitForEnd());
    EXPECT_TRUE(a->ended);
    auto c = client->stream("GET", kDefaultConfigMaps + "?watch=1");
    // Had both earlier watches stayed open, the count could not come down to 1 with this one.
    ASSERT_TRUE(c->waitFor([&] { return server->activeWatches() == 1; }));
    server->dropConnections();
    ASSERT_TRUE(c->waitForEnd());
    // An abrupt close shows as `dropped`, where finishWatches() above showed as `ended`.
    EXPECT_TRUE(c->dropped);
}

} // namespace
