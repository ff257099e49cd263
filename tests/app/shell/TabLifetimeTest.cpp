// Cluster tabs in the whole window over the local cluster: closing a tab with its own close
// control (the last one, one with an open YAML editor, one whose Apply is still converting
// its draft), and each tab's list and detail pane kept as left across tab switches.
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"

#include "app/detail/DetailPane.h"
#include "app/common/PaneControls.h"
#include "app/detail/YamlEditor.h"
#include "app/landing/LandingView.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/workspace/ClusterTab.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/workspace/WorkspaceView.h"
#include "tests/app/shell/ScreensWindow.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// A pool of one thread, held until opened: the editor's draft conversion, handed to it,
// waits there while the test acts. (Holding the global pool instead would also hold the
// raster engine's fills, which the main thread waits for while it paints.)
class ConversionGate {
public:
    ConversionGate() {
        m_pool.setMaxThreadCount(1);
        m_pool.start([this] {
            m_started.release();
            m_open.acquire();
        });
        m_started.acquire(); // the thread is held now
    }
    ~ConversionGate() {
        open();
        m_pool.waitForDone();
    }
    QThreadPool* pool() { return &m_pool; }
    void open() {
        if (m_opened) return;
        m_opened = true;
        m_open.release();
    }

private:
    QThreadPool m_pool;
    bool m_opened = false;
    QSemaphore m_started;
    QSemaphore m_open;
};

struct TabLifetimeTest : ::testing::Test {
    SimCluster cluster{SimCluster::defaultOptions()};
    QTemporaryDir dir;
    FakeDesktop desktop;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    std::unique_ptr<MainWindow> window;
    QStringList toastsShown; // every toast, in order

    void SetUp() override {
        cluster.put(sim::test::pod("web-1"));
        openScreensWindow(dir, state, language, window);
        ToastCenter& toasts = window->rootView().toasts();
        QObject::connect(&toasts, &ToastCenter::currentChanged, &toasts, [this, &toasts] {
            if (toasts.current()) toastsShown.append(toasts.current()->message);
        });
        ASSERT_TRUE(waitUntil([&] { return window->rootView().findChild<LandingView*>() != nullptr; }));
    }
    void TearDown() override {
        window.reset();
        state.reset();
    }

    // Opens the local cluster as a tab named `name`, its pods listed.
    ClusterSession* open(const QString& name, std::size_t pods) {
        ResolvedContext context = cluster.context();
        context.name = name;
        state->openContext(context);
        ClusterSession* session = state->sessions().at(name).get();
        EXPECT_TRUE(waitUntil([&] {
            return workspace() && !session->isLoading() && session->objects().size() == pods;
        }));
        return session;
    }
    [[nodiscard]] WorkspaceView* workspace() const {
        return qobject_cast<WorkspaceView*>(window->rootView().screenWidget());
    }
    [[nodiscard]] ClusterTab* tab(const QString& name) const { return workspace()->tabBar()->tab(name); }
    void clickTab(const QString& name) {
        QWidget* label = tab(name)->nameLabel();
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    void clickClose(const QString& name) { QTest::mouseClick(tab(name)->closeControl(), Qt::LeftButton); }
    [[nodiscard]] DetailPane* detailPane() const { return qobject_cast<DetailPane*>(workspace()->pane()->detail()); }
    [[nodiscard]] ObjectListView* list() const { return qobject_cast<ObjectListView*>(workspace()->pane()->middle()); }

    // Two tabs over the cluster, "sim" selected with the YAML editor open on web-1 and a
    // typed draft.
    YamlEditor* editInTheFirstOfTwoTabs() {
        ClusterSession* a = open(QStringLiteral("sim"), 1);
        open(QStringLiteral("sim-b"), 1);
        clickTab(QStringLiteral("sim"));
        return editWithDraft(*a, "web-1");
    }

    // Opens the YAML editor on the named object of the shown list and types a comment
    // line in front of its text.
    YamlEditor* editWithDraft(ClusterSession& session, std::string_view name) {
        for (const auto& object : session.objects()) {
            if (object->name() == name) session.setSelectedObjectID(object->id());
        }
        session.setRequestedAction(RequestedAction::edit);
        YamlEditor* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = detailPane() ? qobject_cast<YamlEditor*>(detailPane()->overviewEditor()) : nullptr;
            return editor && editor->isVisible();
        }));
        if (!editor) return nullptr;
        editor->textEditor()->setFocus();
        QTest::keyClicks(editor->textEditor(), QStringLiteral("# kept"));
        QTest::keyClick(editor->textEditor(), Qt::Key_Return);
        EXPECT_TRUE(editor->hasUnsavedDraft());
        return editor;
    }
};

} // namespace

TEST_F(TabLifetimeTest, ClosingTheLastTabWithItsCloseControlBringsBackTheLandingScreen) {
    open(QStringLiteral("sim"), 1);
    QPointer<QWidget> closedWorkspace = workspace();
    clickClose(QStringLiteral("sim"));

    EXPECT_TRUE(state->openContexts().empty());
    EXPECT_TRUE(state->sessions().empty());
    EXPECT_EQ(state->selectedContext(), std::nullopt);
    EXPECT_FALSE(state->showingPicker());
    EXPECT_EQ(window->rootView().screen(), RootView::Screen::landing);
    EXPECT_NE(qobject_cast<LandingView*>(window->rootView().screenWidget()), nullptr);
    // The workspace whose control was clicked goes once the click is over.
    EXPECT_TRUE(waitUntil([&] { return closedWorkspace.isNull(); }));
}

