// One list-watch per collection for every reader of a session: shared lists and events,
// late readers, relists, failures, and the last reader ending it.
#include "app/state/SharedListWatches.h"

#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace tolvik;
using namespace tolvik::test;
using ET = WatchEvent::EventType;

namespace {

const ResourceRef kPodsRef = ResourceKinds::ref(ResourceKind::pods);
const std::string kSharedPods = kPodsRef.id();

// What one reader heard, in order: "listed a/x,b/y", "relisted ...", "failed", "added a/z".
struct Heard {
    std::vector<std::string> lines;

    SharedListWatches::Reader reader() {
        SharedListWatches::Reader r;
        r.listed = [this](const std::vector<SharedListWatches::ObjectPtr>& items, bool relist) {
            std::vector<std::string> ids;
            for (const auto& o : items) ids.push_back(o->id());
            std::sort(ids.begin(), ids.end());
            std::string line = relist ? "relisted" : "listed";
            for (std::size_t i = 0; i < ids.size(); ++i) line += (i ? "," : " ") + ids[i];
            lines.push_back(line);
        };
        r.listFailed = [this](const std::exception_ptr&, bool) { lines.push_back("failed"); };
        r.apply = [this](ET type, const SharedListWatches::ObjectPtr& o) {
            lines.push_back((type == ET::deleted ? "deleted " : "changed ") + o->id());
        };
        return r;
    }
};

struct WatchesFixture {
    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    SharedObjects shared;
    SharedListWatches watches{api, shared};

    // Two readers of every pod that both hear the first list, and its watch open.
    std::pair<SharedListWatches::Subscription, SharedListWatches::Subscription> followTwice(Heard& one, Heard& two) {
        api->holdLists = true;
        auto a = follow(one);
        auto b = follow(two);
        api->holdLists = false;
        EXPECT_TRUE(waitUntil([&] { return api->watchOf(kPodsRef.id()) != nullptr && !two.lines.empty(); }));
        return {std::move(a), std::move(b)};
    }

    // Follows the pods of `ns` (none: every namespace).
    SharedListWatches::Subscription follow(Heard& heard, std::optional<std::string> ns = std::nullopt) {
        return watches.subscribe(kPodsRef, std::move(ns), heard.reader());
    }
};

} // namespace

TEST(SharedListWatchesTest, ReadersOfOneCollectionShareOneListAndOneWatch) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x"), pod("b", "y")};
    f.api->holdLists = true;
    Heard first, second, other;
    auto a = f.follow(first);
    auto b = f.follow(second);
    auto c = f.follow(other, std::string("a")); // another namespace
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
    EXPECT_EQ(f.api->listCalls, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                                    {kSharedPods, std::nullopt}, {kSharedPods, std::string("a")}}));
    EXPECT_EQ(f.watches.runningCount(), 2u);

    const auto watchIn = [&](const std::optional<std::string>& ns) {
        for (FakeClusterApi::Watch& w : f.api->watches) {
            if (w.ns == ns) return w.writer;
        }
        throw std::logic_error("no such watch");
    };
    watchIn(std::string("a")).yield(WatchEvent{ET::added, pod("a", "z")});
    watchIn(std::nullopt).yield(WatchEvent{ET::added, pod("c", "w")});
    ASSERT_TRUE(settle());
    const std::vector<std::string> everywhere = {"listed a-x,b-y", "changed c-w"};
    EXPECT_EQ(first.lines, everywhere);
    EXPECT_EQ(second.lines, everywhere);
    EXPECT_EQ(other.lines, (std::vector<std::string>{"listed a-x", "changed a-z"}));
}

