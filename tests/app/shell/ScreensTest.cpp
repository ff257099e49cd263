// The app's screens put together as the app runs them: the window over the local cluster,
// from the landing screen to the workspace, the detail pane, its forms and the palette.
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"

#include "app/apply/AIGenerateSheet.h"
#include "app/apply/ApplyManifestSheet.h"
#include "app/apply/ApprovalSheet.h"
#include "app/actions/DetailHeader.h"
#include "app/detail/DetailPane.h"
#include "app/common/PaneControls.h"
#include "app/detail/YamlEditor.h"
#include "app/forms/RolloutHistorySheet.h"
#include "app/issues/IssuesModel.h"
#include "app/issues/IssuesView.h"
#include "app/landing/LandingParts.h"
#include "app/landing/LandingView.h"
#include "ui-kit/Components.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/search/SearchPaletteView.h"
#include "app/sidebar/ResourceSidebar.h"
#include "app/sidebar/SidebarRow.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/workspace/WorkspaceView.h"
#include "tests/app/shell/ScreensWindow.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/Sheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Takes the main window through whole user journeys against a simulated cluster that SetUp seeds
// with the pods web-1 and web-2. A test acts by key, click or a call on AppState or the active
// ClusterSession, then waits with waitUntil for the widgets and the data to catch up before its
// next step. Screens are built and dropped along the way, so widgets are looked up again through
// find() after a change of screen. Exact object counts serve as the sign that a list has loaded,
// so a pod added to SetUp changes what the tests wait for. Some tests also save gallery shots of
// the states they reach.
struct ScreensTest : ::testing::Test {
    static sim::ServerOptions options() {
        sim::ServerOptions o;
        o.controllers = false;
        return o;
    }
    SimCluster cluster{options()};
    QTemporaryDir dir;
    FakeDesktop desktop;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        // Both pods are in the cluster before the window opens, so a test that lists pods without
        // a filter can wait for exactly two.
        cluster.put(sim::test::pod("web-1"));
        cluster.put(sim::test::pod("web-2"));
        openScreensWindow(dir, state, language, window);
        // SetUp ends with the landing screen built, which is where the tests start.
        ASSERT_TRUE(waitUntil([&] { return window->rootView().findChild<LandingView*>() != nullptr; }));
    }
    void TearDown() override {
        // The window was opened over the state, so it goes first. The cluster and the temporary
        // directory are members and outlive both.
        window.reset();
        state.reset();
    }
    // Null while no such widget exists. findChild() searches the whole tree and also returns
    // hidden widgets, so tests add isVisible() where being on screen matters.
    template <class T>
    T* find() const { return window->findChild<T*>(); }
};

TEST_F(ScreensTest, FromTheLandingScreenToTheDetailPaneAndItsForms) {
    // The shot waits for the cluster's status to come in, so that it shows the context online.
    ASSERT_TRUE(waitUntil([&] { return state->statuses().value("sim").state == ClusterStatus::State::online; }));
    saveGalleryShot(*window, QStringLiteral("app-landing-en-1360x860.png"));

    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    // Three things arrive in their own time: the workspace, its list and the two seeded pods.
    ASSERT_TRUE(waitUntil([&] { return find<WorkspaceView>() && find<ObjectListView>() && session->objects().size() == 2; }));
    settle();
    saveGalleryShot(*window, QStringLiteral("app-workspace-en-1360x860.png"));

    // A row's request reaches the detail pane, which opens the editor in place of the JSON.
    session->setSelectedObjectID(std::string(session->objects()[0]->id()));
    session->setDetailOpen(true);
    // The request is left on the session for the pane to pick up. It is set after the selection,
    // so there is an object to edit.
    session->setRequestedAction(RequestedAction::edit);
    ASSERT_TRUE(waitUntil([&] { return find<DetailPane>() && find<YamlEditor>(); }));
    // The request is used once: the optional becomes empty when it has been taken up.
    EXPECT_TRUE(waitUntil([&] { return !session->requestedAction().has_value(); }));
    settle();
    saveGalleryShot(*window, QStringLiteral("app-detail-edit-en-1360x860.png"));

    // Ctrl+K over the workspace: the palette, whose pick moves the workspace.
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return find<SearchPaletteView>() != nullptr; }));
    EXPECT_TRUE(state->showingSearchPalette());
    // Closing the sheet from the host must also lower the flag in AppState; if it stayed up, the
    // state would claim a palette that is gone.
    window->rootView().sheets().dismissAll();
    EXPECT_TRUE(waitUntil([&] { return !state->showingSearchPalette(); }));

    // The editor is still open here, so the second shot shows the same screen in a smaller window.
    window->resize(980, 640);
    settle();
    saveGalleryShot(*window, QStringLiteral("app-detail-edit-en-980x640.png"));
}

