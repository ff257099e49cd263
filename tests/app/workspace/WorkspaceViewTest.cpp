// The workspace over the app state and the local API server: tabs with dots and badges,
// selecting, closing, "+", and the one pane handed from tab to tab.
#include "app/workspace/WorkspaceView.h"

#include "app/workspace/ClusterTab.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/common/EnvironmentBadge.h"
#include "app/workspace/PaneDivider.h"
#include "app/sidebar/ResourceSidebar.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"

#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace tolvik {
namespace {

using namespace tolvik::test;

// The view is declared last and so destroyed first, while the app state and toasts it was built on
// still exist. The tests open one server under several names, so tabs differ by name and not by
// content.
struct WorkspaceViewTest : ::testing::Test {
    SimCluster cluster{quietCluster()};
    TestState app;
    std::unique_ptr<WorkspaceView> view;

    // Exactly one pod, which is why a loaded list is expected to hold one object.
    void SetUp() override { cluster.put(simPod("default", "web-1")); }
    // Lays the view out for real at the given size, since several tests read geometry or click at
    // positions. A second call would replace the earlier view and leave pointers into it dangling.
    WorkspaceView& show(QSize size = {1360, 860}) {
        view = std::make_unique<WorkspaceView>(*app.state, app.toasts);
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    std::vector<QString> tabNames() const {
        std::vector<QString> names;
        for (ClusterTab* tab : view->tabBar()->tabs()) names.push_back(tab->contextName());
        return names;
    }
    // A click where the user sees the tab's name.
    void clickTab(const QString& name) {
        // The click goes to the label inside the tab, not to the tab itself, so it also covers a
        // press that lands on a child widget.
        QWidget* label = view->tabBar()->tab(name)->nameLabel();
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    void clickClose(const QString& name) {
        QTest::mouseClick(view->tabBar()->tab(name)->closeControl(), Qt::LeftButton);
        // processEvents() would not carry out deletions queued with deleteLater(), so they are
        // flushed explicitly. Do not use a pointer to the closed tab after this; look tabs up
        // again by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(WorkspaceViewTest, TabsShowDotsAndBadgesAndAClickOnlySelects) {
    ClusterSession* prod = app.open(cluster, "shop-prod-eu");
    ClusterSession* mini = app.open(cluster, "minikube");
    show();
    ASSERT_EQ(tabNames(), (std::vector<QString>{"shop-prod-eu", "minikube"}));
    ClusterTab* prodTab = view->tabBar()->tab("shop-prod-eu");
    ClusterTab* miniTab = view->tabBar()->tab("minikube");
    // Fatal, because the next line dereferences the badge.
    ASSERT_NE(prodTab->badge(), nullptr);
    EXPECT_EQ(EnvironmentBadge::code(prodTab->badge()->env()), "PROD");
    EXPECT_EQ(miniTab->badge(), nullptr);
    // The newest tab is selected: green dot, and the pane shows its session.
    EXPECT_TRUE(miniTab->isSelected());
    EXPECT_EQ(miniTab->dot()->color(), systemColor(SystemColor::green));
    EXPECT_EQ(prodTab->dot()->color(), systemColor(SystemColor::gray));
    EXPECT_EQ(view->pane()->session(), mini);
    EXPECT_EQ(view->pane()->sidebar()->session(), mini);

    // The list has to be loaded before the click; otherwise the later check that nothing is
    // loading could not tell a reload from the first load.
    ASSERT_TRUE(waitUntil([&] { return !prod->isLoading() && prod->objects().size() == 1; }));
    const QDateTime opened = app.state->lastOpened().value("shop-prod-eu");
    clickTab("shop-prod-eu");
    EXPECT_EQ(app.state->selectedContext(), QStringLiteral("shop-prod-eu"));
    EXPECT_TRUE(prodTab->isSelected());
    EXPECT_FALSE(miniTab->isSelected());
    // The name turns semibold and gets the room it needs at once.
    EXPECT_EQ(prodTab->shownName(), "shop-prod-eu");
    EXPECT_EQ(view->pane()->session(), prod);
    // Nothing else: no reload, no new last-opened date.
    EXPECT_FALSE(prod->isLoading());
    EXPECT_EQ(prod->objects().size(), 1u);
    EXPECT_EQ(app.state->lastOpened().value("shop-prod-eu"), opened);

    // A click on the badge selects too.
    clickTab("minikube");
    QTest::mouseClick(prodTab->badge(), Qt::LeftButton);
    EXPECT_EQ(app.state->selectedContext(), QStringLiteral("shop-prod-eu"));
}

TEST_F(WorkspaceViewTest, ClosingTabsMovesTheSelectionToTheLastTabLeft) {
    app.open(cluster, "a");
    app.open(cluster, "b");
    app.open(cluster, "c");
    show();
    clickTab("a");

    // Closing an unselected tab leaves the selection; closing does not select first.
    clickClose("b");
    EXPECT_EQ(tabNames(), (std::vector<QString>{"a", "c"}));
    EXPECT_EQ(app.state->selectedContext(), QStringLiteral("a"));

    // Opening a tab selects it, so "a" has to be clicked again. The tabs are then a, c, d: the
    // neighbour of "a" would be "c", while the last one is "d", which tells the two rules apart.
    app.open(cluster, "d");
    clickTab("a");
    clickClose("a"); // the selected one: the last remaining tab, not the neighbour
    EXPECT_EQ(tabNames(), (std::vector<QString>{"c", "d"}));
    EXPECT_EQ(app.state->selectedContext(), QStringLiteral("d"));
    EXPECT_EQ(view->pane()->session(), app.state->sessions().at("d").get());

    clickClose("c");
    // The picker is switched on before the last tab closes, to check that closing it also resets
    // this flag rather than leaving it set with no tabs open.
    app.state->setShowingPicker(true);
    clickClose("d");
    EXPECT_TRUE(app.state->openContexts().empty());
    EXPECT_TRUE(app.state->sessions().empty());
    EXPECT_FALSE(app.state->showingPicker());
    EXPECT_EQ(view->pane()->session(), nullptr);
    EXPECT_FALSE(view->pane()->isVisible());
}

TEST_F(WorkspaceViewTest, PlusBringsBackTheLandingScreenAndLeavesTheTabs) {
    app.open(cluster, "a");
    app.open(cluster, "b");
    show();
    KitButton* plus = view->tabBar()->addControl();
    EXPECT_EQ(plus->toolTip(), "Open another cluster");
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_TRUE(app.state->showingPicker());
    EXPECT_EQ(app.state->openContexts().size(), 2u);
    EXPECT_EQ(app.state->selectedContext(), QStringLiteral("b"));

    // The event is sent by hand to the bar alone, which must pass the new text on to its button.
    // The second check below rules out a pass where both sides simply stayed English.
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(view->tabBar(), &change);
    EXPECT_EQ(plus->toolTip(), QString::fromStdString(L10n::t("Open another cluster")));
    EXPECT_NE(plus->toolTip(), "Open another cluster");
    // Put back by hand, as this fixture has no TearDown and the language is shared by every test
    // in the process.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(view->tabBar(), &change);
}

TEST_F(WorkspaceViewTest, LongNamesAreCutInTheMiddleAndManyTabsShrinkWithoutScrolling) {
    const QString longName = QStringLiteral("arn-aws-eks-eu-west-1-123456789012-cluster-payments-platform-prod-blue");
    app.open(cluster, longName);
    show();
    ClusterTab* tab = view->tabBar()->tab(longName);
    EXPECT_LE(tab->nameLabel()->width(), ClusterTab::maxNameWidth);
    const QString shown = tab->shownName();
    EXPECT_TRUE(shown.startsWith("arn-aws")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("prod-blue")) << shown.toStdString();
    // U+2026 is the ellipsis character; with the start and end checks above it shows that the cut
    // falls in the middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(tab->nameLabel()->toolTip(), longName);

    // Eight tabs in all, squeezed into 980 points. Every name contains "prod" or "staging", so the
    // loop below can expect a badge on each.
    for (int i = 0; i < 7; ++i) app.open(cluster, QStringLiteral("team-%1-staging-cluster").arg(i));
    view->resize(980, 640);
    QCoreApplication::processEvents();
    int right = 0;
    for (ClusterTab* t : view->tabBar()->tabs()) {
        right = std::max(right, t->geometry().right());
        ASSERT_NE(t->badge(), nullptr);
        // Badge and close control keep their full size hints, so the narrowing has to come out of
        // the rest of the tab.
        EXPECT_EQ(t->badge()->size(), t->badge()->sizeHint());
        EXPECT_EQ(t->closeControl()->size(), t->closeControl()->sizeHint());
    }
    // The rightmost tab ends before the "+" control, which itself stays within the window. Equal
    // tops of the first and last tab then show that they share one row.
    EXPECT_LT(right, view->tabBar()->addControl()->geometry().left());
    EXPECT_LE(view->tabBar()->addControl()->geometry().right(), view->width());
    EXPECT_EQ(view->tabBar()->tabs().back()->geometry().top(), view->tabBar()->tabs().front()->geometry().top());
}

// The cap is the widest a tab may be so that all fit, with shorter tabs keeping their own width.
// For hints 300, 100, 200 in 450, the 100 fits and the remaining 350 is split in two, giving 175
// each.
TEST(ClusterTabBar, TheLongestTabsGiveWayFirst) {
    // Stands for "no cap": expected when the hints add up to no more than the space, as 100 + 200
    // + 300 does in 600, and when there are no tabs.
    constexpr int none = std::numeric_limits<int>::max();
    struct Case {
        std::vector<int> hints;
        // May be negative when there is less room than nothing; the cap is then 0 rather than a
        // negative width.
        int available;
        int cap;
    };
    const Case cases[] = {
        {{100, 200, 300}, 600, none},  // all fit
        {{100, 200, 300}, 599, 299},   // only the longest gives way
        {{100, 200, 300}, 500, 200},   // the two longest meet
        {{300, 100, 200}, 450, 175},   // order does not matter
        {{100, 200, 300}, 240, 80},    // all share alike
        {{100, 200}, -20, 0},
        {{}, 10, none},
    };
    // The available width is printed on failure to tell which row it was.
    for (const Case& c : cases) EXPECT_EQ(ClusterTabBar::tabWidthCap(c.hints, c.available), c.cap) << c.available;
}

TEST_F(WorkspaceViewTest, ThePaneAndItsDetailWidthCarryOverFromTabToTab) {
    ClusterSession* a = app.open(cluster, "a");
    ClusterSession* b = app.open(cluster, "b");
    show();
    view->setObjectListFactory([](ClusterSession&, ToastCenter&) { return new QWidget; });
    view->setDetailPaneFactory([](ClusterSession&, ToastCenter&) { return new QWidget; });
    clickTab("a");
    ASSERT_TRUE(waitUntil([&] { return !a->isLoading() && !a->objects().empty(); }));
    // Selecting an object is what opens the detail pane, so the list must have loaded first.
    a->setSelectedObjectID(a->objects()[0]->id());
    ASSERT_NE(view->pane()->detail(), nullptr);
    view->pane()->clampDetailWidth(-80, view->pane()->width());
    EXPECT_EQ(view->pane()->detail()->width(), 500);

    // Nothing is selected in "b", so its detail pane and divider are absent even though "a" still
    // has its own open.
    clickTab("b");
    EXPECT_FALSE(b->detailOpen());
    EXPECT_EQ(view->pane()->detail(), nullptr);
    EXPECT_FALSE(view->pane()->divider()->isVisible());
    clickTab("a");
    ASSERT_NE(view->pane()->detail(), nullptr);
    // The detail widget was gone while "b" was shown, so the width of 500 must have been kept
    // outside it.
    EXPECT_EQ(view->pane()->detail()->width(), 500);
}

} // namespace
} // namespace tolvik
