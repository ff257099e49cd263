// The object list against the local API server over HTTPS: rows arrive live, a watch
// change repaints one row, a delete from the row menu leaves the list through the watch
// with its toast (also when the list is gone meanwhile), a refused delete reports the
// server's answer, a cordon reaches the node, and the cluster's text in the rows shows every
// character in its order.
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectListView.h"

#include "app/state/K8sClusterApi.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectRowDelegate.h"
#include "app/objectlist/ObjectRowsView.h"
#include "tests/app/objectlist/ObjectListDriver.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Toast.h"

#include "sim/Faults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

sim::Json simPod(const std::string& name, int restarts = 0) {
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}},
            {"status",
             {{"phase", "Running"},
              {"containerStatuses", sim::Json::array({{{"name", "app"}, {"ready", true}, {"restartCount", restarts}}})}}}};
}

struct SimFixture {
    SimCluster cluster{[] {
        sim::ServerOptions options;
        options.controllers = false;
        return options;
    }()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    std::unique_ptr<ObjectListView> view;

    void open(const ResourceRef& ref) {
        session = std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
        session->select(ref);
        view = std::make_unique<ObjectListView>(*session, toasts);
        view->resize(900, 500);
        view->show();
    }
    int rowOf(const std::string& name) const { return ObjectListDriver{*view}.rowOf(name); }
    QMenu* openMenu(const std::string& name) const { return ObjectListDriver{*view}.openMenu(name); }
    void choose(QMenu* menu, const QString& item) const { test::choose(menu, item); }
    void confirm(const QString& button) const { press(view->alert(), button); }
};

} // namespace

TEST(ObjectListSimTest, RowsArriveLiveAndAWatchChangeUpdatesOneRow) {
    SimFixture f;
    f.cluster.put(simPod("web-b"));
    f.cluster.put(simPod("web-a"));
    f.open(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 2 && f.view->content() == ListContent::rows; }));
    ASSERT_TRUE(waitUntil([&] { return f.cluster.server().activeWatches() >= 1; }));

    QSignalSpy resets(&f.view->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&f.view->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&f.view->model(), &QAbstractItemModel::dataChanged);
    f.cluster.put(simPod("web-0"));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 3; }));
    EXPECT_EQ(f.rowOf("web-0"), 0);
    EXPECT_EQ(inserted.size(), 1);

    f.cluster.put(simPod("web-b", 7));
    ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }));
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), f.rowOf("web-b"));
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), f.rowOf("web-b"));
    EXPECT_EQ(f.view->model().objectAt(f.rowOf("web-b"))->restartCount(), std::optional<std::int64_t>(7));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(f.view->toolbar() != nullptr, true);
}

TEST(ObjectListSimTest, DeleteFromTheMenuLeavesThroughTheWatchEvenWhenTheListIsGone) {
    SimFixture f;
    f.cluster.put(simPod("web-a"));
    f.cluster.put(simPod("web-b"));
    f.open(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 2 && f.cluster.server().activeWatches() >= 1; }));

    QSignalSpy removed(&f.view->model(), &QAbstractItemModel::rowsRemoved);
    f.choose(f.openMenu("web-b"), QStringLiteral("Delete\u2026"));
    f.confirm(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 1; }));
    EXPECT_EQ(f.rowOf("web-b"), -1);
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.toasts.current()->message, QStringLiteral("Deleted web-b"));
    EXPECT_FALSE(f.cluster.server().get("v1", "Pod", "default", "web-b").has_value());

    // A restart confirmed, then the list closed at once: the delete and its toast go on.
    f.toasts.clear();
    f.choose(f.openMenu("web-a"), QStringLiteral("Restart"));
    f.confirm(QStringLiteral("Restart"));
    f.view.reset();
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.toasts.current()->message, QStringLiteral("Restarted web-a"));
    ASSERT_TRUE(waitUntil([&] { return f.session->objects().empty(); }));
}

TEST(ObjectListSimTest, RefusedDeleteShowsTheServersAnswerAndKeepsTheRow) {
    SimFixture f;
    f.cluster.put(simPod("web-a"));
    f.open(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 1; }));
    f.cluster.server().faults().script({"DELETE", "/api/v1/namespaces/default/pods/web-a"},
                                       {{.status = 403, .body = R"({"kind":"Status","message":"forbidden here"})"}});
    f.choose(f.openMenu("web-a"), QStringLiteral("Delete\u2026"));
    f.confirm(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.toasts.current()->kind, ToastCenter::Kind::error);
    EXPECT_TRUE(f.toasts.current()->message.contains("403")) << f.toasts.current()->message.toStdString();
    EXPECT_EQ(f.rowOf("web-a"), 0);
}