TEST_F(ScreensTest, EscapeLeavesThePickerOpenedWithPlusWithoutAClickButASheetKeepsItsOwn) {
    window->activateWindow();
    // Keys sent to windowHandle() enter at the native window and go on to the widget with the
    // focus, so the window has to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    state->openContext(cluster.context());
    ASSERT_TRUE(waitUntil([&] { return find<WorkspaceView>() != nullptr; }));
    // Goes to the picker by the tab bar's own button and waits for the landing screen. It is used
    // twice, once without a sheet and once with one over the picker.
    auto plus = [&] {
        QTest::mouseClick(find<WorkspaceView>()->tabBar()->addControl(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return find<LandingView>() != nullptr; }));
        settle();
    };
    plus();
    // Nothing was clicked on the picker: the key goes to the window as it is.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // Both sides are checked: the flag in the state is down and the workspace has been built
    // again.
    EXPECT_TRUE(waitUntil([&] { return !state->showingPicker() && find<WorkspaceView>() != nullptr; }));

    // Over the picker, a sheet takes the first Escape; the next one leaves the picker.
    plus();
    window->rootView().presentAbout();
    ASSERT_EQ(window->rootView().sheets().count(), 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(window->rootView().sheets().count(), 0);
    // The picker must still be asked for here. If the first Escape reached both the sheet and the
    // picker, this is the line that would fail.
    EXPECT_TRUE(state->showingPicker());
    settle();
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !state->showingPicker(); }));
}

// While an action waits for approval, nothing the window offers opens over it: Ctrl+K and
// the menu's items that open screens are off until the sheet is gone.
TEST_F(ScreensTest, CtrlKOpensNothingOverAnActionAwaitingApproval) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    state->openContext(cluster.context());
    ASSERT_TRUE(waitUntil([&] { return find<WorkspaceView>() != nullptr; }));
    SheetHost& sheets = window->rootView().sheets();
    // The decision callback ignores its answer, since the test only cares that the sheet is up and
    // later gone.
    auto* approval = new ApprovalSheet(AIAction::runCommand("make deploy", {}), std::nullopt, [](bool) {});
    sheets.present(approval);
    settle();
    // The shortcut is sent by two routes, to the widget and to the native window, and neither may
    // get past the sheet.
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(state->showingSearchPalette());
    EXPECT_FALSE(state->showingPicker());
    EXPECT_EQ(sheets.count(), 1);
    // A count of one could also mean that the approval had been replaced, so its identity is
    // checked too.
    EXPECT_EQ(sheets.topSheet(), approval);
    for (QAction* item : {window->searchEverythingAction(), window->applyManifestAction(), window->aboutAction()})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();

    // Decided, the sheet goes and the window's commands are back.
    approval->findChild<KitButton*>()->click();
    settle();
    EXPECT_EQ(sheets.count(), 0);
    EXPECT_TRUE(window->applyManifestAction()->isEnabled());
    // The same key works again, which shows that the sheet had been holding it back and not that
    // it had failed to arrive.
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return state->showingSearchPalette(); }));
}