TEST(SharedListWatchesTest, ALateReaderGetsTheObjectsHeldThenEveryLaterEvent) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard first, late;
    auto a = f.follow(first);
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kSharedPods) != nullptr; }));
    f.api->push(kSharedPods, ET::added, pod("a", "y"));
    f.api->push(kSharedPods, ET::deleted, pod("a", "x"));

    auto b = f.follow(late);
    EXPECT_TRUE(late.lines.empty()) << "never inside subscribe()";
    ASSERT_TRUE(waitUntil([&] { return !late.lines.empty(); }));
    EXPECT_EQ(late.lines, (std::vector<std::string>{"listed a-y"}));
    f.api->push(kSharedPods, ET::modified, pod("a", "y"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(late.lines, (std::vector<std::string>{"listed a-y", "changed a-y"}));
    EXPECT_EQ(first.lines.back(), "changed a-y");
    EXPECT_EQ(f.api->listCalls.size(), 1u);
    EXPECT_EQ(f.api->watches.size(), 1u);
}

TEST(SharedListWatchesTest, AReaderJoiningWhileTheListIsHandedOutStillHearsIt) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard first, joiner;
    SharedListWatches::Subscription joined;
    SharedListWatches::Reader reader = first.reader();
    const auto heardList = reader.listed;
    reader.listed = [&](const std::vector<SharedListWatches::ObjectPtr>& items, bool relist) {
        heardList(items, relist);
        if (!joined.isActive()) joined = f.follow(joiner); // e.g. a view opened by the first list
    };
    auto a = f.watches.subscribe(kPodsRef, std::nullopt, std::move(reader));
    ASSERT_TRUE(waitUntil([&] { return !joiner.lines.empty(); }));
    f.api->push(kSharedPods, ET::added, pod("a", "y"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(joiner.lines, (std::vector<std::string>{"listed a-x", "changed a-y"}));
    EXPECT_EQ(first.lines, (std::vector<std::string>{"listed a-x", "changed a-y"}));
    EXPECT_EQ(f.api->listCalls.size(), 1u);
}

TEST(SharedListWatchesTest, AnExpiredWatchRelistsForEveryReader) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard first, second;
    auto [a, b] = f.followTwice(first, second);
    f.api->objects[kSharedPods] = {pod("a", "y")};
    f.api->expire(kSharedPods);
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
    const std::vector<std::string> expected = {"listed a-x", "relisted a-y"};
    EXPECT_EQ(first.lines, expected);
    EXPECT_EQ(second.lines, expected);
    EXPECT_EQ(f.api->listCalls.size(), 2u);
}

TEST(SharedListWatchesTest, AReaderJoiningToRelistHasTheCollectionListedAgainForEveryReader) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard held;
    auto a = f.follow(held);
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kSharedPods) != nullptr && !held.lines.empty(); }));
    const auto oldWatch = f.api->watchOf(kSharedPods)->writer;

    // The cluster changed and no event said so: the new reader's list replaces what both hold,
    // and the watch follows on from it.
    f.api->objects[kSharedPods] = {pod("a", "y")};
    f.api->listVersion = "200";
    f.api->holdLists = true;
    Heard fresh;
    auto b = f.watches.subscribe(kPodsRef, std::nullopt, fresh.reader(), SharedListWatches::Join::relist);
    ASSERT_EQ(f.api->listCalls.size(), 2u);
    oldWatch.yield(WatchEvent{ET::added, pod("a", "z")}); // while the list is on its way
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fresh.lines.empty()) << "it waits for its list, not for the objects held";
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return !fresh.lines.empty(); }));
    EXPECT_EQ(fresh.lines, (std::vector<std::string>{"listed a-y"}));
    EXPECT_EQ(held.lines, (std::vector<std::string>{"listed a-x", "changed a-z", "relisted a-y"}));
    EXPECT_TRUE(oldWatch.isCancelled());
    ASSERT_EQ(f.api->watches.size(), 2u);
    EXPECT_EQ(f.api->watches.back().resourceVersion, std::optional<std::string>("200"));
    f.api->push(kSharedPods, ET::deleted, pod("a", "y"));
    EXPECT_EQ(fresh.lines.back(), "deleted a-y");
    EXPECT_EQ(held.lines.back(), "deleted a-y");

    // A list that fails reaches only the reader that asked for it; the others keep their watch.
    f.api->failingLists.insert(kSharedPods);
    Heard refused;
    auto c = f.watches.subscribe(kPodsRef, std::nullopt, refused.reader(), SharedListWatches::Join::relist);
    ASSERT_TRUE(waitUntil([&] { return !refused.lines.empty(); }));
    EXPECT_EQ(refused.lines, (std::vector<std::string>{"failed"}));
    f.api->push(kSharedPods, ET::added, pod("a", "w"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(held.lines.back(), "changed a-w");
    EXPECT_EQ(fresh.lines.back(), "changed a-w");
    EXPECT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(f.watches.runningCount(), 1u);
    EXPECT_EQ(f.api->watches.size(), 2u);
}

TEST(SharedListWatchesTest, AFailedListTellsEveryReaderAndTheNextSubscriberListsAfresh) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    f.api->failingLists.insert(kSharedPods);
    f.api->holdLists = true;
    Heard first, second, next;
    auto a = f.follow(first);
    auto b = f.follow(second);
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return f.api->listsEnded == 1; }));
    EXPECT_EQ(first.lines, (std::vector<std::string>{"failed"}));
    EXPECT_EQ(second.lines, (std::vector<std::string>{"failed"}));
    EXPECT_EQ(f.watches.runningCount(), 0u);

    f.api->failingLists.clear();
    auto c = f.follow(next);
    ASSERT_TRUE(waitUntil([&] { return !next.lines.empty(); }));
    EXPECT_EQ(next.lines, (std::vector<std::string>{"listed a-x"}));
    EXPECT_EQ(f.api->listCalls.size(), 2u);
    EXPECT_EQ(first.lines.size(), 1u) << "the ended list-watch's readers hear nothing more";
}