TEST(ObjectListSimTest, CordonReachesTheNode) {
    SimFixture f;
    f.cluster.put({{"apiVersion", "v1"}, {"kind", "Node"}, {"metadata", {{"name", "node-a"}}}});
    f.open(ResourceKinds::ref(ResourceKind::nodes));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == 1 && f.cluster.server().activeWatches() >= 1; }));
    f.choose(f.openMenu("node-a"), QStringLiteral("Cordon"));
    ASSERT_TRUE(waitUntil([&] { return f.toasts.current().has_value(); }));
    EXPECT_EQ(f.toasts.current()->message, QStringLiteral("Cordoned node-a"));
    EXPECT_EQ((*f.cluster.server().get("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true);
    // The new state comes back through the watch: the menu now offers Uncordon.
    ASSERT_TRUE(waitUntil([&] { return f.view->model().objectAt(0)->isCordoned(); }));
    QMenu* menu = f.openMenu("node-a");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Uncordon"));
    menu->close();
}

// An event's message (its second line) and its reason (its status) show every character
// that hides or turns text around as a marked escape, left to right in the order written.
TEST(ObjectListSimTest, EventRowsShowEveryCharacterInTheOrderWritten) {
    SimFixture f;
    const auto& cases = clusterTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string text = cases[i].text.toStdString();
        f.cluster.put({{"apiVersion", "v1"},
                       {"kind", "Event"},
                       {"metadata", {{"name", "e" + std::to_string(i)}, {"namespace", "default"}}},
                       {"involvedObject", {{"kind", "Pod"}, {"name", "web-1"}, {"namespace", "default"}}},
                       {"type", "Warning"},
                       {"reason", text},
                       {"message", text}});
    }
    f.open(ResourceKinds::ref(ResourceKind::events));
    ASSERT_TRUE(waitUntil([&] { return f.view->model().rowCount() == int(cases.size()) && f.view->content() == ListContent::rows; }));
    settle();
    ObjectRowsView& rows = ObjectListDriver{*f.view}.rows();
    const QStringList items = withoutOwnOverrides(paintedTexts(f.view.get()));
    for (const QString& s : items) EXPECT_EQ(unmarkedHidden(s), "") << s.toStdString();
    const QString painted = items.join(QString()).remove(QLatin1Char(' '));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ClusterTextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const int row = f.rowOf("e" + std::to_string(i));
        const ObjectRowDelegate::NameCell cell = rows.rowDelegate().nameCell(row, rows.visualRect(f.view->model().index(row)));
        EXPECT_EQ(cell.secondary, c.shown);
        // The message and then the reason (cut at the end to its cell), each painted in the
        // order written.
        const QString shown = QString(c.shown).remove(QLatin1Char(' '));
        const qsizetype at = painted.indexOf(shown);
        ASSERT_GE(at, 0) << painted.toStdString();
        QString reason = painted.mid(at + shown.size(), shown.size());
        if (const qsizetype cut = reason.indexOf(QChar(0x2026)); cut >= 0) reason.truncate(cut);
        EXPECT_GE(reason.size(), 4) << painted.toStdString();
        EXPECT_TRUE(shown.startsWith(reason)) << reason.toStdString();
    }
}

// Namespaces and a server's refusal are the cluster's text: the namespace button, the
// namespace menu, the empty list's message and the failure's text show every character
// that hides or turns text around as an escape in the mark colour, and a name written with
// the escape's own characters in the text's colour.
TEST(ObjectListSimTest, NamespacesAndARefusalShowEveryCharacterMarked) {
    applyDarkLook(*qApp); // the kit's menu look, as the app has it
    SimFixture f;
    const auto& cases = clusterNameCases();
    for (const ClusterTextCase& c : cases) {
        f.cluster.put({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", c.text.toStdString()}}}});
    }
    f.open(ResourceKinds::ref(ResourceKind::pods));
    f.session->loadNamespaces();
    ASSERT_TRUE(waitUntil([&] { return f.session->namespaces().size() >= qsizetype(cases.size()); }));
    ObjectListToolbar& toolbar = *f.view->toolbar();
    std::unique_ptr<QMenu> menu(toolbar.buildNamespaceMenu(nullptr));
    menu->adjustSize();
    const std::vector<InkRun> items = paintedInk(menu.get());
    for (const InkRun& run : items) EXPECT_EQ(unmarkedHidden(run.text), "") << run.text.toStdString();
    for (const ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inkMismatch(items, c.text), "") << "menu";
        f.view->chooseNamespace(c.text.toStdString());
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading() && f.view->content() == ListContent::empty; }));
        settle();
        EXPECT_EQ(toolbar.namespaceText(), c.shown);
        const std::vector<InkRun> shown = paintedInk(f.view.get());
        EXPECT_EQ(inkMismatch(paintedInk(toolbar.namespaceButton()), c.text), "") << "button";
        EXPECT_EQ(inkMismatch(shown, QStringLiteral("No Pods found in ") + c.text), "") << "empty list";
        for (const InkRun& run : shown) EXPECT_EQ(unmarkedHidden(run.text), "") << run.text.toStdString();
    }

    // A refusal of the list, in the server's words.
    const ClusterTextCase& refusal = clusterTextCases()[0];
    f.cluster.server().faults().script({"GET", "/api/v1/namespaces/default/pods"},
                                       {{.status = 403, .body = R"({"kind":"Status","message":")" + refusal.text.toStdString() + R"("})"}});
    f.view->chooseNamespace("default");
    ASSERT_TRUE(waitUntil([&] { return f.view->content() == ListContent::failure; }));
    settle();
    ASSERT_TRUE(f.view->failureText().contains(refusal.text)) << f.view->failureText().toStdString();
    const std::vector<InkRun> failure = paintedInk(f.view.get());
    EXPECT_EQ(inkMismatch(failure, refusal.text), "");
    for (const InkRun& run : failure) EXPECT_EQ(unmarkedHidden(run.text), "") << run.text.toStdString();
}
