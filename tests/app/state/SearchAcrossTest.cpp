#include "app/state/SearchAcross.h"
#include "app/state/SessionTypes.h"

#include "infra/async/Await.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {

struct Obj {
    QString name;
};
using Hit = SearchHit<int, Obj>;

struct FakeCluster {
    std::map<int, std::vector<QString>> kinds; // kind -> names; a missing kind fails to list
    int inFlight = 0;
    int maxInFlight = 0;
    int requests = 0;
};

QCoro::Task<std::vector<std::shared_ptr<const Obj>>> listKind(std::shared_ptr<FakeCluster> c, int kind, CancelToken t) {
    ++c->requests;
    ++c->inFlight;
    c->maxInFlight = std::max(c->maxInFlight, c->inFlight);
    co_await sleepFor(std::chrono::milliseconds(2 + kind % 3), t);
    --c->inFlight;
    auto it = c->kinds.find(kind);
    if (it == c->kinds.end()) throw TolvikError("not served");
    std::vector<std::shared_ptr<const Obj>> out;
    for (const QString& n : it->second) out.push_back(std::make_shared<const Obj>(Obj{n}));
    co_return out;
}

SearchPlan<int, Obj> planFor(std::shared_ptr<FakeCluster> c) {
    SearchPlan<int, Obj> plan;
    plan.listKind = [c](int kind, CancelToken t) { return listKind(c, kind, t); };
    plan.nameOf = [](const Obj& o) { return o.name; };
    plan.rank = [](std::vector<Hit>& hits, const QString& q) {
        std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
            const QString x = a.object->name.toLower(), y = b.object->name.toLower();
            const bool px = x.startsWith(q), py = y.startsWith(q);
            return px != py ? px : x < y;
        });
    };
    return plan;
}

std::vector<QString> hitNames(const std::vector<Hit>& hits) {
    std::vector<QString> out;
    for (const auto& h : hits) out.push_back(h.object->name);
    return out;
}

} // namespace

TEST(SearchAcrossTest, FindsRanksAndSkipsKindsThatFail) {
    auto c = std::make_shared<FakeCluster>();
    c->kinds = {{0, {"web-api", "db"}}, {1, {"api-gateway", "Web"}}, {3, {"my-API"}}};
    for (int k = 4; k < 12; ++k) c->kinds[k] = {};
    std::vector<int> kinds;
    for (int k = 0; k < 12; ++k) kinds.push_back(k); // kind 2 fails
    const auto hits = test::runTask(searchAcross<int, Obj>(kinds, "API", planFor(c), {}));
    EXPECT_EQ(hitNames(hits), (std::vector<QString>{"api-gateway", "my-API", "web-api"}));
    EXPECT_EQ(c->requests, 12);
    EXPECT_LE(c->maxInFlight, 5);
    EXPECT_EQ(c->maxInFlight, 5);
}

TEST(SearchAcrossTest, EmptyQueryAsksNothingAndResultsStopAtFifty) {
    auto c = std::make_shared<FakeCluster>();
    for (int i = 0; i < 60; ++i) c->kinds[i % 2].push_back(QString("pod-%1").arg(i, 2, 10, QChar('0')));
    EXPECT_TRUE(test::runTask(searchAcross<int, Obj>({0, 1}, "", planFor(c), {})).empty());
    EXPECT_EQ(c->requests, 0);
    const auto hits = test::runTask(searchAcross<int, Obj>({0, 1}, "pod", planFor(c), {}));
    ASSERT_EQ(hits.size(), 50u);
    EXPECT_EQ(hits.front().object->name, "pod-00");
    EXPECT_EQ(hits.back().object->name, "pod-49");
}

TEST(SearchAcrossTest, ACancelledSearchEndsWithTheHitsItHas) {
    auto c = std::make_shared<FakeCluster>();
    std::vector<int> kinds;
    for (int k = 0; k < 30; ++k) {
        c->kinds[k] = {QString("web-%1").arg(k)};
        kinds.push_back(k);
    }
    // The caller gives up as the eleventh kind starts to list.
    CancelSource source;
    SearchPlan<int, Obj> plan = planFor(c);
    plan.listKind = [c, &source](int kind, CancelToken t) {
        if (kind == 10) source.cancel();
        return listKind(c, kind, t);
    };
    std::vector<Hit> hits;
    EXPECT_NO_THROW(hits = test::runTask(searchAcross<int, Obj>(kinds, "web", plan, source.token())));
    EXPECT_LE(hits.size(), 10u);
    EXPECT_LE(c->requests, 11);
}

TEST(SessionTypesTest, TargetPortNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {
        {"8080", 8080}, {"+80", 80}, {"-1", -1}, {"http", std::nullopt}, {"", std::nullopt},
        {"80a", std::nullopt}, {" 80", std::nullopt}, {"+", std::nullopt}, {"+-5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(targetPortNumber(c.text), c.number);
    }
}

TEST(SessionTypesTest, ErrorTexts) {
    EXPECT_EQ(ForwardSetupError(ForwardSetupError::Reason::noSelector).description(),
              "This service has no pod selector (headless/external) — forward one of its pods directly.");
    EXPECT_EQ(ForwardSetupError(ForwardSetupError::Reason::noBackingPod).description(),
              "No pod matches the service selector.");
    EXPECT_EQ(RollbackError("web-5d8").description(), "ReplicaSet 'web-5d8' has no pod template to roll back to.");
}
