// The merged workload log against the local API server.
#include "app/logs/LogTextView.h"
#include "app/logs/LogWidgets.h"
#include "app/logs/WorkloadLogsView.h"
#include "sim/Logs.h"
#include "tests/app/logs/LogsFixtures.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Checks a log view that merges the pods of one workload, against a simulated API server. The view
// lists the pods matching the object's selector, opens a stream for each, and gathers the lines in
// one buffer, where each carries its pod's name and a tint. Tests seed pods before opening or
// reloading a view, then poll, because both the list and the lines arrive through the event loop.
// The server's follower count shows from outside whether streams were really closed.
class WorkloadLogsViewTest : public ::testing::Test {
protected:
    WorkloadLogsViewTest() : cluster(quietLogs()) {}

    std::unique_ptr<WorkloadLogsView> open(const sim::Json& object, ResourceKind kind) {
        auto view = std::make_unique<WorkloadLogsView>(cluster.client(), objectOf(cluster.put(object)), ResourceKinds::ref(kind));
        view->resize(800, 500);
        view->show();
        return view;
    }
    // `app` is the label value that a workload's selector matches; the container is named "app"
    // whatever value is passed.
    void podWithLog(const std::string& name, const std::string& app, std::vector<std::string> lines) {
        cluster.put(runningPod(name, {"app"}, app));
        cluster->logs().setLines("default", name, "app", std::move(lines));
    }

    SimCluster cluster;
};

} // namespace

TEST_F(WorkloadLogsViewTest, MergesThePodsOfADeploymentTintedByTheirPosition) {
    // Seeded in reverse, so the expected order web-a, web-b cannot come from the order of
    // creation.
    podWithLog("web-b", "web", {"b1"});
    podWithLog("web-a", "web", {"a1", "a2"});
    podWithLog("db-0", "db", {"not mine"});
    auto view = open(deploymentOf("web", "web"), ResourceKind::deployments);
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 3; }));
    EXPECT_EQ(view->pods(), QStringList({"web-a", "web-b"}));
    EXPECT_EQ(view->podBadgeText(), "2 pods");
    EXPECT_EQ(view->podBadgeToolTip(), "web-a\nweb-b");
    const auto lists = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.front().rawQuery, "labelSelector=app%3Dweb&limit=51");
    const auto logs = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/web-a/log");
    ASSERT_EQ(logs.size(), 1u);
    // No container is named, which works only while the pod has a single one; a later test covers
    // a pod with two.
    EXPECT_EQ(logs.front().rawQuery, "tailLines=100&follow=true");
    cluster->logs().append("default", "web-b", "app", "b2");
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 4; }));
    view->flush();
    const auto& shown = view->logText()->renderedLines();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.back(), (LogTextLine{QStringLiteral("web-b"), QStringLiteral("b2"), LogText::podTint(1)}));
    // The tint follows the pod's place in `pods()`, not the order of arrival: web-a is 0 and web-b
    // is 1.
    for (const auto& line : shown) EXPECT_EQ(line.tint, LogText::podTint(*line.prefix == "web-a" ? 0 : 1));

    FakeDesktop desktop;
    // The filter also searches the pod name, ignoring case: neither "b1" nor "b2" contains
    // "WEB-B".
    view->setFilter(QStringLiteral("WEB-B"));
    view->copyVisibleLines();
    EXPECT_EQ(desktop.clipboard, "web-b  b1\nweb-b  b2");
    view->setFilter(QStringLiteral("a2"));
    EXPECT_EQ(view->logText()->plainText(), "web-a  a2");
}

