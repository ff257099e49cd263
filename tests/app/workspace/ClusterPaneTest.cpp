// The cluster pane over a session against the local API server: the three columns, the
// detail pane's width under drags and window resizes, and the middle column's switch to
// the Issues view and back.
#include "app/workspace/ClusterPane.h"

#include "app/issues/IssuesView.h"
#include "app/workspace/PaneDivider.h"
#include "app/sidebar/ResourceSidebar.h"
#include "tests/app/workspace/WorkspaceFixtures.h"

#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace tolvik::test;

// A stand-in for a hosted view that counts how many were made.
struct Made {
    int lists = 0, details = 0;
};

struct ClusterPaneTest : ::testing::Test {
    SimCluster cluster{quietCluster()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    Made made;
    std::unique_ptr<ClusterPane> pane;

    void SetUp() override {
        cluster.put(simPod("default", "web-1"));
        session = startedSession(cluster, auth);
        ASSERT_TRUE(session);
        pane = std::make_unique<ClusterPane>(session.get(), 420, toasts);
        pane->setObjectListFactory([this](ClusterSession&, ToastCenter&) {
            ++made.lists;
            auto* w = new QWidget;
            w->setObjectName("list");
            return w;
        });
        pane->setDetailPaneFactory([this](ClusterSession&, ToastCenter&) {
            ++made.details;
            auto* w = new QWidget;
            w->setObjectName("detail");
            return w;
        });
        pane->resize(1360, 800);
        pane->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        pane.reset();
        if (session) session->stop();
    }
    void openObject() { session->setSelectedObjectID(session->objects()[0]->id()); }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(ClusterPaneTest, ColumnsSidebarListAndTheDetailPaneWhileAnObjectIsOpen) {
    EXPECT_EQ(pane->sidebar()->geometry(), QRect(0, 0, 200, 800));
    ASSERT_NE(pane->middle(), nullptr);
    EXPECT_EQ(pane->middle()->objectName(), "list");
    EXPECT_EQ(pane->middle()->geometry(), QRect(201, 0, 1159, 800));
    EXPECT_EQ(pane->detail(), nullptr);
    EXPECT_FALSE(pane->divider()->isVisible());

    openObject();
    ASSERT_NE(pane->detail(), nullptr);
    EXPECT_EQ(pane->detail()->geometry(), QRect(940, 0, 420, 800));
    EXPECT_EQ(pane->middle()->geometry().right(), 938); // then the divider's line at 939
    EXPECT_TRUE(pane->divider()->isVisible());
    EXPECT_EQ(pane->divider()->width(), 10);
    EXPECT_EQ(pane->divider()->cursor().shape(), Qt::SplitHCursor);

    // Closing keeps the width; the pane reopens at the same width.
    pane->clampDetailWidth(-30, pane->width());
    session->setSelectedObjectID(std::nullopt);
    flushDeletes();
    EXPECT_EQ(pane->detail(), nullptr);
    EXPECT_EQ(pane->middle()->geometry().width(), 1159);
    openObject();
    EXPECT_EQ(pane->detail()->width(), 450);
    EXPECT_EQ(made.lists, 1);
    EXPECT_EQ(made.details, 2);
}

TEST_F(ClusterPaneTest, DraggingTheDividerResizesTheDetailPaneWithinItsLimits) {
    openObject();
    // Fifty points to the left in steps of ten: the first step is not reported.
    dragDivider(pane->divider(), {-10, -20, -30, -40, -50});
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 460);
    EXPECT_EQ(pane->detail()->width(), 460);
    EXPECT_EQ(pane->divider()->lastX(), 0);

    dragDivider(pane->divider(), {-10, -1000});
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 840);
    dragDivider(pane->divider(), {10, 2000});
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 280);
}

// The divider's line takes one point of the row; its 10-point band lies over the columns
// beside it, and a drag begun anywhere in the band resizes the detail pane.
TEST_F(ClusterPaneTest, TheDividerTakesOneLineOfTheRowAndIsGrabbedBesideIt) {
    openObject();
    for (const int width : {1360, 980}) {
        SCOPED_TRACE(width);
        pane->resize(width, 800);
        QCoreApplication::processEvents();
        const QRect middle = pane->middle()->geometry(), detail = pane->detail()->geometry();
        EXPECT_EQ(middle.left(), 201);
        EXPECT_EQ(detail.left(), middle.right() + 2);  // the line between them
        EXPECT_EQ(detail.right(), width - 1);
        EXPECT_EQ(200 + 1 + middle.width() + 1 + detail.width(), width);
    }
    pane->resize(1360, 800);
    QCoreApplication::processEvents();

    struct Case {
        int offset;  // from the line
        bool grabs;
    };
    for (const Case c : {Case{-5, false}, Case{-4, true}, Case{0, true}, Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(c.offset);
        const int line = pane->detail()->geometry().left() - 1;
        const QPoint at(line + c.offset, 300);
        EXPECT_EQ(pane->childAt(at) == pane->divider(), c.grabs);
        // Through the window, as the pointer does: press, move 30 to the left in steps, release.
        const double before = pane->detailWidth();
        QWindow* window = pane->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int step : {10, 20, 30}) QTest::mouseMove(window, at - QPoint(step, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at - QPoint(30, 0));
        // The first movement is not reported: 20 of the 30.
        EXPECT_DOUBLE_EQ(pane->detailWidth(), c.grabs ? before + 20 : before);
    }
}

TEST_F(ClusterPaneTest, AWindowResizeOnlyPushesTheWidthBackInside) {
    openObject();
    pane->clampDetailWidth(-280, pane->width());
    ASSERT_DOUBLE_EQ(pane->detailWidth(), 700);
    pane->resize(980, 600);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 460);
    EXPECT_EQ(pane->detail()->geometry(), QRect(520, 0, 460, 600));
    pane->resize(1360, 600);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 460);

    pane->resize(760, 600); // narrower than 800: 280, and no drag changes it
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 280);
    dragDivider(pane->divider(), {-10, -60});
    EXPECT_DOUBLE_EQ(pane->detailWidth(), 280);
}

TEST_F(ClusterPaneTest, TheIssuesViewTakesTheMiddleUntilAKindIsChosen) {
    openObject();
    session->setSelectedObjectID(std::nullopt); // what the sidebar's Issues row does first
    session->setShowingIssues(true);
    flushDeletes();
    ASSERT_NE(dynamic_cast<IssuesView*>(pane->middle()), nullptr);
    EXPECT_EQ(pane->detail(), nullptr);

    session->select(ResourceKinds::ref(ResourceKind::pods));
    flushDeletes();
    ASSERT_NE(pane->middle(), nullptr);
    EXPECT_EQ(pane->middle()->objectName(), "list");
    EXPECT_EQ(made.lists, 2); // the list comes back anew
}

TEST_F(ClusterPaneTest, ASessionThatGoesTakesItsHostedViewsWithIt) {
    openObject();
    QPointer<QWidget> list = pane->middle();
    QPointer<QWidget> detail = pane->detail();
    session->stop();
    session.reset();
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(detail.isNull());
    EXPECT_EQ(pane->session(), nullptr);
    EXPECT_EQ(pane->sidebar()->session(), nullptr);
    EXPECT_FALSE(pane->divider()->isVisible());
}

} // namespace
} // namespace tolvik
