// The object list's model over a session on an in-memory cluster: row-level updates from
// the watch (never a reset per event), the filter kept incrementally in session order,
// re-sorts as layout changes.
#include "app/objectlist/ObjectListModel.h"

#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

using namespace tolvik;
using namespace tolvik::test;
using ET = WatchEvent::EventType;

namespace {

// Runs a real session over a fake API, pushes watch events into it and checks what the model
// reports, both as rows and as signals. A pushed event is expected to have reached the model by
// the time push returns, so those checks follow at once, while a reload has to be waited for. The
// model refers to the session inside the fixture, so each test creates the fixture first and the
// model is destroyed before it. The id held here is the key for both the fake's stored list and
// its watch.
const std::string kModelPods = ResourceKinds::ref(ResourceKind::pods).id();

struct ModelFixture {
    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    AuthResolver auth;
    // Declared last and so destroyed first, while the API and the resolver it was built with still
    // exist.
    std::unique_ptr<ClusterSession> session;

    explicit ModelFixture(std::vector<K8sObject> pods) {
        api->objects[kModelPods] = std::move(pods);
        ResolvedContext context;
        context.name = "fake";
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api));
        session->reload();
        // Waiting for the end of loading is not enough: the watch must be open too, or the first
        // pushed event would have nowhere to go.
        EXPECT_TRUE(waitUntil([&] { return !session->isLoading() && api->watchOf(kModelPods) != nullptr; }));
    }
};

std::vector<std::string> shownNames(const ObjectListModel& model) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.data(model.index(row), Qt::DisplayRole).toString().toStdString());
    return out;
}

// The reference answer, filtered afresh from the whole session each time, so it cannot share a
// mistake in the model's incremental bookkeeping.
std::vector<std::string> expected(const ClusterSession& session, const ObjectFilter& filter) {
    std::vector<std::string> out;
    for (const auto& o : session.objects()) {
        if (filter.passes(*o)) out.emplace_back(o->name());
    }
    return out;
}

} // namespace

TEST(ObjectListModel, WatchEventsChangeSingleRowsWithoutReset) {
    ModelFixture f({pod("a", "b-pod"), pod("a", "d-pod")});
    ObjectListModel model(*f.session);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_EQ(shownNames(model), (std::vector<std::string>{"b-pod", "d-pod"}));

    f.api->push(kModelPods, ET::added, pod("a", "c-pod"));
    ASSERT_EQ(inserted.size(), 1);
    // Argument 1 of the row signals is the first affected row: c-pod goes between b-pod and d-pod,
    // which moves d-pod to row 2 for the next check.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    f.api->push(kModelPods, ET::modified, pod("a", "d-pod", "CrashLoopBackOff"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
    f.api->push(kModelPods, ET::deleted, pod("a", "b-pod"));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"c-pod", "d-pod"}));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(model.rowOf("a-d-pod"), 1);
    EXPECT_EQ(model.rowOf("nope"), -1);
    EXPECT_EQ(model.data(model.index(1), ObjectListModel::IdRole).toString(), QStringLiteral("a-d-pod"));

    // A re-sort is a layout change; the rows follow the session's new order.
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    f.session->setSort({SortColumn::name, false});
    EXPECT_EQ(layouts.size(), 1);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"d-pod", "c-pod"}));
    EXPECT_EQ(resets.size(), 0);

    // A reload is a new list: resets, no row-by-row replay.
    inserted.clear();
    // Pushed events did not touch the fake's stored list, so the reload brings b-pod back and
    // loses c-pod. The descending sort stays in force.
    f.session->reload();
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    EXPECT_GE(resets.size(), 1);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(shownNames(model), (std::vector<std::string>{"d-pod", "b-pod"}));
}

TEST(ObjectListModel, FilterFollowsEveryKindOfChangeInSessionOrder) {
    std::vector<K8sObject> pods;
    // i % 3 is 0 for 14 of the 40 values (0, 3, up to 39), and those pods match "KUBE" by
    // namespace alone.
    for (int i = 0; i < 40; ++i) pods.push_back(pod(i % 3 ? "shop" : "kube-system", "pod-" + std::to_string(100 + i)));
    ModelFixture f(std::move(pods));
    ObjectListModel model(*f.session);
    model.setFilterText(QStringLiteral("KUBE"));
    const ObjectFilter filter(QStringLiteral("KUBE"));
    ASSERT_EQ(shownNames(model), expected(*f.session, filter));
    ASSERT_EQ(model.rowCount(), 14);

    // Random adds, changes and deletes, some matching by name, some by namespace, some
    // not at all; the shown rows always equal the session's filtered objects in order.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The fixed seed lets a failing step be repeated when the same build runs again.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> live;
    for (const auto& o : f.session->objects()) live.emplace_back(std::string(*o->namespaceName()), std::string(o->name()));
    for (int step = 0; step < 400; ++step) {
        const int what = int(random() % 3);
        if (what == 0 || live.empty()) {
            const std::string ns = random() % 2 ? "kube-public" : "web";
            // Names can repeat, so an add may hit a pod that exists, and a later change or delete
            // may name one already gone. The model has to agree with the session then too.
            const std::string name = (random() % 4 == 0 ? "kubelet-" : "p-") + std::to_string(random() % 1000);
            f.api->push(kModelPods, ET::added, pod(ns, name));
            live.emplace_back(ns, name);
        } else {
            const std::size_t pick = random() % live.size();
            const auto [ns, name] = live[pick];
            if (what == 1) {
                f.api->push(kModelPods, ET::modified, pod(ns, name, "CrashLoopBackOff"));
            } else {
                f.api->push(kModelPods, ET::deleted, pod(ns, name));
                live.erase(live.begin() + std::ptrdiff_t(pick));
            }
        }
        // Comparing after each step, and stopping at the first difference, points to the event
        // that caused it.
        ASSERT_EQ(shownNames(model), expected(*f.session, filter)) << "after step " << step;
    }
    EXPECT_EQ(resets.size(), 0);

    // A re-sort keeps the filter; clearing it shows everything again.
    f.session->setSort({SortColumn::name, false});
    // The model must rebuild its filtered rows in the new order here, not merely reverse what an
    // unfiltered list would show.
    EXPECT_EQ(shownNames(model), expected(*f.session, filter));
    model.setFilterText({});
    EXPECT_EQ(model.rowCount(), int(f.session->objects().size()));
}