TEST_F(ScreensTest, ASearchPickOutsideTheListsNamespaceShowsThePickedObject) {
    // With web-1 and web-2 there are now four pods, one of them in production and one in data. The
    // deployment shares the beginning of its name with postgres-1, so one query can find both.
    cluster.put(sim::test::pod("api-1", "production"));
    cluster.put(sim::test::pod("postgres-1", "data"));
    cluster.put(sim::test::deployment("postgres", 1, "postgres:16", "data"));
    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    struct Case {
        const char* name;
        ResourceKind kind;
    } cases[] = {
        {"postgres-1", ResourceKind::pods},       // of the kind listed
        {"postgres", ResourceKind::deployments},  // of another kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pods, with the namespace menu on production.
        session->select(ResourceKinds::ref(ResourceKind::pods));
        ASSERT_TRUE(waitUntil([&] { return find<ObjectListView>() != nullptr; }));
        // The pick in the first round moves the list to data, so the second round has to set
        // production again to start from the same place.
        find<ObjectListView>()->chooseNamespace("production");
        // Of the four pods only api-1 is in production, hence the count of one.
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 1; }));

        // Ctrl+K, "postgr", a pick in the namespace data.
        QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return find<SearchPaletteView>() != nullptr; }));
        SearchPaletteView* palette = find<SearchPaletteView>();
        QTest::keyClicks(palette->queryField(), QStringLiteral("postgr"));
        SearchResultRow* picked = nullptr;
        // Results come in over time, so the rows are read again on each try. The whole name is
        // compared, because "postgr" fits both postgres and postgres-1.
        ASSERT_TRUE(waitUntil([&] {
            for (SearchResultRow* row : palette->rows()) {
                if (row->result().object->name() == c.name) picked = row;
            }
            return picked != nullptr;
        }));
        QTest::mouseClick(picked, Qt::LeftButton, {}, QPoint(4, picked->height() / 2));

        // The pane shows the object, listed under the namespace it lives in.
        ASSERT_TRUE(waitUntil([&] {
            // The pane can exist with nothing to show, so its header is read only once the empty
            // state is gone.
            const DetailPane* pane = find<DetailPane>();
            return pane && !pane->showsEmptyState() && pane->header()->nameLabel()->text() == c.name;
        }));
        EXPECT_EQ(session->selectedRef(), ResourceKinds::ref(c.kind));
        // The filter has moved from production to data. Had it stayed, the list could not contain
        // the picked object.
        EXPECT_EQ(session->namespaceFilter(), std::optional<std::string>("data"));
        ASSERT_NE(session->selectedObject(), nullptr);
        EXPECT_EQ(session->selectedObject()->namespaceName(), std::optional<std::string_view>("data"));
        // The old palette must be gone before the next round, or find() could return it in place
        // of the new one.
        ASSERT_TRUE(waitUntil([&] { return !state->showingSearchPalette() && !find<SearchPaletteView>(); }));
    }
    settle();
    saveGalleryShot(*window, QStringLiteral("app-search-pick-other-namespace-en-1360x860.png"));
}

