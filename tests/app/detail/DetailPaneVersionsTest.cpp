// Newer versions of the shown object reaching the detail pane's tab views: the view keeps
// its state and takes the version; a pod's restarts offer its previous instance (and switch
// to it when it was asked for); a Service's reload resolves its pods by its current selector.
#include "app/detail/DetailPane.h"
#include "app/common/PaneControls.h"
#include "app/logs/LogWidgets.h"
#include "app/logs/PodLogsView.h"
#include "app/logs/WorkloadLogsView.h"
#include "app/shell/Screens.h"
#include "kube/core/model/RelatedObjects.h"
#include "sim/Logs.h"
#include "tests/app/detail/DetailSimFixture.h"
#include "tests/app/logs/LogsFixtures.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

struct DetailPaneVersionsTest : DetailSimFixture {
    QWidget window;
    DetailPane* pane = nullptr;

    void TearDown() override {
        delete pane;
        session.stop();
        settle();
    }

    // The pane as the app builds it, or a bare one whose tab views the test makes.
    void openPane(bool appTabs) {
        window.resize(560, 760);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = appTabs ? static_cast<DetailPane*>(makeDetailPane(session, toasts)) : new DetailPane(session, toasts);
        layout->addWidget(pane);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void clickTab(const QString& label) {
        for (TabChip* chip : pane->tabChips()) {
            if (chip->text() != label) continue;
            chip->click();
            return;
        }
        FAIL() << "no tab " << label.toStdString();
    }

    static QStringList texts(const PodLogsView& view) {
        QStringList out;
        for (const auto& line : view.buffer().lines()) out << line.text;
        return out;
    }
    std::string lastLogQuery(const std::string& pod) const {
        const auto requests = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/" + pod + "/log");
        return requests.empty() ? std::string() : requests.back().rawQuery;
    }
};

sim::Json service(const std::string& name, const std::string& app) {
    return {{"apiVersion", "v1"},
            {"kind", "Service"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"uid", "uid-" + name}}},
            {"spec", {{"selector", {{"app", app}}}, {"ports", sim::Json::array({{{"port", 80}}})}}}};
}

} // namespace

TEST_F(DetailPaneVersionsTest, ANewerVersionGoesToTheTabViewBuiltForTheObject) {
    cluster.put(runningPod("web-0"));
    cluster.put(runningPod("web-1"));
    list(ResourceKind::pods, 2);
    selectNamed("web-0");
    openPane(false);
    int built = 0;
    std::vector<std::pair<QWidget*, std::string>> updates;  // view, phase
    pane->setTabViewFactory(
        TabContent::events, [&](ClusterSession&, const K8sObject&) {
            ++built;
            return new QLabel(QStringLiteral("events"));
        },
        [&](QWidget* view, const K8sObject& o) {
            updates.emplace_back(view, std::string(o.string({"status", "phase"}).value_or("")));
        });
    clickTab(QStringLiteral("Events"));
    QWidget* view = pane->tabView();
    ASSERT_NE(view, nullptr);

    cluster.server().modify("v1", "Pod", "default", "web-0", [](sim::Json& p) { p["status"]["phase"] = "Failed"; });
    ASSERT_TRUE(waitUntil([&] { return !updates.empty() && updates.back().second == "Failed"; }));
    EXPECT_EQ(updates.back().first, view);
    EXPECT_EQ(pane->tabView(), view);
    EXPECT_EQ(built, 1);

    // Another object gets a view of its own, built with it; nothing is handed over.
    const std::size_t handed = updates.size();
    selectNamed("web-1");
    EXPECT_EQ(built, 2);
    EXPECT_EQ(updates.size(), handed);
}

