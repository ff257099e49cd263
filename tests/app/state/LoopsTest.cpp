// The session's loops with stand-in sources: list then watch with relist on expiry,
// the metrics poll, and the health tally.
#include "app/state/HealthTally.h"
#include "app/state/ListWatchLoop.h"
#include "app/state/MetricsPoll.h"

#include "infra/async/Await.h"
#include "infra/async/TaskSlot.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {

struct Page {
    std::vector<int> items;
    std::string resourceVersion;
};

struct Expired : TolvikError {
    Expired() : TolvikError("expired") {}
};
struct Broken : TolvikError {
    Broken() : TolvikError("broken") {}
};

// A scripted cluster: each list answers with the next page (or error); each watch opens a
// channel whose writer the test keeps.
struct FakeSource {
    std::vector<std::function<Page()>> lists; // consumed in order
    std::size_t listCalls = 0;
    std::vector<std::string> watchedFrom;
    std::optional<Stream<int>::Writer> writer;
    std::shared_ptr<test::Gate> listGate; // none: lists answer at once

    std::vector<std::pair<std::vector<int>, bool>> listed;
    std::vector<std::pair<std::string, bool>> failures;
    std::vector<int> applied;

    ListWatchPlan<Page, int> plan() {
        ListWatchPlan<Page, int> p;
        p.list = [this](CancelToken) -> QCoro::Task<Page> { return list(this); };
        p.watch = [this](const Page& page, CancelToken) {
            watchedFrom.push_back(page.resourceVersion);
            auto [stream, w] = Stream<int>::channel();
            writer = w;
            return std::move(stream);
        };
        p.isExpired = [](const std::exception_ptr& e) { return holdsError<Expired>(e); };
        p.listed = [this](Page&& page, bool relist) { listed.emplace_back(page.items, relist); };
        p.listFailed = [this](const std::exception_ptr& e, bool relist) { failures.emplace_back(describe(e), relist); };
        p.apply = [this](int&& v) { applied.push_back(v); };
        return p;
    }

    // Answers when the gate opens, if there is one, late on purpose: it ignores the loop's
    // token, as a request that is already answered would.
    static QCoro::Task<Page> list(FakeSource* self) {
        if (std::shared_ptr<test::Gate> gate = self->listGate) co_await gate->wait();
        co_return self->lists.at(self->listCalls++)();
    }
};

Page page(std::vector<int> items, std::string rv) { return Page{std::move(items), std::move(rv)}; }

} // namespace

TEST(ListWatchLoopTest, ListsWatchesAndListsAgainInPlaceWhenTheResumePointExpires) {
    FakeSource src;
    src.lists = {[] { return page({1, 2}, "10"); }, [] { return page({2, 3}, "20"); }};
    TaskSlot slot;
    auto plan = src.plan();
    slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
    ASSERT_TRUE(test::waitUntil([&] { return src.writer.has_value(); }));
    EXPECT_EQ(src.listed, (std::vector<std::pair<std::vector<int>, bool>>{{{1, 2}, false}}));
    src.writer->yield(5);
    src.writer->yield(6);
    ASSERT_TRUE(test::waitUntil([&] { return src.applied.size() == 2; }));
    src.writer->fail(std::make_exception_ptr(Expired()));
    ASSERT_TRUE(test::waitUntil([&] { return src.listed.size() == 2; }));
    EXPECT_EQ(src.listed[1], (std::pair<std::vector<int>, bool>{{2, 3}, true}));
    EXPECT_EQ(src.watchedFrom, (std::vector<std::string>{"10", "20"}));
    src.writer->yield(7);
    ASSERT_TRUE(test::waitUntil([&] { return src.applied.size() == 3; }));
    EXPECT_TRUE(src.failures.empty());
    EXPECT_TRUE(slot.isRunning());
}

TEST(ListWatchLoopTest, FailedListsAreReportedOnceAndEndTheLoop) {
    struct Case {
        const char* name;
        bool failFirst;
    };
    for (const Case c : {Case{"first list", true}, Case{"relist", false}}) {
        SCOPED_TRACE(c.name);
        FakeSource src;
        if (c.failFirst) {
            src.lists = {[]() -> Page { throw Broken(); }};
        } else {
            src.lists = {[] { return page({1}, "1"); }, []() -> Page { throw Broken(); }};
        }
        TaskSlot slot;
        auto plan = src.plan();
        slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
        if (!c.failFirst) {
            ASSERT_TRUE(test::waitUntil([&] { return src.writer.has_value(); }));
            src.writer->fail(std::make_exception_ptr(Expired()));
        }
        ASSERT_TRUE(test::waitUntil([&] { return !slot.isRunning(); }));
        ASSERT_EQ(src.failures.size(), 1u);
        EXPECT_EQ(src.failures[0], (std::pair<std::string, bool>{"broken", !c.failFirst}));
        EXPECT_EQ(src.watchedFrom.size(), c.failFirst ? 0u : 1u);
    }
}

TEST(ListWatchLoopTest, AStreamEndingOtherwiseEndsTheLoopWithoutRelisting) {
    FakeSource src;
    src.lists = {[] { return page({1}, "1"); }};
    TaskSlot slot;
    auto plan = src.plan();
    slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
    ASSERT_TRUE(test::waitUntil([&] { return src.writer.has_value(); }));
    src.writer->fail(std::make_exception_ptr(Broken()));
    ASSERT_TRUE(test::waitUntil([&] { return !slot.isRunning(); }));
    EXPECT_EQ(src.listCalls, 1u);
    EXPECT_TRUE(src.failures.empty());
}