// Pods filtered to one namespace, then Issues, then a click on an unhealthy pod of another
// namespace: the list moves to that namespace, as a palette pick does, and the list and the
// detail pane both show the pod.
TEST_F(ScreensTest, AnIssueOutsideTheListsNamespaceOpensItsObjectInTheListAndThePane) {
    // The phase says Running, so the trouble shows only in the container status: not ready, seven
    // restarts and waiting in CrashLoopBackOff.
    sim::Json broken = sim::test::pod("payments-7d9f-x2k4q", "production");
    broken["spec"]["nodeName"] = "node-1";
    broken["status"] = {{"phase", "Running"},
                        {"containerStatuses",
                         sim::Json::array({{{"name", "main"}, {"ready", false}, {"restartCount", 7},
                                            {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}}}}}}})}};
    cluster.put(broken);
    cluster.put(sim::test::pod("postgres-1", "data"));
    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return find<ObjectListView>() != nullptr; }));
    // Only postgres-1 is in data, so the broken pod is outside the list when its issue is clicked.
    find<ObjectListView>()->chooseNamespace("data");
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 1; }));

    QTest::mouseClick(find<ResourceSidebar>()->issuesRow(), Qt::LeftButton);
    IssuesView* issues = nullptr;
    int row = -1;
    // The view may exist before it is visible and before its model has rows, so the search for the
    // pod's row is repeated until it succeeds.
    ASSERT_TRUE(waitUntil([&] {
        issues = find<IssuesView>();
        if (!issues || !issues->isVisible()) return false;
        for (int i = 0; i < issues->model()->rowCount(); ++i) {
            if (issues->model()->issueAt(i).object->name() == "payments-7d9f-x2k4q") row = i;
        }
        return row >= 0;
    }));
    settle();
    QListView* rows = issues->list();
    // An item view takes its clicks on the viewport, and visualRect() is given in the viewport's
    // coordinates.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(issues->model()->index(row)).center());

    ASSERT_TRUE(waitUntil([&] {
        const DetailPane* pane = find<DetailPane>();
        return pane && !pane->showsEmptyState() && pane->header()->nameLabel()->text() == "payments-7d9f-x2k4q";
    }));
    EXPECT_EQ(session->namespaceFilter(), std::optional<std::string>("production"));
    ObjectListView* list = nullptr;
    // The list was out of sight while Issues was in front, so it is looked up again and must be
    // visible and loaded before its selection is read.
    ASSERT_TRUE(waitUntil([&] {
        list = find<ObjectListView>();
        return list && list->isVisible() && !session->isLoading();
    }));
    settle();
    // The selection comes from the rows' own selection model, so this checks what the list
    // highlights and not only what the session holds.
    const QModelIndexList selected = list->rows()->selectionModel()->selectedIndexes();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(list->model().objectAt(selected.first().row())->name(), "payments-7d9f-x2k4q");
    saveGalleryShot(*window, QStringLiteral("app-issue-other-namespace-en-1360x860.png"));
}

// The workspace is built anew after the picker was in front: its detail pane opens at the
// width it had (420 at 1360×860), whether the user went back to the workspace or opened
// another cluster from the picker; a real resize of the window still fits it.
TEST_F(ScreensTest, TheDetailPaneKeepsItsWidthThroughAVisitToThePicker) {
    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 2; }));
    session->setSelectedObjectID(std::string(session->objects()[0]->id()));
    // True once the workspace is there and its pane is visible with an object in it. The widgets
    // are looked up on each try, as the workspace is rebuilt between calls.
    auto detailShown = [&] {
        return waitUntil([&] {
            const DetailPane* pane = find<DetailPane>();
            return find<WorkspaceView>() && pane && pane->isVisible() && !pane->showsEmptyState();
        });
    };
    ASSERT_TRUE(detailShown());
    settle();
    EXPECT_EQ(find<DetailPane>()->width(), 420);

    auto picker = [&] {
        QTest::mouseClick(find<WorkspaceView>()->tabBar()->addControl(), Qt::LeftButton);
        // Waiting for the old workspace to go makes sure that the next one found is the rebuilt
        // one.
        ASSERT_TRUE(waitUntil([&] { return find<LandingView>() != nullptr && !find<WorkspaceView>(); }));
        settle();
    };
    // "+", then "Back to workspace".
    picker();
    QTest::mouseClick(find<LandingView>()->findChild<BackButton*>(), Qt::LeftButton);
    ASSERT_TRUE(detailShown());
    settle();
    // The width the workspace keeps and the width the widget really has are checked apart, since
    // either could be wrong alone.
    EXPECT_EQ(find<WorkspaceView>()->pane()->detailWidth(), 420);
    EXPECT_EQ(find<DetailPane>()->width(), 420);

    // "+", then another cluster: its tab, and back on the first one.
    picker();
    // The same cluster under a second name. The name tells the contexts apart, so this opens a tab
    // of its own with its own session.
    ResolvedContext second = cluster.context();
    second.name = QStringLiteral("sim-2");
    state->openContext(second);
    ASSERT_TRUE(waitUntil([&] { return find<WorkspaceView>() != nullptr && !find<LandingView>(); }));
    settle();
    // The test has selected nothing in this second session, so only the kept width is checked
    // until the first tab is back.
    EXPECT_EQ(find<WorkspaceView>()->pane()->detailWidth(), 420);
    state->setSelectedContext(cluster.context().name);
    ASSERT_TRUE(detailShown());
    settle();
    EXPECT_EQ(find<DetailPane>()->width(), 420);

    // A real resize still fits the pane to the window.
    window->resize(980, 640);
    settle();
    // Going from 1360 to 980 has to take something from the pane, but not below 280.
    const double narrowed = find<WorkspaceView>()->pane()->detailWidth();
    EXPECT_LT(narrowed, 420);
    EXPECT_GE(narrowed, 280);
    // The kept width is a double and a widget's width is whole, so the two agree after rounding:
    // 300.6 would show as 301.
    EXPECT_EQ(find<DetailPane>()->width(), int(std::lround(narrowed)));
}

