// The Issues view over a session against the local API server: the empty state, the live
// list in the session's order, and a click that opens the object in the list and the
// detail pane.
#include "app/issues/IssuesView.h"

#include "app/common/CountCapsule.h"
#include "app/issues/IssuesModel.h"
#include "app/issues/SymbolIcon.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "ui-kit/KitStyle.h"

#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace tolvik::test;

// The view holds a pointer to the session, and the session works on the cluster and the auth, so
// the members are declared in that order and destroyed in reverse.
struct IssuesViewTest : ::testing::Test {
    SimCluster cluster{quietCluster()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    std::unique_ptr<IssuesView> view;

    void SetUp() override {
        // One healthy pod on one Ready node: objects exist, but none of them is an issue, so each
        // test starts from the empty state.
        cluster.put(simPod("default", "web-1", {}, "node-a"));
        cluster.put(simNode("node-a", true));
        session = startedSession(cluster, auth);
        ASSERT_TRUE(session);
        session->setShowingIssues(true);
        view = std::make_unique<IssuesView>(session.get());
        view->resize(760, 600);
        view->show();
        // Lets the shown view handle its first events, so that visibility and row positions can be
        // asked for.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The view goes first because it was built on the session. The session is null when
        // SetUp() stopped at its ASSERT, hence the check.
        view.reset();
        if (session) session->stop();
    }
    // Reads one role from each row, top to bottom. Invalid data turns into an empty string here,
    // so a test that must tell "no value" from "empty" asks the index itself.
    std::vector<QString> rows(int role) const {
        std::vector<QString> out;
        for (int i = 0; i < view->model()->rowCount(); ++i) out.push_back(view->model()->index(i).data(role).toString());
        return out;
    }
    void clickRow(int row) {
        QListView* list = view->list();
        // visualRect() is given in the viewport's coordinates, so the click is sent to the
        // viewport and not to the list around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->model()->index(row)).center());
    }
    // Adds two failing pods and a node that is not Ready, then waits until all three have come
    // through the session into the model. The healthy web-1 and node-a stay out of the count.
    void breakThings() {
        cluster.put(simPod("shop", "cart-0", "CrashLoopBackOff", "node-b"));
        cluster.put(simPod("default", "pending-0", "ImagePullBackOff"));
        cluster.put(simNode("node-b", false));
        ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 3; }));
    }
};

TEST_F(IssuesViewTest, NothingBrokenShowsTheEmptyState) {
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_EQ(view->headerIcon()->color(), systemColor(SystemColor::green));
    EXPECT_FALSE(view->countCapsule()->isVisible());
    QStringList texts;
    // Gathers the text of each label under the view, so the checks do not depend on where in the
    // layout a sentence stands.
    for (QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Nothing broken"));
    EXPECT_TRUE(texts.contains("Every pod is running and every node is Ready."));
    EXPECT_TRUE(texts.contains("Live across every namespace"));

    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(view.get(), &change);
    texts.clear();
    for (QLabel* label : view->findChildren<QLabel*>()) texts << label->text();
    // The two checks together need a real translation: if the lookup gave back the English key,
    // the first would find it and the second would fail.
    EXPECT_TRUE(texts.contains(QString::fromStdString(L10n::t("Nothing broken"))));
    EXPECT_FALSE(texts.contains("Nothing broken"));
    // The language is shared by the process, so the next test needs it back in English.
    L10n::setLanguage("en", "");
}

TEST_F(IssuesViewTest, ListsNodesThenPodsLiveWithTheirSecondLines) {
    breakThings();
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_TRUE(view->countCapsule()->isVisible());
    EXPECT_EQ(view->countCapsule()->text(), "3");
    EXPECT_EQ(view->headerIcon()->color(), systemColor(SystemColor::orange));
    // The pods were added as cart-0, then pending-0, and the node last, so the order comes from
    // sorting. The node leads, then the pods go by namespace, "default" before "shop"; by name
    // alone cart-0 would come before pending-0.
    EXPECT_EQ(rows(IssuesModel::nameRole), (std::vector<QString>{"node-b", "pending-0", "cart-0"}));
    EXPECT_FALSE(view->model()->index(0).data(IssuesModel::subtitleRole).isValid()); // a node: one line
    EXPECT_EQ(rows(IssuesModel::subtitleRole)[1], "default");                          // not scheduled
    EXPECT_EQ(rows(IssuesModel::subtitleRole)[2], "shop · node-b");
    EXPECT_EQ(rows(IssuesModel::reasonRole)[2], "CrashLoopBackOff");
    EXPECT_EQ(rows(IssuesModel::symbolRole)[0], "server.rack");

    // A pod recovers: its row goes without any action.
    cluster.put(simPod("shop", "cart-0", {}, "node-b"));
    // Nothing touches the view between the change on the server and the wait, so the row can
    // disappear only through the session's live updates.
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 2; }));
    EXPECT_EQ(view->countCapsule()->text(), "2");
}