TEST(ListWatchLoopTest, ALateAnswerAfterCancellationWritesNothing) {
    FakeSource src;
    src.listGate = std::make_shared<test::Gate>();
    src.lists = {[] { return page({1}, "1"); }};
    {
        TaskSlot slot;
        auto plan = src.plan();
        slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
        slot.cancel();
    }
    ASSERT_EQ(src.listGate->waiting(), 1u);
    src.listGate->open(); // the answer comes after the cancel
    ASSERT_TRUE(test::waitUntil([&] { return src.listCalls == 1; }));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(src.listCalls, 1u);
    EXPECT_TRUE(src.listed.empty());
    EXPECT_TRUE(src.failures.empty());
    EXPECT_FALSE(src.writer.has_value());
}

TEST(ListWatchLoopTest, CancellingStopsEventsAtOnce) {
    FakeSource src;
    src.lists = {[] { return page({}, "1"); }};
    TaskSlot slot;
    auto plan = src.plan();
    slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
    ASSERT_TRUE(test::waitUntil([&] { return src.writer.has_value(); }));
    src.writer->yield(1); // delivered at once
    slot.cancel();
    src.writer->yield(2);
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(src.applied, (std::vector<int>{1}));
}

namespace {
struct PollProbe {
    int fetches = 0;
    int failAt = -1; // fetch number that fails
    std::vector<int> published;
    int failures = 0;
};

QCoro::Task<int> fetchUsage(std::shared_ptr<PollProbe> probe) {
    const int n = ++probe->fetches;
    if (n == probe->failAt) throw Broken();
    co_return n;
}
} // namespace

TEST(MetricsPollTest, PollsEveryFifteenSecondsAndStopsForGoodOnFailure) {
    auto clock = std::make_shared<test::ManualClock>();
    auto probe = std::make_shared<PollProbe>();
    probe->failAt = 3;
    std::function<QCoro::Task<int>(CancelToken)> fetch = [probe](CancelToken) { return fetchUsage(probe); };
    std::function<void(int&&)> publish = [probe](int&& v) { probe->published.push_back(v); };
    std::function<void()> failed = [probe] { ++probe->failures; };
    TaskSlot slot;
    slot.start([=](CancelToken t) { return runMetricsPoll<int>(fetch, publish, failed, clock, t); });
    EXPECT_EQ(probe->published, (std::vector<int>{1}));
    clock->advance(14'999ms);
    EXPECT_EQ(probe->fetches, 1);
    clock->advance(1ms);
    EXPECT_EQ(probe->published, (std::vector<int>{1, 2}));
    clock->advance(15s);
    EXPECT_EQ(probe->failures, 1);
    EXPECT_FALSE(slot.isRunning());
    clock->advance(60s);
    EXPECT_EQ(probe->fetches, 3);
    EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{15s, 15s}));
}

TEST(MetricsPollTest, CancelledPollPublishesNothingMore) {
    auto clock = std::make_shared<test::ManualClock>();
    auto probe = std::make_shared<PollProbe>();
    std::function<QCoro::Task<int>(CancelToken)> fetch = [probe](CancelToken) { return fetchUsage(probe); };
    std::function<void(int&&)> publish = [probe](int&& v) { probe->published.push_back(v); };
    std::function<void()> failed = [probe] { ++probe->failures; };
    TaskSlot slot;
    slot.start([=](CancelToken t) { return runMetricsPoll<int>(fetch, publish, failed, clock, t); });
    slot.cancel();
    clock->advance(30s);
    EXPECT_EQ(probe->published, (std::vector<int>{1}));
    EXPECT_EQ(probe->failures, 0);
}

namespace {
struct Pod {
    std::string ns, name;
    bool bad;
};
using Tally = HealthTally<Pod>;
Tally::Ptr pod(std::string ns, std::string name, bool bad) {
    return std::make_shared<const Pod>(Pod{std::move(ns), std::move(name), bad});
}
Tally makeTally() {
    return Tally({[](const Pod& p) { return p.ns + "/" + p.name; }, [](const Pod& p) { return p.bad; },
                  [](const Pod& p) { return std::pair{p.ns, p.name}; }});
}
std::vector<std::string> badNames(const Tally& t) {
    std::vector<std::string> out;
    for (const auto& p : t.badInOrder()) out.push_back(p->ns + "/" + p->name);
    return out;
}
// The count and order a full recount gives.
void expectMatchesRecount(const Tally& t) {
    std::vector<std::pair<std::string, std::string>> bad;
    for (const auto& [id, p] : t.objects()) {
        if (p->bad) bad.emplace_back(p->ns, p->name);
    }
    std::sort(bad.begin(), bad.end());
    std::vector<std::string> expected;
    for (const auto& [ns, name] : bad) expected.push_back(ns + "/" + name);
    EXPECT_EQ(t.badCount(), int(bad.size()));
    EXPECT_EQ(badNames(t), expected);
}
} // namespace

TEST(HealthTallyTest, CountsAndOrderAlwaysEqualARecount) {
    Tally t = makeTally();
    t.assign({pod("b", "x", true), pod("a", "z", true), pod("", "solo", true), pod("a", "ok", false)});
    EXPECT_EQ(badNames(t), (std::vector<std::string>{"/solo", "a/z", "b/x"}));
    expectMatchesRecount(t);
    t.upsert(pod("a", "z", false)); // heals
    expectMatchesRecount(t);
    EXPECT_EQ(t.badCount(), 2);
    t.upsert(pod("a", "ok", true)); // breaks
    t.upsert(pod("a", "ok", true)); // same again: counted once
    expectMatchesRecount(t);
    t.remove("b/x");
    t.remove("nope/none");
    expectMatchesRecount(t);
    EXPECT_EQ(badNames(t), (std::vector<std::string>{"/solo", "a/ok"}));
    t.assign({pod("c", "c", false)});
    EXPECT_EQ(t.badCount(), 0);
    EXPECT_EQ(t.objects().size(), 1u);
}
