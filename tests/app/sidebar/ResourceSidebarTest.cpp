// The resource sidebar over a session against the local API server: groups and custom
// resources, choosing kinds, the Issues row and the count capsules, and a language switch.
#include "app/sidebar/ResourceSidebar.h"

#include "app/common/CountCapsule.h"
#include "app/sidebar/SidebarRow.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace tolvik::test;

// Drives a real ResourceSidebar by mouse clicks and cluster changes, and reads the effect from
// both the session and the rows. A test may first add objects to the simulated cluster, then calls
// start(), which connects a session and shows a sidebar on it. Clicks travel from row to session
// and are checked at once, while cluster changes come back through the server's watches, so tests
// wait on the session's counts before they look at the widgets. The sidebar works on a plain
// pointer to the session and therefore has to go first, in TearDown as well as before a second
// start().
struct ResourceSidebarTest : ::testing::Test {
    SimCluster cluster{quietCluster()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    // Declared after session so that it is also destroyed before it.
    std::unique_ptr<ResourceSidebar> sidebar;

    // Only fills the cluster. Connecting is left to start(), so that a test can choose what the
    // session finds when it begins.
    void SetUp() override {
        cluster.put(simPod("default", "web-1"));
        cluster.put(simNode("node-a", true));
    }
    // Can run twice in one test, but the old sidebar must be reset first, because the assignment
    // to session destroys the object it points to. A failed ASSERT here leaves only this helper,
    // not the test that called it.
    void start() {
        session = startedSession(cluster, auth);
        ASSERT_TRUE(session);
        sidebar = std::make_unique<ResourceSidebar>(session.get());
        sidebar->resize(200, 860);
        // Really shown, because isVisible() is false for any child of a hidden window and the
        // capsule checks would then mean nothing.
        sidebar->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        sidebar.reset();
        // The session is null if a test never got through start().
        if (session) session->stop();
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // A click on a row's empty space, right of its text.
    static void clickEmptySpace(SidebarRow* row) {
        // 40 pixels in from the right edge at half height; in a row 200 wide that is x = 160.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    }
};

TEST_F(ResourceSidebarTest, FiveGroupsAndCustomResourcesOnlyWhenThereAreAny) {
    start();
    EXPECT_EQ(sidebar->sectionTitles(), (QStringList{"WORKLOADS", "NETWORK", "CONFIG", "STORAGE", "CLUSTER"}));
    EXPECT_EQ(sidebar->rowFor(ResourceKind::pods)->text(), "Pods");
    EXPECT_EQ(sidebar->rowFor(ResourceKind::pods)->symbol(), "shippingbox");
    EXPECT_EQ(sidebar->rowFor(ResourceKind::nodes)->symbol(), "server.rack");
    sidebar.reset();
    session->stop();
    // Lets the first session's watches close on the server before the cluster changes, so that
    // what follows belongs to the second session alone.
    ASSERT_TRUE(waitUntil([&] { return cluster.server().activeWatches() == 0; }));

    // Two kinds of one name from two groups: two rows with the same label, in the session's order.
    cluster.put(simCrd("b.example.com", "Widget", "widgets"));
    cluster.put(simCrd("a.example.com", "Widget", "widgets"));
    cluster.put(simCrd("example.com", "Backup", "backups"));
    start();
    // Custom resources reach the session some time after the start, so the rows are read only once
    // all three are known.
    ASSERT_TRUE(waitUntil([&] { return session->customResources().size() == 3; }));
    EXPECT_EQ(sidebar->sectionTitles().last(), "CUSTOM RESOURCES");
    std::vector<QString> labels;
    for (SidebarRow* row : sidebar->customRows()) {
        labels.push_back(row->text());
        EXPECT_EQ(row->symbol(), "puzzlepiece.extension");
        EXPECT_FALSE(row->capsule()->isVisible());
    }
    ASSERT_EQ(labels.size(), 3u);
    // Backup comes first although it was put last, so the order is not that of creation.
    EXPECT_EQ(labels[0], "Backup");
    EXPECT_EQ(labels[1], "Widget");
    EXPECT_EQ(labels[2], "Widget");

    // A click on a custom resource row lists it.
    const ResourceRef backups = session->customResources()[0];
    // Found by id, because a label can belong to two rows, as with Widget.
    click(sidebar->customRowFor(backups.id()));
    EXPECT_EQ(session->selectedRef(), backups);
    EXPECT_TRUE(sidebar->customRowFor(backups.id())->isHighlighted());
}

TEST_F(ResourceSidebarTest, AClickOnAKindRowSelectsItAndHighlightsIt) {
    start();
    SidebarRow* pods = sidebar->rowFor(ResourceKind::pods);
    SidebarRow* deployments = sidebar->rowFor(ResourceKind::deployments);
    // Pods is the selected kind from the start, without a click.
    EXPECT_TRUE(pods->isHighlighted());
    EXPECT_TRUE(pods->hasSelectionBar());
    EXPECT_EQ(pods->symbolColor(), Brand::accent());

    clickEmptySpace(deployments);
    EXPECT_EQ(session->selectedRef(), ResourceKinds::ref(ResourceKind::deployments));
    EXPECT_TRUE(session->isLoading()); // a new kind is listed
    EXPECT_TRUE(deployments->isHighlighted());
    EXPECT_FALSE(pods->isHighlighted());
    // rgb() drops the alpha of a colour, so the white is compared here and its opacity separately:
    // 0.55 × 255 = 140.25, stored as 140.
    EXPECT_EQ(pods->symbolColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(pods->symbolColor().alpha(), 140); // 0.55
}

TEST_F(ResourceSidebarTest, CountsOpenTheIssuesViewWithoutChangingTheKind) {
    start();
    SidebarRow* issues = sidebar->issuesRow();
    EXPECT_EQ(issues->symbol(), "checkmark.circle");
    EXPECT_FALSE(issues->capsule()->isVisible());
    EXPECT_FALSE(sidebar->rowFor(ResourceKind::pods)->capsule()->isVisible());

    cluster.put(simPod("default", "crash-1", "CrashLoopBackOff"));
    // Setting the node's first condition to "False" makes the session count node-a as not ready.
    cluster.server().modify("v1", "Node", "", "node-a", [](sim::Json& n) { n["status"]["conditions"][0]["status"] = "False"; });
    // Both counts are awaited together, since the pod and the node change reach the session
    // asynchronously.
    ASSERT_TRUE(waitUntil([&] { return session->unhealthyPodCount() == 1 && session->notReadyNodeCount() == 1; }));
    CountCapsule* podCount = sidebar->rowFor(ResourceKind::pods)->capsule();
    CountCapsule* nodeCount = sidebar->rowFor(ResourceKind::nodes)->capsule();
    EXPECT_TRUE(podCount->isVisible());
    EXPECT_EQ(podCount->text(), "1");
    EXPECT_EQ(podCount->toolTip(), "1 unhealthy pod — click to view");
    EXPECT_EQ(nodeCount->toolTip(), "1 NotReady node — click to view");
    EXPECT_EQ(issues->symbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(issues->symbolColor(), systemColor(SystemColor::orange));
    // The sum of both problems: one pod and one node.
    EXPECT_EQ(issues->capsule()->text(), "2");

    cluster.put(simPod("default", "crash-2", "ErrImagePull"));
    ASSERT_TRUE(waitUntil([&] { return session->unhealthyPodCount() == 2; }));
    // Read through the pointer taken earlier: the capsule is updated in place, not replaced.
    EXPECT_EQ(podCount->toolTip(), "2 unhealthy pods — click to view");

    // The Pods capsule while Deployments is listed: the Issues view, the kind stays.
    click(sidebar->rowFor(ResourceKind::deployments));
    // The capsule sits in the Pods row, so this click must not also count as a click on the row,
    // which would select Pods.
    click(podCount);
    EXPECT_TRUE(session->showingIssues());
    EXPECT_EQ(session->selectedRef(), ResourceKinds::ref(ResourceKind::deployments));
    EXPECT_TRUE(issues->isHighlighted());
    // Two rows are highlighted now, Issues and the kind that stays selected; the missing selection
    // bar sets the Issues row apart.
    EXPECT_FALSE(issues->hasSelectionBar());
    EXPECT_EQ(issues->symbolColor(), Brand::accent());
    EXPECT_TRUE(sidebar->rowFor(ResourceKind::deployments)->isHighlighted());

    // A click on the selected kind's row leaves the Issues view.
    click(sidebar->rowFor(ResourceKind::deployments));
    // The kind was already selected, so the row has to act on the click even though the selection
    // does not change.
    EXPECT_FALSE(session->showingIssues());
    EXPECT_FALSE(issues->isHighlighted());
}

TEST_F(ResourceSidebarTest, TheIssuesRowClosesAnOpenObject) {
    start();
    // Needs at least one listed object; SetUp's web-1 provides it, as Pods is the kind listed
    // first.
    session->setSelectedObjectID(session->objects()[0]->id());
    ASSERT_TRUE(session->detailOpen());
    clickEmptySpace(sidebar->issuesRow());
    EXPECT_FALSE(session->selectedObjectID().has_value());
    EXPECT_FALSE(session->detailOpen());
    EXPECT_TRUE(session->showingIssues());
    EXPECT_EQ(session->selectedRef(), ResourceKinds::ref(ResourceKind::pods));
    EXPECT_FALSE(session->isLoading()); // nothing reloaded
}

TEST_F(ResourceSidebarTest, ALanguageSwitchRetitlesGroupsAndTheTranslatedKinds) {
    start();
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    // Delivered by hand and handled before sendEvent returns, so the new titles can be read
    // straight away. The event stays owned by the test and is sent again below.
    QCoreApplication::sendEvent(sidebar.get(), &change);
    EXPECT_EQ(sidebar->sectionTitles().first(), QString::fromStdString(L10n::t("Workloads")).toUpper());
    EXPECT_EQ(sidebar->issuesRow()->text(), QString::fromStdString(L10n::t("Issues")));
    // Without this, a missing translation would go unnoticed, as the line above compares with
    // whatever t() returns.
    EXPECT_NE(sidebar->issuesRow()->text(), "Issues");
    EXPECT_EQ(sidebar->rowFor(ResourceKind::persistentVolumeClaims)->text(), QString::fromStdString(L10n::t("Volume Claims")));
    EXPECT_EQ(sidebar->rowFor(ResourceKind::pods)->text(), "Pods");
    // The language is shared by the whole process, so it is set back for the tests that run after
    // this one.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(sidebar.get(), &change);
    EXPECT_EQ(sidebar->issuesRow()->text(), "Issues");
}

} // namespace
} // namespace tolvik