TEST_F(IssuesViewTest, AClickOnAnotherKindSwitchesTheListAndOpensTheObjectAtOnce) {
    // Another kind is listed first, so the click on a pod has to switch the list. The issues are
    // then shown again, so that the check after the click proves that the click itself left them.
    session->select(ResourceKinds::ref(ResourceKind::deployments));
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading(); }));
    session->setShowingIssues(true);
    breakThings();
    const std::string cart = view->model()->issueAt(2).object->id();
    // Row 2 is cart-0, the last one after node-b and pending-0.
    clickRow(2);
    EXPECT_FALSE(session->showingIssues());
    EXPECT_EQ(session->selectedRef(), ResourceKinds::ref(ResourceKind::pods));
    // These checks run without a wait: the kind, the selected ID and the open detail pane are set
    // by the click itself, while the pods are still loading. The object behind the ID is checked
    // after the list has arrived.
    EXPECT_TRUE(session->isLoading());
    EXPECT_EQ(session->selectedObjectID(), cart);
    EXPECT_TRUE(session->detailOpen());
    // The list arrives and the selection stays.
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading(); }));
    EXPECT_EQ(session->selectedObjectID(), cart);
    EXPECT_NE(session->selectedObject(), nullptr);
}

// A click on an issue of the kind listed: a filter that shows the object stays and the list
// is kept; a filter on another namespace moves to the object's, whose list then holds it.
TEST_F(IssuesViewTest, AClickOnTheKindAlreadyListedMovesTheFilterOnlyWhenItHidesTheObject) {
    struct Case {
        const char* name;
        // No value means all namespaces.
        std::optional<std::string> filter;
        const char* pod;
        std::optional<std::string> filterAfter;
        // "default" holds web-1 and pending-0, which makes 2; all namespaces add cart-0, which
        // makes 3; "shop" holds cart-0 alone.
        std::size_t listed; // the pods the list holds after the click
    } cases[] = {
        {"shown by the filter", "default", "pending-0", "default", 2},    // web-1, pending-0
        {"all namespaces", std::nullopt, "cart-0", std::nullopt, 3},
        {"hidden by the filter", "default", "cart-0", "shop", 1},         // cart-0 lives in "shop"
    };
    breakThings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because two cases click cart-0: a selection left from the second
        // would satisfy the third without its click doing anything.
        session->setSelectedObjectID(std::nullopt);
        session->setNamespaceFilter(c.filter);
        session->reload();
        // Waiting for a loaded list that is not empty makes the size taken below a real one to
        // compare with.
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && !session->objects().empty(); }));
        const std::size_t before = session->objects().size();
        session->setShowingIssues(true);
        // The row is looked up by the pod's name, so the cases do not depend on the order of the
        // issues. It stays at -1 when the pod is missing, and the ASSERT below stops the test
        // before the click.
        int row = -1;
        for (int i = 0; i < view->model()->rowCount(); ++i) {
            if (view->model()->issueAt(i).object->name() == c.pod) row = i;
        }
        ASSERT_GE(row, 0);
        const std::string id = view->model()->issueAt(row).object->id();
        clickRow(row);
        EXPECT_FALSE(session->showingIssues());
        EXPECT_EQ(session->namespaceFilter(), c.filterAfter);
        EXPECT_EQ(session->selectedObjectID(), id);
        EXPECT_TRUE(session->detailOpen());
        // A kept filter keeps the list as it was, without a reload.
        if (c.filterAfter == c.filter) {
            // The first two cases come here. In the third the filter goes from "default" to
            // "shop", so a reload is expected instead.
            EXPECT_FALSE(session->isLoading());
            EXPECT_EQ(session->objects().size(), before);
        }
        // Both conditions are needed in the third case, where the list shrinks from two pods to
        // one once the new namespace has loaded.
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == c.listed; }));
        ASSERT_NE(session->selectedObject(), nullptr);
        EXPECT_EQ(session->selectedObject()->id(), id);
    }
}

} // namespace
} // namespace tolvik