TEST_F(WorkloadLogsViewTest, ReloadStopsTheOldStreamsAndResolvesThePodsAgain) {
    podWithLog("web-a", "web", {"a1"});
    auto view = open(deploymentOf("web", "web"), ResourceKind::deployments);
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1 && cluster->logs().activeFollowers() == 1; }));
    // Following and the filter are changed from their initial state so that the checks after the
    // reload can tell kept settings from reset ones.
    view->toggleFollowing();
    view->setFilter(QStringLiteral("a"));
    podWithLog("web-b", "web", {"b1"});
    view->reload();
    // No events run between the reload and these checks, so the old pods must be dropped at once,
    // not when the new list arrives.
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->pods().isEmpty());
    EXPECT_EQ(view->placeholder()->mode(), LogPlaceholder::Mode::waiting);
    // `lines()` ignores the filter: "b1" from web-b has no "a" in it, yet it counts towards the 2.
    ASSERT_TRUE(waitUntil([&] { return view->pods().size() == 2 && view->buffer().lines().size() == 2; }));
    // Two pods, two followers; a third would be the stream from before the reload.
    EXPECT_TRUE(waitUntil([&] { return cluster->logs().activeFollowers() == 2; }));
    EXPECT_FALSE(view->following());
    EXPECT_EQ(view->buffer().filter(), "a");
    view.reset();
    EXPECT_TRUE(waitUntil([&] { return cluster->logs().activeFollowers() == 0; }));
}

TEST_F(WorkloadLogsViewTest, NoSelectorOrNoPodsShowTheirMessageAndAFailingPodIsSilent) {
    sim::Json service = {{"apiVersion", "v1"},
                         {"kind", "Service"},
                         {"metadata", {{"name", "headless"}, {"namespace", "default"}}},
                         {"spec", {{"ports", sim::Json::array({{{"port", 80}}})}}}};
    auto none = open(service, ResourceKind::services);
    ASSERT_TRUE(waitUntil([&] { return !none->loading(); }));
    EXPECT_EQ(none->placeholder()->text(), "No pods match this workload");
    // Without a selector no list is requested at all, since an unfiltered one would return every
    // pod in the namespace.
    EXPECT_TRUE(cluster.requestsTo("GET", "/api/v1/namespaces/default/pods").empty());

    cluster.put(runningPod("web-two", {"app", "sidecar"}, "web"));  // no container named: the server refuses
    podWithLog("web-one", "web", {"one"});
    auto view = open(deploymentOf("web", "web"), ResourceKind::deployments);
    // The refused pod adds neither a line nor an open stream, so both counts settle at 1 while
    // `pods()` still holds 2.
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1 && view->openStreams() == 1; }));
    EXPECT_FALSE(view->error().has_value());
    EXPECT_EQ(view->pods().size(), 2);
}

TEST_F(WorkloadLogsViewTest, ShowsAtMostTheFirst51Pods) {
    // Starting at 100 keeps every number three digits long, so the names sort in numeric order. 60
    // pods exceed the limit of 51 by 9.
    for (int i = 0; i < 60; ++i) cluster.put(runningPod("many-" + std::to_string(100 + i), {"app"}, "many"));
    auto view = open(deploymentOf("many", "many"), ResourceKind::deployments);
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    EXPECT_EQ(view->pods().size(), 51);
    EXPECT_EQ(view->podBadgeText(), "51 pods");
}

TEST_F(WorkloadLogsViewTest, AHiddenMergedLogKeepsEveryLineAndShowsThemWhenShownAgain) {
    podWithLog("web-a", "web", {"a0"});
    podWithLog("web-b", "web", {"b0"});
    auto view = open(deploymentOf("web", "web"), ResourceKind::deployments);
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 2 && view->openStreams() == 2; }));
    view->flush();
    LogTextView* text = view->logText();
    ASSERT_EQ(text->renderedLines().size(), 2);

    view->hide();  // as its tab goes to the background
    const std::int64_t passes = text->layoutPasses();
    for (int i = 1; i <= 30; ++i) {
        cluster->logs().append("default", "web-a", "app", "a" + std::to_string(i));
        cluster->logs().append("default", "web-b", "app", "b" + std::to_string(i));
    }
    // 2 lines from before plus 30 for each of two pods makes 62, all buffered while the view is
    // hidden.
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 62; }));
    settle();
    EXPECT_EQ(text->layoutPasses(), passes);
    EXPECT_EQ(text->renderedLines().size(), 2) << "nothing handed down while hidden";

    view->show();
    // No flush comes first: `show()` alone must hand down the 60 lines that were held back.
    EXPECT_EQ(text->renderedLines(), view->buffer().visible());
    EXPECT_EQ(text->renderedLines().size(), 62);
    // One layout pass covers the whole backlog, not one for each line or pod.
    EXPECT_EQ(text->layoutPasses(), passes + 1);
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
}