TEST_F(ScreensTest, TheRowMenusRolloutRequestOpensItsSheet) {
    // The selector and the template's labels are both app=web, as Kubernetes requires of a
    // Deployment.
    cluster.put({{"apiVersion", "apps/v1"},
                 {"kind", "Deployment"},
                 {"metadata", {{"name", "web"}, {"namespace", "default"}}},
                 {"spec",
                  {{"replicas", 1},
                   {"selector", {{"matchLabels", {{"app", "web"}}}}},
                   {"template",
                    {{"metadata", {{"labels", {{"app", "web"}}}}},
                     {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}}}}}});
    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    session->select(ResourceKinds::ref(ResourceKind::deployments));
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == 1 && find<ObjectListView>(); }));
    session->setSelectedObjectID(std::string(session->objects()[0]->id()));
    session->setDetailOpen(true);
    // No menu is opened here: the test leaves the request on the session itself, with the object
    // selected and the pane open.
    session->setRequestedAction(RequestedAction::rolloutHistory);
    ASSERT_TRUE(waitUntil([&] { return find<RolloutHistorySheet>() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !session->requestedAction().has_value(); }));
}

TEST_F(ScreensTest, ApplyManifestAppliesToTheActiveClusterAndOpensTheAIGenerationSheet) {
    // A detected, enabled tool: "Generate with AI…" opens the AI generation sheet.
    ASSERT_TRUE(waitUntil([&] { return !state->isDetectingAIProviders(); }));
    state->applyDetection(AIProviderStatus::found(QStringLiteral("/bin/true")), AIProviderKind::claude);
    // This flips the setting, so it turns the tool on only because it starts out off.
    state->toggleProvider(AIProviderKind::claude);

    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    // The list is set to config maps so that the session watches the kind the manifest creates;
    // the last check depends on it.
    session->select(ResourceKinds::ref(ResourceKind::configMaps));
    ASSERT_TRUE(waitUntil([&] { return find<ObjectListView>() != nullptr; }));

    state->setShowingApplyManifest(true);
    ASSERT_TRUE(waitUntil([&] { return find<ApplyManifestSheet>() != nullptr; }));
    ApplyManifestSheet* sheet = find<ApplyManifestSheet>();
    sheet->editor()->setPlainText(QStringLiteral("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-the-menu\n"
                                                 "  namespace: default\ndata:\n  k: v\n"));
    // The button is not ready at once after the text is set, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return sheet->applyButton()->isEnabled(); }));

    ASSERT_TRUE(sheet->generateButton()->isEnabled());
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find<AIGenerateSheet>() != nullptr; }));
    auto* generation = find<AIGenerateSheet>();
    SheetHost::of(generation)->dismiss(generation);
    // findChild() keeps finding the sheet until it is destroyed, so this waits for its end and not
    // just for it to be hidden.
    ASSERT_TRUE(waitUntil([&] { return find<AIGenerateSheet>() == nullptr; }));

    // "Apply", then the confirmation's own "Apply".
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    // Read right after the click without waiting, so the confirmation has to come up within the
    // click itself.
    ConfirmationSheet* box = sheet->confirmation();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->parentWidget(), SheetHost::of(sheet)) << "asked on the window's sheet host, over the sheet";
    box->confirmButton()->click();
    // The object arrives through the session's watch.
    EXPECT_TRUE(waitUntil([&] {
        // The list is searched by name, as the order and number of config maps do not matter here.
        // Finding the object shows that it reached the cluster and came back.
        for (const auto& object : session->objects())
            if (object->name() == "from-the-menu") return true;
        return false;
    }));
}

} // namespace