TEST_F(DetailPaneVersionsTest, ARestartedContainerOffersItsPreviousInstanceAndAnAskedForOneFollows) {
    cluster->logs().setFollowInterval(std::chrono::milliseconds(0));  // only the lines the test writes
    cluster->logs().setLines("default", "web-0", "app", {"app: first run"});
    cluster->logs().setLines("default", "web-0", "sidecar", {"sidecar: first run"});
    cluster.put(runningPod("web-0", {"app", "sidecar"}));
    list(ResourceKind::pods, 1);
    selectNamed("web-0");
    openPane(true);
    clickTab(QStringLiteral("Logs"));
    auto* logs = qobject_cast<PodLogsView*>(pane->tabView());
    ASSERT_NE(logs, nullptr);
    ASSERT_TRUE(waitUntil([&] { return texts(*logs) == QStringList{"app: first run"}; }));
    EXPECT_TRUE(logs->previousToggle()->isHidden());
    EXPECT_EQ(logs->exitLabelText(), "");

    // The container restarts while the tab is open: its live stream ends, and the pod's newer
    // version offers the previous instance, labelled with its exit.
    ASSERT_TRUE(cluster->restartContainer("default", "web-0", "app", 137, "OOMKilled").has_value());
    ASSERT_TRUE(waitUntil([&] { return !logs->previousToggle()->isHidden() && logs->ended(); }));
    EXPECT_EQ(pane->tabView(), logs);
    EXPECT_EQ(logs->previousToggle()->toolTip(), "Exited 137 · OOMKilled");
    EXPECT_FALSE(logs->previous());
    EXPECT_EQ(logs->exitLabelText(), "");  // shown with the previous instance only
    EXPECT_EQ(texts(*logs), QStringList{"app: first run"});

    logs->previousToggle()->click();
    ASSERT_TRUE(waitUntil([&] {
        return lastLogQuery("web-0") == "tailLines=200&follow=false&previous=true&container=app" && logs->ended();
    }));
    EXPECT_EQ(texts(*logs), QStringList{"app: first run"});
    EXPECT_EQ(logs->exitLabelText(), "Exited 137 · OOMKilled");
    EXPECT_TRUE(static_cast<LogChip*>(logs->previousToggle())->isOn());
    EXPECT_TRUE(logs->followButton()->isHidden());

    // A container without a previous run shows its live log; `previous` stays asked for.
    logs->chooseContainer(QStringLiteral("sidecar"));
    ASSERT_TRUE(waitUntil([&] { return texts(*logs) == QStringList{"sidecar: first run"}; }));
    EXPECT_EQ(lastLogQuery("web-0"), "tailLines=200&follow=true&container=sidecar");
    EXPECT_TRUE(logs->previous());
    EXPECT_FALSE(logs->showsPrevious());
    EXPECT_TRUE(logs->previousToggle()->isHidden());
    EXPECT_EQ(logs->exitLabelText(), "");

    // The moment it restarts, the view switches to its previous instance on its own.
    ASSERT_TRUE(cluster->restartContainer("default", "web-0", "sidecar", 1, "Error").has_value());
    ASSERT_TRUE(waitUntil([&] {
        return lastLogQuery("web-0") == "tailLines=200&follow=false&previous=true&container=sidecar" &&
               logs->ended() && texts(*logs) == QStringList{"sidecar: first run"};
    }));
    EXPECT_TRUE(logs->showsPrevious());
    EXPECT_EQ(logs->exitLabelText(), "Exited 1 · Error");
    EXPECT_FALSE(logs->previousToggle()->isHidden());
    EXPECT_TRUE(static_cast<LogChip*>(logs->previousToggle())->isOn());
    EXPECT_EQ(pane->tabView(), logs);
}

TEST_F(DetailPaneVersionsTest, AServicesReloadResolvesItsPodsByItsCurrentSelector) {
    cluster->logs().setFollowInterval(std::chrono::milliseconds(0));
    cluster.put(runningPod("api-1", {"app"}, "api"));
    cluster.put(runningPod("next-1", {"app"}, "next"));
    cluster.put(service("front", "api"));
    list(ResourceKind::services, 2);  // with the default/kubernetes Service
    selectNamed("front");
    openPane(true);
    clickTab(QStringLiteral("Logs"));
    auto* logs = qobject_cast<WorkloadLogsView*>(pane->tabView());
    ASSERT_NE(logs, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logs->pods() == QStringList{"api-1"}; }));

    cluster.server().modify("v1", "Service", "default", "front",
                            [](sim::Json& s) { s["spec"]["selector"] = {{"app", "next"}}; });
    const ResourceRef services = ResourceKinds::ref(ResourceKind::services);
    ASSERT_TRUE(waitUntil([&] { return RelatedObjects::podSelector(logs->object(), services) == std::optional<std::string>("app=next"); }));
    // The running streams go on until the user reloads.
    EXPECT_EQ(logs->pods(), QStringList{"api-1"});
    EXPECT_EQ(pane->tabView(), logs);
    logs->reload();
    ASSERT_TRUE(waitUntil([&] { return logs->pods() == QStringList{"next-1"}; }));
}