TEST(SharedListWatchesTest, TheLastReaderLeavingCancelsTheListWatch) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard first, second;
    auto [a, b] = f.followTwice(first, second);
    const auto writer = f.api->watchOf(kSharedPods)->writer;

    a = {};
    f.api->push(kSharedPods, ET::added, pod("a", "y"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(writer.isCancelled());
    EXPECT_EQ(first.lines, (std::vector<std::string>{"listed a-x"})) << "a dropped reader hears nothing";
    EXPECT_EQ(second.lines.back(), "changed a-y");

    b = {};
    ASSERT_TRUE(waitUntil([&] { return writer.isCancelled(); }));
    EXPECT_EQ(f.watches.runningCount(), 0u);
    // The next reader starts it again.
    Heard again;
    auto c = f.follow(again);
    ASSERT_TRUE(waitUntil([&] { return !again.lines.empty(); }));
    EXPECT_EQ(f.api->listCalls.size(), 2u);
}

TEST(SharedListWatchesTest, AReaderMayDropSubscriptionsFromItsOwnCallback) {
    WatchesFixture f;
    f.api->objects[kSharedPods] = {pod("a", "x")};
    Heard other;
    SharedListWatches::Subscription self, second;
    SharedListWatches::Reader dropping;
    dropping.listed = [](const auto&, bool) {};
    dropping.apply = [&](ET, const SharedListWatches::ObjectPtr&) {
        self = {};
        second = {}; // the last reader: the list-watch is cancelled inside its own event
    };
    f.api->holdLists = true;
    self = f.watches.subscribe(kPodsRef, std::nullopt, dropping);
    second = f.follow(other);
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kSharedPods) != nullptr && !other.lines.empty(); }));
    const auto writer = f.api->watchOf(kSharedPods)->writer;
    f.api->push(kSharedPods, ET::added, pod("a", "y"));
    ASSERT_TRUE(waitUntil([&] { return writer.isCancelled(); }));
    EXPECT_EQ(other.lines, (std::vector<std::string>{"listed a-x"})) << "dropped before its turn";
}