TEST_F(TabLifetimeTest, ClosingATabWhoseEditorIsOpenKeepsItsDraftOnTheClipboard) {
    YamlEditor* editor = editInTheFirstOfTwoTabs();
    ASSERT_NE(editor, nullptr);
    const QString draft = editor->draft();
    QPointer<DetailPane> pane = detailPane();

    clickClose(QStringLiteral("sim"));

    EXPECT_TRUE(pane.isNull());
    EXPECT_EQ(desktop.clipboard, draft);
    EXPECT_EQ(toastsShown, QStringList{QStringLiteral("Your unsaved YAML was copied to the clipboard.")});
    EXPECT_EQ(state->selectedContext(), QStringLiteral("sim-b"));
    EXPECT_EQ(workspace()->pane()->session(), state->activeSession());
}

TEST_F(TabLifetimeTest, AnApplyWhoseTabClosesWhileItsDraftIsConvertedEndsInOneToast) {
    YamlEditor* editor = editInTheFirstOfTwoTabs();
    ASSERT_NE(editor, nullptr);
    QString changed = editor->original();
    changed.replace(QStringLiteral("app: web-1"), QStringLiteral("app: web-2"));
    editor->setDraft(changed);
    KitButton* apply = nullptr;
    for (KitButton* button : editor->findChildren<KitButton*>()) {
        if (button->text() == QStringLiteral("Apply")) apply = button;
    }
    ASSERT_NE(apply, nullptr);
    toastsShown.clear();
    // The closing pane keeps the unsaved draft, as it would without an Apply under way.
    const QStringList stashed{QStringLiteral("Your unsaved YAML was copied to the clipboard.")};

    ConversionGate conversion;
    editor->setConversionPool(conversion.pool());
    {
        QTest::mouseClick(apply, Qt::LeftButton);
        clickClose(QStringLiteral("sim"));
        ASSERT_EQ(state->sessions().count(QStringLiteral("sim")), 0u);
        EXPECT_EQ(toastsShown, stashed);
        conversion.open(); // the draft is converted now
    }

    ASSERT_TRUE(waitUntil([&] { return toastsShown.size() > 1; }));
    EXPECT_EQ(toastsShown, stashed + QStringList{QStringLiteral("Applied web-1")});
    // The update went out to the object the editor was opened for.
    EXPECT_EQ(cluster.requestsTo("PUT", "/api/v1/namespaces/default/pods/web-1").size(), 1u);
    const std::optional<sim::Json> stored = cluster->get("v1", "Pod", "default", "web-1");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["metadata"]["labels"]["app"], "web-2");
    settle();
    EXPECT_EQ(toastsShown.size(), 2);
}

TEST_F(TabLifetimeTest, EachTabKeepsItsListAndDetailPaneAsLeftAcrossSwitches) {
    for (int i = 0; i < 60; ++i) {
        cluster.put(sim::test::pod(QStringLiteral("kube-proxy-%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()));
    }
    ClusterSession* a = open(QStringLiteral("sim"), 61);
    open(QStringLiteral("sim-b"), 61);
    clickTab(QStringLiteral("sim"));
    ASSERT_TRUE(waitUntil([&] { return list() && list()->isVisible(); }));

    // Tab A: the filter, the editor with a typed draft, the Events tab, the list scrolled.
    ObjectListView* listA = list();
    QTest::keyClicks(listA->toolbar()->filterField(), QStringLiteral("kube-proxy"));
    ASSERT_TRUE(waitUntil([&] { return listA->model().rowCount() == 60; }));
    YamlEditor* editor = editWithDraft(*a, "kube-proxy-07");
    ASSERT_NE(editor, nullptr);
    const QString draft = editor->draft();
    DetailPane* paneA = detailPane();
    const std::vector<DetailTab> tabs = paneA->availableTabs();
    const auto events = std::find(tabs.begin(), tabs.end(), DetailTab::events);
    ASSERT_NE(events, tabs.end());
    QTest::mouseClick(paneA->tabChips()[std::size_t(events - tabs.begin())], Qt::LeftButton);
    ASSERT_EQ(paneA->tab(), DetailTab::events);
    settle();
    QScrollBar* scroll = listA->rows()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();
    const bool pulsed = listA->rows()->pulses();

    // Tab B shows its own list and nothing of A's; A's views are hidden and still.
    clickTab(QStringLiteral("sim-b"));
    ASSERT_NE(list(), nullptr);
    EXPECT_NE(list(), listA);
    EXPECT_EQ(list()->filterText(), QString());
    EXPECT_EQ(detailPane(), nullptr);
    EXPECT_FALSE(listA->isVisible());
    EXPECT_FALSE(paneA->isVisible());
    EXPECT_FALSE(listA->rows()->pulses());
    settle();

    // Back to A: everything as it was left, and no draft went to the clipboard.
    clickTab(QStringLiteral("sim"));
    EXPECT_EQ(list(), listA);
    EXPECT_TRUE(listA->isVisible());
    EXPECT_EQ(listA->filterText(), QStringLiteral("kube-proxy"));
    EXPECT_EQ(listA->toolbar()->filterField()->text(), QStringLiteral("kube-proxy"));
    EXPECT_EQ(listA->model().rowCount(), 60);
    EXPECT_EQ(listA->rows()->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(detailPane(), paneA);
    EXPECT_EQ(paneA->tab(), DetailTab::events);
    EXPECT_EQ(paneA->overviewEditor(), editor);
    EXPECT_FALSE(editor->isClosed());
    EXPECT_EQ(editor->draft(), draft);
    EXPECT_EQ(desktop.clipboard, QString());
    EXPECT_EQ(listA->rows()->pulses(), pulsed);
}
