// ClusterSession against an in-memory cluster: list, watch, relist in place, selection,
// sorting, health watches, metrics, search, forwards and actions.
#include "app/state/ClusterSession.h"
#include "app/state/ObjectPick.h"
#include "kube/client/PoolJob.h"

#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/FreePort.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PoolHold.h"
#include "tests/support/RunTask.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;
using ET = WatchEvent::EventType;

namespace {

// The ids under which the fake API keeps its objects, failing lists and watches, so tests and
// session address a kind by the same key.
const std::string kPods = ResourceKinds::ref(ResourceKind::pods).id();
const std::string kNodes = ResourceKinds::ref(ResourceKind::nodes).id();
const std::string kDeployments = ResourceKinds::ref(ResourceKind::deployments).id();

// Holds a session and the fakes it runs on. The session is declared last, so it is destroyed
// first, while the API, the clock and the auth resolver still exist. Tests fill the fake API, then
// call open(), then start whatever they need.
struct SessionFixture {
    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    // The time of the metrics poll comes from here and moves by advance() alone, so no test waits
    // fifteen real seconds.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;

    // Kept apart from construction so that a test can set up objects, failures and holds before
    // the session exists.
    void open() {
        ResolvedContext context;
        context.name = "sim";
        session = std::make_unique<ClusterSession>(context, auth, factoryOf(api), clock);
    }
    // Relies on reload() having raised isLoading by the time it returns; otherwise the wait would
    // pass at once. A failed ASSERT leaves this helper but not the test that called it.
    void reloadAndWait() {
        session->reload();
        ASSERT_TRUE(waitUntil([&] { return !session->isLoading(); }));
    }
    // The names in row order, with duplicates kept, so comparing them checks both the sorting and
    // the contents.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& o : session->objects()) out.emplace_back(o->name());
        return out;
    }
};

} // namespace

// Starts from one sorted list and then drives single watch events into it, checking the row each
// signal names. The checks come right after push() without a wait, so an event has to be applied
// before push() returns.
TEST(ClusterSessionTest, ListsSortedThenAppliesWatchEventsRowByRow) {
    SessionFixture f;
    // The first argument is the namespace, the second the name. By name and then namespace the
    // rows become db, web of "a", web of "b".
    f.api->objects[kPods] = {pod("b", "web"), pod("a", "db"), pod("a", "web")};
    f.open();
    QSignalSpy inserted(&f.session->objectChanges(), &ListChanges::inserted);
    QSignalSpy replaced(&f.session->objectChanges(), &ListChanges::replaced);
    QSignalSpy removed(&f.session->objectChanges(), &ListChanges::removed);
    f.reloadAndWait();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"db", "web", "web"}));
    EXPECT_EQ(f.session->objects()[1]->namespaceName(), std::optional<std::string_view>("a"));
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    // The watch starts from the version of the list, so nothing that happened between the two is
    // lost.
    EXPECT_EQ(f.api->watchOf(kPods)->resourceVersion, std::optional<std::string>("100"));

    f.api->push(kPods, ET::added, pod("c", "api"));
    ASSERT_EQ(inserted.size(), 1);
    // "api" sorts before "db", so it goes in at row 0.
    EXPECT_EQ(inserted[0][0].toInt(), 0);
    // A modified event for an unknown object inserts it at its sorted row.
    f.api->push(kPods, ET::modified, pod("c", "zed"));
    // The rows are now api, db, web, web, so "zed" goes in at index 4.
    EXPECT_EQ(inserted[1][0].toInt(), 4);
    // A known object is replaced where it stands, even when it would now sort elsewhere.
    f.session->setSort({SortColumn::age, false});
    const std::vector<std::string> before = f.names();
    // The new creation time would move the pod in a list sorted by age, but the row must stay
    // where it is.
    f.api->push(kPods, ET::modified, pod("a", "db", {}, "2030-01-01T00:00:00Z"));
    EXPECT_EQ(f.names(), before);
    EXPECT_EQ(replaced.size(), 1);
    // An added event for a listed object replaces it: never two of one identity.
    f.api->push(kPods, ET::added, pod("a", "db"));
    // api, db, web, web and zed: the second event for "db" added no row.
    EXPECT_EQ(f.session->objects().size(), 5u);

    // The fake pods' ids are "namespace-name", so this is the "web" of namespace "a" and not its
    // namesake in "b".
    f.session->setSelectedObjectID(std::string("a-web"));
    EXPECT_TRUE(f.session->detailOpen());
    ASSERT_TRUE(f.session->selectedObject());
    // Removes the namesake, in the row next to the selected one. The selection is held by id, so
    // it neither moves nor closes.
    f.api->push(kPods, ET::deleted, pod("b", "web"));
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("a-web"));
    EXPECT_TRUE(f.session->detailOpen());
    f.api->push(kPods, ET::deleted, pod("x", "unknown"));
    // The one removal is that of b/web; deleting an object the list does not hold emits nothing.
    EXPECT_EQ(removed.size(), 1);
    // A bookmark carries a version and no change to an object. The selected row goes with the
    // deletion that follows.
    f.api->push(kPods, ET::bookmark, pod("a", "web"));
    f.api->push(kPods, ET::deleted, pod("a", "web"));
    EXPECT_FALSE(f.session->selectedObjectID().has_value());
    EXPECT_FALSE(f.session->detailOpen());
    EXPECT_FALSE(f.session->selectedObject());
    // Five rows less the two deleted "web" pods.
    EXPECT_EQ(f.session->objects().size(), 3u);
}

// Expires the watch three times. The first new list keeps the selected pod, the second lacks it
// and the third fails, which covers what a relist keeps and what it clears.
TEST(ClusterSessionTest, AnExpiredWatchListsAgainInPlace) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "one"), pod("a", "two")};
    f.open();
    f.reloadAndWait();
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    f.session->setSelectedObjectID(std::string("a-two"));
    QSignalSpy loading(f.session.get(), &ClusterSession::isLoadingChanged);
    QSignalSpy reset(&f.session->objectChanges(), &ListChanges::reset);

    // "one" vanished and "three" appeared while the watch could not tell; "two", the selected pod,
    // is still there.
    f.api->objects[kPods] = {pod("a", "two"), pod("a", "three")};
    f.api->listVersion = "200";
    f.api->expire(kPods);
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2 && reset.size() == 1; }));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"three", "two"}));
    // The new watch continues from the new list's version and not from the expired one.
    EXPECT_EQ(f.api->watches.back().resourceVersion, std::optional<std::string>("200"));
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(loading.size(), 0); // the list is replaced without a loading state
    EXPECT_EQ(f.session->selectedObjectID(), std::optional<std::string>("a-two"));
    EXPECT_TRUE(f.session->detailOpen());

    // The selected pod is missing from this list, so the selection and the detail pane have to go
    // with it.
    f.api->objects[kPods] = {pod("a", "three")};
    f.api->expire(kPods);
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 3 && reset.size() == 2; }));
    EXPECT_FALSE(f.session->selectedObjectID().has_value());
    EXPECT_FALSE(f.session->detailOpen());

    // A failed list after expiry acts as a failed list: the error shows, nothing retries.
    f.api->failingLists.insert(kPods);
    f.api->expire(kPods);
    ASSERT_TRUE(waitUntil([&] { return f.session->error().has_value(); }));
    EXPECT_EQ(*f.session->error(), "apiserver returned 403: forbidden");
    EXPECT_TRUE(f.session->objects().empty());
    EXPECT_FALSE(f.session->isLoading());
    // With as many lists ended as were asked for, none is on its way; after the event loop has
    // settled, a retry would have shown itself as a fourth watch.
    ASSERT_TRUE(waitUntil([&] { return f.api->listsEnded == f.api->listCalls.size(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.api->watches.size(), 3u);
}

// Separates the arrival of a list from its display: the pool is held, so the list has come in but
// cannot be sorted, and events pushed in that gap have to be kept for it.
TEST(ClusterSessionTest, AListIsSortedOnThePoolAndItsEventsWaitForIt) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("b", "web"), pod("a", "db"), pod("a", "web")};
    f.open();
    QSignalSpy inserted(&f.session->objectChanges(), &ListChanges::inserted);
    // Keeps the pool busy until release(), so the sorting job has to wait.
    PoolHold hold;
    f.session->reload();
    // The watch opens in the same turn that hands the list over: the list has arrived.
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    EXPECT_TRUE(f.session->isLoading());
    EXPECT_TRUE(f.session->objects().empty());
    // Events of the list wait for it, in order.
    f.api->push(kPods, ET::added, pod("c", "api"));
    f.api->push(kPods, ET::deleted, pod("b", "web"));
    EXPECT_TRUE(f.session->objects().empty());
    EXPECT_EQ(inserted.size(), 0);

    hold.release();
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    // The list gives db, web, web; the waiting events then add "api" at the front and take the
    // "web" of "b" out.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"api", "db", "web"}));
    // The added pod was announced as a row of its own, so the waiting events are applied after the
    // list is in place and are not merged into it beforehand.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][0].toInt(), 0);
}

TEST(ClusterSessionTest, TheRowsOfAListComeBeforeItsHealthTally) {
    SessionFixture f;
    // Two of the three pods are unhealthy as listed: "crash" and "pull".
    f.api->objects[kPods] = {pod("b", "crash", "CrashLoopBackOff"), pod("a", "ok"), pod("a", "pull", "ErrImagePull")};
    f.open();
    // One pool thread: the pool runs its work in the order it was handed over.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // Set up before the count is changed. The pool is shared by the whole process, and the guard
    // restores it even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
    pool->setMaxThreadCount(1);
    std::vector<std::string> heard;
    QObject::connect(&f.session->objectChanges(), &ListChanges::reset, f.session.get(), [&] {
        // Resets with an empty list are left out, so that just the arrival of the rows is
        // recorded.
        if (!f.session->objects().empty()) heard.push_back("rows " + std::to_string(f.session->objects().size()));
    });
    QObject::connect(f.session.get(), &ClusterSession::unhealthyPodCountChanged, f.session.get(),
                     [&] { heard.push_back("unhealthy " + std::to_string(f.session->unhealthyPodCount())); });
    PoolHold hold;
    f.session->reload();
    f.session->startPodHealthWatch();
    // The list is in (its watch is open): its rows and its tally both wait for the pool.
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    // Arrives while the tally is still waiting for the pool. The list alone would give 2 unhealthy
    // pods; with "crash" healed it is 1.
    f.api->push(kPods, ET::modified, pod("b", "crash")); // healed meanwhile
    EXPECT_TRUE(heard.empty());

    hold.release();
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    // The event that came meanwhile counts too.
    EXPECT_EQ(heard, (std::vector<std::string>{"rows 3", "unhealthy 1"}));
    ASSERT_EQ(f.session->issues().size(), 1u);
    EXPECT_EQ(f.session->issues()[0].object->name(), "pull");
}

// Changes the sort order while a sort with the previous order is still waiting for the pool; the
// rows that come in must follow the later choice.
TEST(ClusterSessionTest, AnOrderChosenWhileTheListIsSortedStillHolds) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "b", {}, "2026-01-02T00:00:00Z"), pod("a", "a", {}, "2026-01-01T00:00:00Z"),
                             pod("a", "c", {}, "2026-01-03T00:00:00Z")};
    f.open();
    PoolHold hold;
    f.session->reload();
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    f.session->setSort({SortColumn::age, true});
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    // Ascending by age puts the earliest creation time first: a (1 January), b (2 January), c (3
    // January).
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c"}));
    f.session->setSort({SortColumn::name, false});
    EXPECT_EQ(f.names(), (std::vector<std::string>{"c", "b", "a"}));
}

// Two lists wait for the pool at once. The sorted rows of the first must not appear, neither
// before nor after those of the second.
TEST(ClusterSessionTest, AReloadDropsAListStillBeingSorted) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "old")};
    f.open();
    PoolHold hold;
    f.session->reload();
    ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
    f.api->objects[kPods] = {pod("a", "new")};
    f.session->reload();
    // A second watch means the second list has arrived too, so both results are outstanding when
    // the pool is released.
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
    hold.release();
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    // Gives a late result of the first list the chance to arrive before the rows are checked.
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.names(), (std::vector<std::string>{"new"}));
}

// A list that fails leaves an error and no rows, and choosing the same kind again serves as the
// retry.
TEST(ClusterSessionTest, AFailedListShowsItsErrorAndStartsNoWatch) {
    SessionFixture f;
    f.api->failingLists.insert(kPods);
    f.open();
    f.reloadAndWait();
    EXPECT_EQ(f.session->error(), QString("apiserver returned 403: forbidden"));
    // A watch starts from a list's version, and a failed list has none to give.
    EXPECT_TRUE(f.api->watches.empty());
    // Selecting the same kind with an empty list tries again, keeping the sort.
    f.session->setSort({SortColumn::age, true});
    f.api->failingLists.clear();
    f.api->objects[kPods] = {pod("a", "x")};
    // With rows shown this call would not list again; it does here because the list is empty. The
    // kind stays the same, so the chosen sort survives.
    f.session->select(ResourceKinds::ref(ResourceKind::pods));
    EXPECT_FALSE(f.session->error().has_value()); // cleared first
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    EXPECT_EQ(f.session->objects().size(), 1u);
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::age, true}));
}

// The health watch already holds a current-looking copy of the collection, which a reload could
// take its rows from. The cases make that copy stale without an event, so a reload passes by
// asking the server again and in no other way.
TEST(ClusterSessionTest, AReloadListsAgainTheCollectionTheHealthWatchFollows) {
    enum class How { refresh, chooseAgain };
    struct Case {
        const char* name;
        ResourceKind kind;
        bool refusing; // the server refuses the new list; otherwise its objects changed unseen
        How how;
    };
    // The cases cross two kinds, two ways to reload and two outcomes of the new list, pairing them
    // so that each kind meets both outcomes and both ways.
    const Case cases[] = {{"pods changed, Refresh", ResourceKind::pods, false, How::refresh},
                          {"pods refused, chosen again", ResourceKind::pods, true, How::chooseAgain},
                          {"nodes changed, chosen again", ResourceKind::nodes, false, How::chooseAgain},
                          {"nodes refused, Refresh", ResourceKind::nodes, true, How::refresh}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pods = c.kind == ResourceKind::pods;
        const std::string kind = pods ? kPods : kNodes;
        // These helpers let one body serve pods and nodes: an unhealthy or healthy object of the
        // case's kind, and the session's count for that kind.
        const auto bad = [&](const std::string& name) { return pods ? pod("a", name, "CrashLoopBackOff") : node(name, false); };
        const auto good = [&](const std::string& name) { return pods ? pod("a", name) : node(name, true); };
        const auto badCount = [&](const ClusterSession& s) { return pods ? s.unhealthyPodCount() : s.notReadyNodeCount(); };
        const auto listsOf = [&](const FakeClusterApi& api) {
            // Counts the lists of this kind alone, since the other health watch and the detour
            // over the deployments ask for lists as well.
            return std::count_if(api.listCalls.begin(), api.listCalls.end(), [&](const auto& call) { return call.first == kind; });
        };
        SessionFixture f;
        // One unhealthy object and one healthy one, so the count starts at 1.
        f.api->objects[kind] = {bad("gone"), good("kept")};
        f.open();
        f.session->select(ResourceKinds::ref(c.kind));
        f.session->startPodHealthWatch();
        f.session->startNodeHealthWatch();
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading() && badCount(*f.session) == 1; }));
        ASSERT_EQ(f.session->objects().size(), 2u);
        ASSERT_EQ(listsOf(*f.api), 1) << "the list and the health watch share one list";

        // The cluster changes, or starts refusing, and no event says so.
        if (c.refusing) {
            f.api->failingLists.insert(kind);
        } else {
            f.api->objects[kind] = {good("kept"), bad("new"), bad("newer")};
            // A version of its own lets the test tell the new list's watch from the old one below.
            f.api->listVersion = "200";
        }
        if (c.how == How::refresh) {
            f.session->reload();
        } else {
            // While another kind is shown, the health watch goes on following this one, so coming
            // back finds a collection that is still alive and must list it anew all the same.
            f.session->select(ResourceKinds::ref(ResourceKind::deployments));
            ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
            f.session->select(ResourceKinds::ref(c.kind));
        }
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
        EXPECT_EQ(listsOf(*f.api), 2) << "a reload lists again";
        // After a refused list this is still the old watch, kept open for the health count;
        // otherwise it is the one started from the new list.
        FakeClusterApi::Watch* watch = f.api->watchOf(kind);
        ASSERT_NE(watch, nullptr);
        if (c.refusing) {
            EXPECT_EQ(f.session->error(), QString("apiserver returned 403: forbidden"));
            EXPECT_TRUE(f.session->objects().empty());
            // The health watch keeps what it had and goes on following; the list hears nothing.
            EXPECT_EQ(badCount(*f.session), 1);
            EXPECT_FALSE(watch->writer.isCancelled());
            // Written straight to the old stream: the health count takes it, going from 1 to 2,
            // while the failed list must not gain a row from it.
            watch->writer.yield(WatchEvent{ET::added, bad("late")});
            ASSERT_TRUE(waitUntil([&] { return badCount(*f.session) == 2; }));
            EXPECT_TRUE(f.session->objects().empty());
            continue;
        }
        EXPECT_FALSE(f.session->error().has_value());
        std::vector<std::string> names = f.names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"kept", "new", "newer"}));
        // The health counts follow the new list.
        ASSERT_TRUE(waitUntil([&] { return badCount(*f.session) == 2; }));
        // At rest one watch, from the new list, serves both; the old one is gone.
        EXPECT_EQ(watch->resourceVersion, std::optional<std::string>("200"));
        // The fake keeps cancelled watches in its record, so the live ones are counted by their
        // writers.
        EXPECT_EQ(std::count_if(f.api->watches.begin(), f.api->watches.end(),
                                [&](const FakeClusterApi::Watch& w) { return w.refId == kind && !w.writer.isCancelled(); }),
                  1);
        // One event reaches both readers: three rows become two, and two unhealthy objects become
        // one.
        f.api->push(kind, ET::deleted, bad("new"));
        EXPECT_EQ(f.session->objects().size(), 2u);
        EXPECT_EQ(badCount(*f.session), 1);
    }
}

// Leaves a kind while its list is still unanswered. Neither rows nor a watch of the old kind may
// turn up under the new one.
TEST(ClusterSessionTest, NothingFromAnOldListReachesTheNewKind) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "old")};
    f.api->objects[kDeployments] = {object(R"({"metadata":{"name":"dep","namespace":"a"}})")};
    // Holds both lists, so the switch of kind surely comes before the first answer.
    f.api->holdLists = true;
    f.open();
    f.session->reload();
    f.session->select(ResourceKinds::ref(ResourceKind::deployments));
    f.api->holdLists = false;
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    // Both lists have ended (the old one cancelled or answered): whatever it did is done.
    ASSERT_TRUE(waitUntil([&] { return f.api->listsEnded == f.api->listCalls.size(); }));
    // Leaves time for a stray watch or stray rows of the pods to appear before the checks.
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.names(), (std::vector<std::string>{"dep"}));
    ASSERT_EQ(f.api->watches.size(), 1u);
    EXPECT_EQ(f.api->watches[0].refId, kDeployments);
}

// Shows which view state survives select(): choosing the shown kind again keeps sort and
// selection, while another kind sets its own default order and drops the selection.
TEST(ClusterSessionTest, SortAndSelectionRulesPerKind) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x")};
    f.open();
    f.reloadAndWait();
    // None of these is a default, so a reset of the sort, the view or the selection would be
    // noticed.
    f.session->setSort({SortColumn::cpu, false});
    f.session->setShowingIssues(true);
    f.session->setSelectedObjectID(std::string("a-x"));
    // The kind already shown with a non-empty list: only the Issues view goes.
    f.session->select(ResourceKinds::ref(ResourceKind::pods));
    EXPECT_FALSE(f.session->showingIssues());
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::cpu, false}));
    EXPECT_TRUE(f.session->selectedObjectID().has_value());

    f.session->select(ResourceKinds::ref(ResourceKind::events));
    // Descending by age puts the newest first, which is the order events start with.
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::age, false}));
    f.session->select(ResourceKinds::ref(ResourceKind::configMaps));
    EXPECT_EQ(f.session->sort(), (ObjectSortOrder{SortColumn::name, true}));
    EXPECT_FALSE(f.session->selectedObjectID().has_value());
    EXPECT_FALSE(f.session->showsRestarts());

    QSignalSpy resorted(&f.session->objectChanges(), &ListChanges::resorted);
    // Signals are counted from here on: setting the order in force must not make the view
    // rearrange its rows, while reversing it below does so once.
    f.session->setSort({SortColumn::name, true}); // the current order: nothing happens
    EXPECT_EQ(resorted.size(), 0);
    f.session->setSort({SortColumn::name, false});
    EXPECT_EQ(resorted.size(), 1);
}

TEST(ClusterSessionTest, TheNamespaceFilterLimitsOnlyNamespacedKinds) {
    SessionFixture f;
    f.open();
    f.session->setNamespaceFilter(std::string("apps"));
    f.reloadAndWait();
    f.session->select(ResourceKinds::ref(ResourceKind::nodes));
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
    ASSERT_EQ(f.api->listCalls.size(), 2u);
    // The fake records a kind and a namespace per list. The filter "apps" goes along with the
    // pods, while the nodes are asked for without a namespace although the filter is still set.
    EXPECT_EQ(f.api->listCalls[0], (std::pair<std::string, std::optional<std::string>>{kPods, "apps"}));
    EXPECT_EQ(f.api->listCalls[1], (std::pair<std::string, std::optional<std::string>>{kNodes, std::nullopt}));
}

// Opens an object chosen from outside the list and expects to find it listed and selected
// afterwards, whatever filter, kind or view was shown before.
TEST(ClusterSessionTest, AnObjectPickedOutsideTheListIsAlwaysShown) {
    // The pods of "shop" listed; a pick of another namespace moves the filter and lists again.
    struct Case {
        // The filter to start with, the object picked, and what filter and number of new lists
        // should follow. A node keeps the filter "shop", because the filter does not limit
        // cluster-scoped kinds; it still needs a list because the kind changes.
        const char* what;
        std::optional<std::string> filter;
        ResourceKind kind;
        K8sObject picked;
        std::optional<std::string> filterAfter;
        bool lists; // lists again
    } cases[] = {
        {"a pod of another namespace", "shop", ResourceKind::pods, pod("data", "postgres-1"), "data", true},
        {"a pod of the filter's namespace", "shop", ResourceKind::pods, pod("shop", "web"), "shop", false},
        {"a node under a filter", "shop", ResourceKind::nodes, node("n1", true), "shop", true},
        {"any pod without a filter", std::nullopt, ResourceKind::pods, pod("data", "postgres-1"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture f;
        f.api->objects[kPods] = {pod("shop", "web"), pod("data", "postgres-1")};
        f.api->objects[kNodes] = {node("n1", true)};
        f.open();
        f.session->setNamespaceFilter(c.filter);
        f.reloadAndWait();
        // The Issues view covers the list, so the pick has to leave it in each of the cases.
        f.session->setShowingIssues(true);
        // Taken after the first load, so the difference below counts the pick's own lists: one
        // when the namespace or kind changes, none when the pod is already among the rows.
        const std::size_t lists = f.api->listCalls.size();

        openPickedObject(*f.session, ResourceKinds::ref(c.kind), c.picked);
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
        EXPECT_EQ(f.session->namespaceFilter(), c.filterAfter);
        EXPECT_EQ(f.api->listCalls.size(), lists + (c.lists ? 1 : 0));
        EXPECT_FALSE(f.session->showingIssues());
        EXPECT_EQ(f.session->selectedRef(), ResourceKinds::ref(c.kind));
        ASSERT_NE(f.session->selectedObject(), nullptr) << "the pane would show the empty state";
        // The selection is an id that has to be resolved in the list; finding the object shows
        // that the list really contains it.
        EXPECT_EQ(f.session->selectedObject()->id(), c.picked.id());
        EXPECT_TRUE(f.session->detailOpen());
    }
}

// Runs both health watches without showing a list, and follows the counts through the first tally,
// single events and an expired watch.
TEST(ClusterSessionTest, HealthWatchesCountAndListIssues) {
    SessionFixture f;
    // "solo" has no namespace, which sorts before "a" and "b" and leaves its id as "-solo".
    f.api->objects[kPods] = {pod("b", "crash", "CrashLoopBackOff"), pod("a", "ok"), pod("", "solo", "ErrImagePull")};
    f.api->objects[kNodes] = {node("n2", true), node("n1", true)};
    f.open();
    f.session->startPodHealthWatch();
    f.session->startNodeHealthWatch();
    QSignalSpy podsTallied(f.session.get(), &ClusterSession::unhealthyPodCountChanged);
    QSignalSpy nodesTallied(f.session.get(), &ClusterSession::notReadyNodeCountChanged);
    f.session->startPodHealthWatch(); // a second start does nothing
    // Two watches, not three: the repeated start above opened none.
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
    // Each list is tallied on the pool and its count announced once in.
    ASSERT_TRUE(waitUntil([&] { return !podsTallied.isEmpty() && !nodesTallied.isEmpty(); }));
    EXPECT_EQ(f.session->unhealthyPodCount(), 2);
    EXPECT_EQ(f.session->notReadyNodeCount(), 0);

    f.api->push(kNodes, ET::modified, node("n2", false));
    EXPECT_EQ(f.session->notReadyNodeCount(), 1);
    std::vector<QString> ids;
    for (const auto& i : f.session->issues()) ids.push_back(i.id());
    // Nodes come before pods. Among the pods the namespace decides: "solo" with none stands before
    // "crash" in "b", though by name it would be the other way round. An id joins the kind's path
    // and the object's own id, so objects of different kinds cannot clash.
    EXPECT_EQ(ids, (std::vector<QString>{"/api/v1/nodes/node-n2", "/api/v1/pods/-solo", "/api/v1/pods/b-crash"}));
    EXPECT_EQ(f.session->issues()[2].reason, "CrashLoopBackOff");

    QSignalSpy issues(f.session.get(), &ClusterSession::issuesChanged);
    // A bookmark changes no object, so listeners must not be told to rebuild the issues.
    f.api->push(kPods, ET::bookmark, pod("a", "ok"));
    EXPECT_EQ(issues.size(), 0);
    // An unhealthy pod leaves the issues in two ways, by healing or by deletion; both count here,
    // from 2 down to 0.
    f.api->push(kPods, ET::modified, pod("b", "crash")); // healed
    f.api->push(kPods, ET::deleted, pod("", "solo", "ErrImagePull"));
    EXPECT_EQ(f.session->unhealthyPodCount(), 0);
    // What remains is node n2, still not ready.
    EXPECT_EQ(f.session->issues().size(), 1u);

    // After expiry the map is replaced by a fresh list.
    f.api->objects[kPods] = {pod("c", "new", "ImagePullBackOff")};
    f.api->expire(kPods);
    ASSERT_TRUE(waitUntil([&] { return f.session->unhealthyPodCount() == 1; }));
    // The pod is the last issue because the node stands before it.
    EXPECT_EQ(f.session->issues().back().object->name(), "new");
}

// The pod watch fails on its first list while the node watch works; one failure must not take the
// other watch down, nor be retried.
TEST(ClusterSessionTest, AFailedHealthListEndsThatWatchOnly) {
    SessionFixture f;
    f.api->failingLists.insert(kPods);
    f.api->objects[kNodes] = {node("n1", false)};
    f.open();
    f.session->startPodHealthWatch();
    f.session->startNodeHealthWatch();
    ASSERT_TRUE(waitUntil([&] { return f.session->notReadyNodeCount() == 1; }));
    EXPECT_EQ(f.session->unhealthyPodCount(), 0);
    f.api->failingLists.clear();
    // The server would answer by now, so a second list would succeed and open a watch if this call
    // started one.
    f.session->startPodHealthWatch(); // the ended watch still blocks a second one
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.api->listsEnded, f.api->listCalls.size());
    // The single watch is that of the nodes.
    EXPECT_EQ(f.api->watches.size(), 1u);
}

// Follows the poll by the manual clock: readings at the start and after fifteen seconds, a pause
// while a kind without usage is shown, and an end for good after a failure.
TEST(ClusterSessionTest, MetricsPollEveryFifteenSecondsUntilTheFirstFailure) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x"), pod("a", "y")};
    // Name, namespace, cores and bytes. Below, the entry of "x" is found under "a/x".
    f.api->podUsage = {{"x", std::string("a"), 0.5, 100}, {"y", std::string("a"), 0.9, 50}};
    f.open();
    f.reloadAndWait();
    ASSERT_TRUE(waitUntil([&] { return !f.session->usage().empty(); }));
    EXPECT_EQ(f.api->metricsCalls, 1);
    EXPECT_TRUE(f.session->showsUsage());
    EXPECT_EQ(f.session->usage().at("a/x").cpuCores, 0.5);
    // New usage re-sorts a list sorted by CPU.
    f.session->setSort({SortColumn::cpu, false});
    // Descending by CPU: y uses 0.9 cores, x 0.5.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"y", "x"}));
    f.api->podUsage = {{"x", std::string("a"), 2.0, 100}, {"y", std::string("a"), 0.9, 50}};
    f.clock->advance(15s);
    // The reading is in once the poll sleeps again.
    ASSERT_TRUE(waitUntil([&] { return f.clock->sleeps().size() == 2; }));
    EXPECT_EQ(f.api->metricsCalls, 2);
    // x now uses 2.0 cores against 0.9, so the rows change places although no pod changed.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"x", "y"}));

    // Another kind cancels the poll; usage stays but is not shown.
    f.session->select(ResourceKinds::ref(ResourceKind::deployments));
    // Sixty seconds are four poll intervals; a poll that was still running would have raised the
    // count of calls.
    f.clock->advance(60s);
    EXPECT_EQ(f.api->metricsCalls, 2);
    EXPECT_FALSE(f.session->showsUsage());
    EXPECT_FALSE(f.session->usage().empty());

    f.api->metricsFail = true;
    f.session->select(ResourceKinds::ref(ResourceKind::nodes));
    // Nodes have usage too, so choosing them polls again. This is the third call and the one that
    // fails.
    ASSERT_TRUE(waitUntil([&] { return !f.session->metricsAvailable(); }));
    f.session->select(ResourceKinds::ref(ResourceKind::pods));
    f.clock->advance(60s);
    // Still three: after the failure neither the return to the pods nor the time that passes asks
    // for metrics again.
    EXPECT_EQ(f.api->metricsCalls, 3);
    EXPECT_FALSE(f.session->showsUsage());
}

// The order in question is: list asked for, usage read, list answered. It must hold whether the
// list succeeds or fails.
TEST(ClusterSessionTest, UsageIsAskedForAsTheReloadStarts) {
    struct Case {
        const char* name;
        bool listFails;
    };
    for (const Case& c : {Case{"listed", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.api->objects[kPods] = {pod("a", "x")};
        f.api->podUsage = {{"x", std::string("a"), 0.5, 100}};
        if (c.listFails) f.api->failingLists.insert(kPods);
        f.api->holdLists = true;
        f.open();
        f.session->reload();
        // The poll reads while the list's answer is still held, whatever that answer is;
        // the list is asked for first, so on a large cluster its rows are not queued
        // behind the usage.
        ASSERT_TRUE(waitUntil([&] { return f.api->listCalls.size() == 1 && f.clock->sleeps().size() == 1; }));
        // The fake notes, at each metrics call, how many lists had ended and how many had been
        // asked for. 0 and 1 mean that the list went out first and was still unanswered.
        EXPECT_EQ(f.api->listsEndedAtMetrics, (std::vector<std::size_t>{0}));
        EXPECT_EQ(f.api->listsAskedAtMetrics, (std::vector<std::size_t>{1}));
        // The usage is usable before there are rows to show it in.
        EXPECT_TRUE(f.session->usage().contains("a/x"));
        f.api->holdLists = false;
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
        EXPECT_EQ(f.session->error().has_value(), c.listFails);
        // The arrival of the list, or its failure, does not trigger a second reading.
        EXPECT_EQ(f.api->metricsCalls, 1);
    }
}

// Checks the difference that usageChanged carries between two readings: entries that are new or
// have changed, and entries that are gone. The view relies on it to update just those rows.
TEST(ClusterSessionTest, EachMetricsReadingHandsTheViewOnlyTheEntriesItChanged) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x"), pod("a", "y")};
    const ResourceUsage x{"x", std::string("a"), 0.5, 100}, y{"y", std::string("a"), 0.9, 50};
    f.api->podUsage = {x, y};
    f.open();
    std::vector<UsageChange> heard;
    // The change is copied, because the reference lasts no longer than the signal.
    QObject::connect(f.session.get(), &ClusterSession::usageChanged, f.session.get(),
                     [&](const UsageChange& change) { heard.push_back(change); });
    f.reloadAndWait();
    // A poll has ended once it sleeps until the next one.
    ASSERT_TRUE(waitUntil([&] { return f.clock->sleeps().size() == 1; }));
    ASSERT_EQ(heard.size(), 1u);
    // Before the first reading there was nothing, so both entries count as changed and none as
    // removed.
    EXPECT_EQ(heard[0], (UsageChange::of({"a/x", "a/y"}, {})));

    ResourceUsage faster = x;
    faster.cpuCores = 0.7;
    const ResourceUsage z{"z", std::string("a"), 0.1, 10};
    // A step is compared with the reading before it, so the order of the steps matters.
    struct Step {
        const char* name;
        std::vector<ResourceUsage> reading;
        std::optional<UsageChange> heard; // none: the view hears nothing
    };
    // From {x, y}: the same entries in another order say nothing; x going from 0.5 to 0.7 cores
    // names a/x alone; leaving x out removes a/x; and z appearing names a/z, with y silent
    // throughout.
    const std::vector<Step> steps = {
        {"the same", {y, x}, std::nullopt},
        {"changed", {faster, y}, UsageChange::of({"a/x"}, {})},
        {"gone", {y}, UsageChange::of({}, {"a/x"})},
        {"new", {y, z}, UsageChange::of({"a/z"}, {})},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        heard.clear();
        f.api->podUsage = step.reading;
        // Taken before the clock moves, so that one more sleep marks the end of exactly this
        // step's reading.
        const std::size_t polls = f.clock->sleeps().size();
        f.clock->advance(15s);
        ASSERT_TRUE(waitUntil([&] { return f.clock->sleeps().size() == polls + 1; }));
        if (step.heard) {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0], *step.heard);
        } else {
            EXPECT_TRUE(heard.empty());
        }
        // The signal carries the difference, but usage() must equal the complete reading,
        // including in the step that emitted nothing.
        EXPECT_EQ(f.session->usage(), usageMap(step.reading));
    }
}

// Closes the session at the moment its poll waits for work on another thread. A poll that kept the
// API alive until that work came back would show as a pointer that does not expire.
TEST(ClusterSessionTest, ClosingWhileAReadingIsBuiltLeavesNothingWaitingForIt) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x")};
    f.api->podUsage = {{"x", std::string("a"), 0.5, 100}};
    f.open();
    // Usage is built on a pool of its own, so holding it leaves the sorting of the list free to
    // run.
    PoolHold hold(usagePool()); // the reading's map is not built until the test says so
    f.session->reload();
    // The reading has been fetched but not built, and a watch is open; both could keep a reference
    // to the API.
    ASSERT_TRUE(waitUntil([&] { return f.api->metricsCalls == 1 && f.api->watchOf(kPods) != nullptr; }));
    // The session closes while the poll waits for the usage thread: the poll ends with
    // it, and nothing is left holding the cluster's API and the streams it serves.
    const std::weak_ptr<FakeClusterApi> api = f.api;
    // The fixture's own reference goes first, so that what remains belongs to the session and its
    // tasks. The check right after the reset runs no event loop, so they have to let go during
    // destruction.
    f.api.reset();
    f.session.reset();
    EXPECT_TRUE(api.expired());

    // The reading built afterwards comes back to no one.
    hold.release();
    // Waits until the released job has run, then lets a result posted to the main thread arrive,
    // where it must find no one and revive nothing.
    ASSERT_TRUE(waitUntil([] { return usagePool()->activeThreadCount() == 0; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(api.expired());
}

// The second argument of search() lifts the namespace filter. Kinds without a namespace are
// searched either way.
TEST(ClusterSessionTest, SearchHonoursTheNamespaceFilterForNamespacedKindsOnly) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "web-1"), pod("b", "web-2"), pod("a", "my-web")};
    f.api->objects[kNodes] = {node("web-node", true)};
    f.open();
    f.session->setNamespaceFilter(std::string("a"));
    auto names = [](const std::vector<ClusterSession::SearchResult>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.emplace_back(h.object->name());
        return out;
    };
    // Upper case finds lower-case names. web-2 lies in "b" and is filtered out, while the node has
    // no namespace and stays. Names that start with the text come before "my-web", which contains
    // it further in.
    EXPECT_EQ(names(runTask(f.session->search("WEB", false))), (std::vector<std::string>{"web-1", "web-node", "my-web"}));
    EXPECT_EQ(names(runTask(f.session->search("web", true))),
              (std::vector<std::string>{"web-1", "web-2", "web-node", "my-web"}));
    // An empty text is contained in any name, so it is answered with no hits instead of the whole
    // cluster.
    EXPECT_TRUE(runTask(f.session->search("", true)).empty());
}

namespace {
// The first argument is raw JSON for the inside of the spec, so a test can also pass fields that
// are not a selector, such as a type, to get a Service that selects nothing.
K8sObject service(const std::string& selector, const std::string& ns = "a") {
    return object(R"({"metadata":{"name":"svc","namespace":")" + ns + R"("},"spec":{)" + selector + "}}");
}
// A pod that the selector app=web matches. Its readiness and its named container port are what a
// Service forward chooses by.
K8sObject labelledPod(const std::string& name, bool ready, const std::string& portName = "http", int port = 8080) {
    return object(R"({"metadata":{"uid":"u-)" + name + R"(","name":")" + name +
                  R"(","namespace":"a","labels":{"app":"web"}},"spec":{"containers":[{"name":"c","ports":[{"name":")" +
                  portName + R"(","containerPort":)" + std::to_string(port) + R"(}]}]},"status":{"phase":"Running","containerStatuses":[{"ready":)" +
                  (ready ? "true" : "false") + "}]}}");
}

// A session whose cluster holds the pods "web" (selected by the Service "svc") and "other".
struct WebAndOther : SessionFixture {
    // The local ports of forward(), in their order.
    struct Ports {
        quint16 pod = 0;
        quint16 service = 0;
        quint16 other = 0;
    };

    const K8sObject web = labelledPod("web", true);
    const K8sObject other = pod("a", "other");

    // The pods are in place before open(), so the first list a test causes holds both.
    WebAndOther() { api->objects[kPods] = {web, other}; }

    // Starts a pod forward and a Service forward to "web", then a forward to "other".
    Ports forward() {
        Ports ports;
        ports.pod = onFreePort([&](quint16 port) {
            session->startForward(web, 8080, port);
            return port;
        });
        ports.service = onFreePort([&](quint16 port) {
            // The target port is the name "http", which web's container maps to 8080. runTask()
            // waits for the forward to be set up, so the session's forwards stand in a known
            // order: pod, Service, other.
            runTask(session->forwardService(service(R"("selector":{"app":"web"})"),
                                            ServicePort{std::nullopt, 80, std::string("http")}, port));
            return port;
        });
        ports.other = onFreePort([&](quint16 port) {
            session->startForward(other, 8080, port);
            return port;
        });
        return ports;
    }
};
} // namespace

// Covers the bookkeeping of forwards: refused ports, defaults, ids, and the release of the port
// when a forward or the session stops.
TEST(ClusterSessionTest, PortForwardsAreRecordedAndStopped) {
    SessionFixture f;
    f.open();
    // Has neither a namespace nor an id of its own; the forward falls back to "default" and takes
    // the pod's name as its label.
    const K8sObject bare = object(R"({"metadata":{"name":"lonely"}})");
    // Valid ports run from 1 to 65535. The last value is 73616, which cut to 16 bits would be 8080
    // and look valid, so the range has to be checked before the number is narrowed.
    for (std::int64_t bad : {0LL, -1LL, 65536LL, 65536LL + 8080}) {
        try {
            f.session->startForward(bare, 80, bad);
            ADD_FAILURE() << bad;
        } catch (const PortForwarder::ForwardError& e) {
            EXPECT_EQ(e.description(), "Invalid local port.");
        }
    }
    // A refused port must leave no entry behind.
    EXPECT_TRUE(f.session->forwards().isEmpty());
    const auto forwardOn = [&](quint16 port) {
        f.session->startForward(bare, 80, port);
        return port;
    };
    onFreePort(forwardOn);
    const int p2 = onFreePort(forwardOn);
    ASSERT_EQ(f.session->forwards().size(), 2);
    // A copy, as the entry is removed further down.
    const ActiveForward first = f.session->forwards()[0];
    EXPECT_EQ(first.namespace_, "default");
    EXPECT_EQ(first.ownerLabel, "lonely");
    EXPECT_NE(first.id, f.session->forwards()[1].id);
    // An id that belongs to no forward changes nothing.
    f.session->stopForward(QUuid::createUuid());
    EXPECT_EQ(f.session->forwards().size(), 2);
    f.session->stopForward(first.id);
    ASSERT_EQ(f.session->forwards().size(), 1);
    EXPECT_EQ(f.session->forwards()[0].localPort, p2);
    // Stopping the session ends the forward that was left, without a separate stopForward().
    f.session->stop();
    EXPECT_TRUE(f.session->forwards().isEmpty());
    // The port is free again once stopped.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(p2)));
}

// A Service forward needs a pod and a port on it. The cases vary the target port with the same two
// pods, then take away the ready pod, the selector and finally the pods themselves.
TEST(ClusterSessionTest, ServiceForwardsPickAReadyPodAndItsPort) {
    SessionFixture f;
    f.open();
    struct Case {
        const char* name;
        std::optional<std::string> targetPort;
        std::int64_t remote;
    };
    // Both pods call a port "http" but with different numbers, so resolving the name against the
    // wrong pod would give 9000.
    f.api->objects[kPods] = {labelledPod("p1", false, "http", 9000), labelledPod("p2", true, "http", 8080)};
    // Without a target the Service's port 80 is used; a number in text is taken as it is; a name
    // is looked up on the chosen pod, giving 8080; and a name the pod does not have falls back to
    // 80.
    const Case cases[] = {{"no target", std::nullopt, 80}, {"number", std::string("7070"), 7070},
                          {"name", std::string("http"), 8080}, {"unknown name", std::string("grpc"), 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onFreePort([&](quint16 port) {
            runTask(f.session->forwardService(service(R"("selector":{"app":"web"})"),
                                              ServicePort{std::nullopt, 80, c.targetPort}, port));
        });
        // The forwards of earlier cases stay open, so the newest is the last one.
        const ActiveForward fw = f.session->forwards().back();
        EXPECT_EQ(fw.podName, "p2");
        EXPECT_EQ(fw.ownerLabel, "svc");
        EXPECT_EQ(fw.remotePort, c.remote);
    }
    // None ready: the first pod.
    f.api->objects[kPods] = {labelledPod("p3", false), labelledPod("p4", false)};
    onFreePort([&](quint16 port) {
        runTask(f.session->forwardService(service(R"("selector":{"app":"web"})"),
                                          ServicePort{std::nullopt, 80, std::nullopt}, port));
    });
    EXPECT_EQ(f.session->forwards().back().podName, "p3");

    // A Service without a selector can be refused from the object alone, so the number of lists
    // must stay as it is.
    const auto calls = f.api->listCalls.size();
    try {
        runTask(f.session->forwardService(service(R"("type":"ExternalName")"), ServicePort{std::nullopt, 80, {}}, freePort()));
        ADD_FAILURE();
    } catch (const ForwardSetupError& e) {
        EXPECT_EQ(e.reason(), ForwardSetupError::Reason::noSelector);
    }
    EXPECT_EQ(f.api->listCalls.size(), calls); // no request
    // Here the Service has a selector but nothing matches it, which ends in the same type of error
    // after a list.
    f.api->objects[kPods].clear();
    EXPECT_THROW(runTask(f.session->forwardService(service(R"("selector":{"app":"web"})"),
                                                   ServicePort{std::nullopt, 80, {}}, freePort())),
                 ForwardSetupError);
}

// A Service forward is suspended while it asks for pods. If the session stops or goes away in that
// time, the resumed task has to end with a cancellation and must not open a listener for a session
// that no longer wants it.
TEST(ClusterSessionTest, AServiceForwardOvertakenByStopOrDestructionOpensNoListener) {
    struct Case {
        const char* name;
        bool destroy;          // destroy the session instead of stopping it
        bool answerAnyway;     // the pod list answers although it was cancelled
    };
    const Case cases[] = {{"stop, list cancelled", false, false},
                          {"stop, list answers anyway", false, true},
                          {"destruction, list answers anyway", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.api->objects[kPods] = {labelledPod("p1", true)};
        f.api->holdLists = true;
        // Covers an answer that was already under way when the cancellation came: the list then
        // returns pods as if nothing had happened, and the forward must notice the stop by itself.
        f.api->heldListsAnswerWhenCancelled = c.answerAnyway;
        f.open();
        // Picked beforehand, because the test has to probe this very port after the forward has
        // failed.
        const int port = freePort();
        QCoro::Task<void> forward =
            f.session->forwardService(service(R"("selector":{"app":"web"})"), ServicePort{std::nullopt, 80, {}}, port);
        // A QCoro task runs at once until it first suspends, so the list call is recorded without
        // turning the event loop.
        ASSERT_EQ(f.api->listCalls.size(), 1u) << "waiting for the service's pods";
        if (c.destroy) {
            f.session.reset();
        } else {
            f.session->stop();
        }
        f.api->holdLists = false;
        // The task outlives the session in the last case, so its end has to be safe to await after
        // the destruction.
        EXPECT_THROW(runTask(std::move(forward)), CancellationError);
        EXPECT_TRUE(f.api->actions.empty()) << "no forwarder was made";
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, quint16(port))) << "nothing listens on the port";
        if (c.destroy) continue;
        EXPECT_TRUE(f.session->forwards().isEmpty());
        // The probe holds the port the next forward is about to use.
        probe.close();
        // The stopped session forwards again.
        runTask(f.session->forwardService(service(R"("selector":{"app":"web"})"), ServicePort{std::nullopt, 80, {}}, port));
        EXPECT_EQ(f.session->forwards().size(), 1);
    }
}

// A pod's end can become known in three ways, and each must close the two forwards to "web" and
// leave the one to "other". A connection that merely fails must close none.
TEST(ClusterSessionTest, AForwardEndsWhenItsPodIsGoneAndOnlyThen) {
    enum class Gone { deletedEvent, missingFromAList, unknownToTheServer };
    struct Case {
        const char* name;
        Gone how;
    };
    const Case cases[] = {{"a deleted event", Gone::deletedEvent},
                          {"a newer list without it", Gone::missingFromAList},
                          {"the server no longer knows it", Gone::unknownToTheServer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebAndOther f;
        f.open();
        // This watch is the session's source of news about pods here, since no list is shown.
        f.session->startPodHealthWatch();
        ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
        const auto [podPort, servicePort, otherPort] = f.forward();
        ASSERT_EQ(f.session->forwards().size(), 3);
        ASSERT_EQ(f.session->forwards()[1].podName, "web");
        ASSERT_TRUE(settle());
        // A connection that fails for any other reason ends only itself.
        QTcpSocket failing;
        failing.connectToHost(QHostAddress::LocalHost, otherPort);
        // The socket left the unconnected state when it began to connect, so being back there
        // means that its connection has failed.
        ASSERT_TRUE(waitUntil([&] { return failing.state() == QAbstractSocket::UnconnectedState; }));
        ASSERT_TRUE(settle());
        ASSERT_EQ(f.session->forwards().size(), 3);

        // Declared outside the switch because the connection has to stay open during the wait that
        // follows it.
        QTcpSocket asking;
        switch (c.how) {
        case Gone::deletedEvent:
            f.api->push(kPods, ET::deleted, f.web);
            break;
        case Gone::missingFromAList:
            f.api->objects[kPods] = {f.other};
            // Newer than the fake's first version, 100. A list that is not newer would not count
            // as proof that the pod is gone.
            f.api->listVersion = "101";
            f.api->expire(kPods);
            break;
        case Gone::unknownToTheServer: // no event: a connection finds out, a read confirms
            f.api->objects[kPods] = {f.other};
            // Makes the upgrade to this pod answer 404, while the pod's absence from the objects
            // lets the read that follows confirm it.
            f.api->podsGone->insert("a/web");
            asking.connectToHost(QHostAddress::LocalHost, podPort);
            break;
        }
        // Both forwards to "web" end, the direct one and the one through the Service, which leaves
        // one of three.
        ASSERT_TRUE(waitUntil([&] { return f.session->forwards().size() == 1; }));
        EXPECT_EQ(f.session->forwards()[0].podName, "other");
        EXPECT_TRUE(portTaken(otherPort)) << "the other forward still listens";
        // Both listeners are closed: their ports take new forwards.
        f.session->startForward(f.other, 8080, podPort);
        f.session->startForward(f.other, 8080, servicePort);
        EXPECT_EQ(f.session->forwards().size(), 3);
    }
}

// A reload lists the pods again while the old watch goes on. A pod created meanwhile is
// announced by that watch and forwarded to before the list, taken earlier, comes in: that
// list says nothing about the pod. Only a list newer than what was seen of the pod, one
// that can be compared, tells that it is gone; a deletion always does.
TEST(ClusterSessionTest, AListNoNewerThanWhatWasSeenOfAPodLeavesItsForward) {
    struct Case {
        const char* name;
        std::string podVersion;  // the pod as the watch announced it
        std::string listVersion; // the list that answers after it, without the pod
        bool ends;
    };
    // The pod was last seen at 105. A list at 103 or 105 may predate it and proves nothing; "b5"
    // and "c9" cannot be ordered as numbers, so the forward stays; 110 is later than 105, so the
    // missing pod is really gone.
    const Case cases[] = {{"a list taken before the pod was created", "105", "103", false},
                          {"a list as old as the pod", "105", "105", false},
                          {"versions that are not numbers", "b5", "c9", false},
                          {"a list taken after the pod was deleted", "105", "110", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.api->objects[kPods] = {pod("a", "other")};
        f.open();
        f.session->startPodHealthWatch(); // follows the pods through the reload
        f.reloadAndWait();
        ASSERT_TRUE(waitUntil([&] { return f.api->watchOf(kPods) != nullptr; }));
        // Taken before the reload, to count the watches it opens further down.
        const std::size_t watches = f.api->watches.size();

        // Keeps the new list unanswered while the old watch goes on, which is the gap in which the
        // pod appears.
        f.api->holdLists = true;
        const std::size_t lists = f.api->listCalls.size();
        f.session->reload();
        ASSERT_EQ(f.api->listCalls.size(), lists + 1) << "the list is on its way";
        const K8sObject web = object(R"({"metadata":{"uid":"u-web","name":"web","namespace":"a","resourceVersion":")" +
                                     c.podVersion + R"("}})");
        f.api->push(kPods, ET::added, web); // the watch still running
        const quint16 port = onFreePort([&](quint16 p) {
            f.session->startForward(web, 8080, p);
            return p;
        });
        ASSERT_TRUE(settle()); // the forward has heard the pods as the watch holds them
        f.api->listVersion = c.listVersion;
        f.api->holdLists = false;
        ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading(); }));
        // The pod is missing from the rows in all four cases; whether its forward ends is decided
        // separately, by the versions.
        ASSERT_EQ(f.names(), std::vector<std::string>{"other"}) << "the list is in";

        if (c.ends) {
            EXPECT_TRUE(f.session->forwards().isEmpty());
            EXPECT_FALSE(portTaken(port));
            continue;
        }
        ASSERT_EQ(f.session->forwards().size(), 1);
        EXPECT_EQ(f.session->forwards()[0].podName, "web");
        EXPECT_TRUE(portTaken(port)) << "the forward still listens";
        // The watch that follows the list announces the pod again, and its deletion ends
        // the forward.
        ASSERT_EQ(f.api->watches.size(), watches + 1);
        f.api->push(kPods, ET::added, web);
        EXPECT_EQ(f.session->forwards().size(), 1);
        // A deletion event ends the forward whatever the versions say, here even with those that
        // are not numbers.
        f.api->push(kPods, ET::deleted, web);
        ASSERT_TRUE(waitUntil([&] { return f.session->forwards().isEmpty(); }));
        EXPECT_FALSE(portTaken(port));
    }
}

// A 404 to a connection's upgrade may come from whatever answers it on the way to the pod:
// the forward ends only once a read of the pod by its name finds none. Until then, and
// when the read finds the pod or fails, that connection alone fails and the forward goes
// on listening: its next connection asks the server again.
TEST(ClusterSessionTest, ANotFoundUpgradeEndsAForwardOnlyWhenAReadConfirmsIt) {
    // What the read by name finds after the 404: the pod, an error, or nothing.
    enum class Read { findsThePod, fails, findsNone };
    struct Case {
        const char* name;
        Read read;
    };
    const Case cases[] = {{"the pod is there", Read::findsThePod},
                          {"the read fails", Read::fails},
                          {"the pod is gone", Read::findsNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebAndOther f;
        // Stops the read on its way, so the test can look at the forwards between the 404 and the
        // answer.
        f.api->readGate = std::make_shared<Gate>();
        f.open();
        const auto [podPort, servicePort, otherPort] = f.forward();
        ASSERT_EQ(f.session->forwards().size(), 3);

        // Upgrades to a/web answer 404 from here on, in all three cases; the cases differ in what
        // the read will say.
        f.api->podsGone->insert("a/web");
        if (c.read == Read::fails) f.api->failingLists.insert(kPods);
        if (c.read == Read::findsNone) f.api->objects[kPods] = {f.other};
        QTcpSocket asking;
        asking.connectToHost(QHostAddress::LocalHost, podPort);
        // One waiter at the gate means that the 404 has led to a read of the pod.
        ASSERT_TRUE(waitUntil([&] { return f.api->readGate->waiting() == 1; }));
        EXPECT_EQ(f.api->reads, std::vector<std::string>{"a/web"});
        EXPECT_EQ(f.session->forwards().size(), 3) << "a 404 alone ends nothing";
        f.api->readGate->open();

        if (c.read == Read::findsNone) {
            // Checked without a wait, so the forwards have to be closed by the time open()
            // returns. Both forwards to "web" go, although the connection came through one of
            // them.
            ASSERT_EQ(f.session->forwards().size(), 1);
            EXPECT_EQ(f.session->forwards()[0].podName, "other");
            EXPECT_FALSE(portTaken(podPort));
            EXPECT_FALSE(portTaken(servicePort));
            EXPECT_TRUE(portTaken(otherPort));
            continue;
        }
        ASSERT_EQ(f.session->forwards().size(), 3);
        EXPECT_TRUE(portTaken(podPort)) << "the forward still listens";
        EXPECT_TRUE(waitUntil([&] { return asking.state() == QAbstractSocket::UnconnectedState; }))
            << "that connection is closed";
        // The next connection asks again; now that the pod is gone, the read says so.
        f.api->failingLists.clear();
        f.api->objects[kPods] = {f.other};
        QTcpSocket next;
        // Uses the Service's forward this time: its own connection leads to a read, and the result
        // ends the direct forward too.
        next.connectToHost(QHostAddress::LocalHost, servicePort);
        ASSERT_TRUE(waitUntil([&] { return f.session->forwards().size() == 1; }));
        // One read per failed connection; the first answer was not kept for the second.
        EXPECT_EQ(f.api->reads, (std::vector<std::string>{"a/web", "a/web"}));
        EXPECT_FALSE(portTaken(podPort));
        EXPECT_FALSE(portTaken(servicePort));
    }
}

// The object's JSON names no kind, so the session has to take it from the current selection. The
// fake writes each action down as verb, kind, "namespace/name" and argument.
TEST(ClusterSessionTest, ActionsAddressTheSelectedKind) {
    SessionFixture f;
    f.open();
    f.session->select(ResourceKinds::ref(ResourceKind::deployments));
    const K8sObject dep = object(
        R"({"metadata":{"uid":"dep-uid","name":"web","namespace":"a"},"spec":{"selector":{"matchLabels":{"app":"web"}}}})");
    runTask(f.session->scale(dep, 3));
    runTask(f.session->deleteObject(dep));
    runTask(f.session->update(dep, R"({"a":1})"));
    EXPECT_EQ(f.api->actions, (std::vector<std::string>{"scale deployments a/web 3", "delete deployments a/web",
                                                        R"(update deployments a/web {"a":1})"}));
}

// Kubernetes may accept a deletion and keep the object for a while, for example until its
// finalizers are done. So the row stays after a successful call and goes with the watch's event.
TEST(ClusterSessionTest, DeletingLeavesTheObjectListedUntilTheWatchReportsIt) {
    SessionFixture f;
    const K8sObject web = object(R"({"metadata":{"uid":"dep-uid","name":"web","namespace":"a"}})");
    f.api->objects[kDeployments] = {web};
    f.open();
    f.session->select(ResourceKinds::ref(ResourceKind::deployments));
    // The watch has to be open as well, because the deletion is pushed into it below.
    ASSERT_TRUE(waitUntil([&] { return !f.session->isLoading() && f.api->watchOf(kDeployments); }));
    runTask(f.session->deleteObject(web));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"web"}));
    f.api->push(kDeployments, ET::deleted, web);
    ASSERT_TRUE(waitUntil([&] { return f.session->objects().empty(); }));
}

// A reload asked for by the caller drops the selection even when the same object comes back. A
// relist after an expired watch differs: it keeps the selection if the object is still there.
TEST(ClusterSessionTest, EveryReloadClearsTheSelection) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x")};
    f.open();
    f.reloadAndWait();
    f.session->setSelectedObjectID("a-x");
    ASSERT_TRUE(f.session->detailOpen());
    f.reloadAndWait();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"x"}));
    EXPECT_FALSE(f.session->selectedObjectID().has_value());
    EXPECT_FALSE(f.session->detailOpen());
    // An id the list does not hold selects no object.
    f.session->setSelectedObjectID("a-gone");
    EXPECT_EQ(f.session->selectedObject(), nullptr);
}

// Covers the two side lists a session loads besides the shown kind. Namespaces are sorted by name,
// custom resources keep the order of the API, and both widen what can be filtered and searched.
TEST(ClusterSessionTest, NamespacesSortedCustomResourcesInOrderAndSearched) {
    SessionFixture f;
    const std::string namespaces = ResourceKinds::ref(ResourceKind::namespaces).id();
    f.api->objects[namespaces] = {object(R"({"metadata":{"uid":"n2","name":"shop"}})"),
                                  object(R"({"metadata":{"uid":"n1","name":"default"}})"),
                                  object(R"({"metadata":{"uid":"n3","name":"kube-system"}})")};
    // Group, version, plural, kind and whether it is namespaced. The order widgets, gadgets is not
    // alphabetical, so sorting them would be noticed below.
    const CRDInfo widgets{"example.com", "v1", "widgets", "Widget", true};
    const CRDInfo gadgets{"example.com", "v1beta1", "gadgets", "Gadget", false};
    f.api->crds = {widgets, gadgets};
    f.open();
    f.session->loadNamespaces();
    f.session->loadCustomResources();
    ASSERT_TRUE(waitUntil([&] { return !f.session->namespaces().isEmpty() && !f.session->customResources().empty(); }));
    EXPECT_EQ(f.session->namespaces(), (QStringList{"default", "kube-system", "shop"}));
    EXPECT_EQ(f.session->customResources(), (std::vector<ResourceRef>{widgets.ref(), gadgets.ref()}));

    // A custom resource is searched after the built-in kinds; the same name under two
    // kinds is two hits.
    f.api->objects[widgets.ref().id()] = {object(R"({"metadata":{"uid":"w1","name":"web","namespace":"a"}})")};
    f.api->objects[kPods] = {pod("a", "web")};
    const auto hits = runTask(f.session->search("web", true));
    ASSERT_EQ(hits.size(), 2u);
    // Both objects are called a/web, so the id has to include the kind to keep the two hits apart.
    EXPECT_NE(hits[0].id(), hits[1].id());

    // A failed load is silent and keeps what was loaded.
    f.api->failingLists.insert(namespaces);
    const auto calls = f.api->listCalls.size();
    f.session->loadNamespaces();
    // The load reports nothing when it fails, so the test waits until the fake has counted one
    // more list both asked for and ended.
    ASSERT_TRUE(waitUntil([&] { return f.api->listCalls.size() == calls + 1 && f.api->listsEnded == calls + 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.session->namespaces().size(), 3);
    EXPECT_FALSE(f.session->error().has_value());
}

// stop() has to forget that a watch was started. Otherwise the guard against a second start would
// keep the health count silent for good.
TEST(ClusterSessionTest, AStoppedSessionCanStartItsHealthWatchesAgain) {
    SessionFixture f;
    f.open();
    f.session->startPodHealthWatch();
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 1; }));
    f.session->startPodHealthWatch(); // already running: no second watch
    f.session->stop();
    f.session->startPodHealthWatch();
    // The fake's record keeps the ended watch, so two entries mean one from before the stop and
    // one from after it.
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
}

// The history of a Deployment is its ReplicaSets, found by the selector's labels, narrowed to
// those it owns and ordered by their revision annotation, newest first.
TEST(ClusterSessionTest, RolloutHistoryListsOnlyTheWorkloadsOwnRevisions) {
    SessionFixture f;
    f.open();
    f.session->select(ResourceKinds::ref(ResourceKind::deployments));
    const std::string kReplicaSets = ResourceKinds::ref(ResourceKind::replicaSets).id();
    // Every ReplicaSet made here carries the label app=web, so the selector alone cannot separate
    // the owners; the uid in ownerReferences has to.
    auto rs = [](const std::string& name, const std::string& owner, int revision, bool withTemplate = true) {
        return object(R"({"metadata":{"name":")" + name + R"(","namespace":"a","labels":{"app":"web"},"annotations":{"deployment.kubernetes.io/revision":")" +
                      std::to_string(revision) + R"("},"ownerReferences":[{"kind":"Deployment","name":"x","uid":")" + owner +
                      R"("}]},"spec":{)" + (withTemplate ? R"("template":{"metadata":{}})" : "") + "}}");
    };
    // "other-9" has the highest revision but another owner, so it would come first if ownership
    // were ignored. "web-2" has no template, which the failing rollback below needs.
    f.api->objects[kReplicaSets] = {rs("web-1", "dep-uid", 1), rs("other-9", "other-uid", 9), rs("web-3", "dep-uid", 3),
                                    rs("web-2", "dep-uid", 2, false)};
    const K8sObject dep = object(
        R"({"metadata":{"uid":"dep-uid","name":"web","namespace":"a"},"spec":{"selector":{"matchLabels":{"app":"web"}}}})");
    const auto history = runTask(f.session->rolloutHistory(dep));
    std::vector<std::string> names;
    for (const auto& r : history) names.emplace_back(r.name());
    EXPECT_EQ(names, (std::vector<std::string>{"web-3", "web-2", "web-1"}));

    runTask(f.session->rollback(dep, history[0]));
    EXPECT_EQ(f.api->actions.back(), "rollback deployments a/web");
    const auto before = f.api->actions.size();
    try {
        // history[1] is web-2. The missing template is noticed before anything is sent, so the
        // list of actions does not grow.
        runTask(f.session->rollback(dep, history[1]));
        ADD_FAILURE();
    } catch (const RollbackError& e) {
        EXPECT_EQ(e.description(), "ReplicaSet 'web-2' has no pod template to roll back to.");
    }
    EXPECT_EQ(f.api->actions.size(), before);

    const auto calls = f.api->listCalls.size();
    // Without a selector there is nothing to search by, so the history is empty and no request is
    // made.
    EXPECT_TRUE(runTask(f.session->rolloutHistory(object(R"({"metadata":{"name":"bare","namespace":"a"}})"))).empty());
    EXPECT_EQ(f.api->listCalls.size(), calls);
}

// Ends a session in both ways: stop() with open watches, then destruction with an unanswered list.
// Afterwards no stream may have a reader and no list may be left running.
TEST(ClusterSessionTest, StopAndDestructionEndEveryTask) {
    SessionFixture f;
    f.api->objects[kPods] = {pod("a", "x")};
    f.open();
    f.reloadAndWait();
    f.session->loadNamespaces();
    f.session->startPodHealthWatch(); // shares the list's watch of every pod
    f.session->startNodeHealthWatch();
    // The shown list and the pod health watch share the first watch, and the nodes have the
    // second.
    ASSERT_TRUE(waitUntil([&] { return f.api->watches.size() == 2; }));
    f.session->stop();
    // Events written after stop reach nobody: the streams were dropped by their consumers.
    EXPECT_FALSE(f.api->watches[0].writer.yield(WatchEvent{ET::added, pod("a", "late")}));
    EXPECT_FALSE(f.api->watches[1].writer.yield(WatchEvent{ET::added, node("late", true)}));
    // Stopping ends the updates but leaves the rows that were already shown; the late pod is not
    // among them.
    EXPECT_EQ(f.session->objects().size(), 1u);
    f.session->reload();
    f.session.reset(); // destruction while a list is on its way
    ASSERT_TRUE(settle());
    // As many lists ended as were asked for, including the one cut off by the destruction.
    EXPECT_EQ(f.api->listsEnded, f.api->listCalls.size());
}

// The session keeps the node chosen for draining as a shared object and signals real changes
// alone.
TEST(ClusterSessionTest, DrainTargetHoldsTheConfirmedNodeUntilCleared) {
    SessionFixture f;
    f.open();
    QSignalSpy changes(f.session.get(), &ClusterSession::drainTargetChanged);
    EXPECT_EQ(f.session->drainTarget(), nullptr);
    auto nodeA = std::make_shared<const K8sObject>(node("node-a", true));
    f.session->setDrainTarget(nodeA);
    f.session->setDrainTarget(nodeA); // the same node again: no change
    EXPECT_EQ(f.session->drainTarget(), nodeA);
    f.session->setDrainTarget(nullptr);
    EXPECT_EQ(f.session->drainTarget(), nullptr);
    // One change for setting the node and one for clearing it; the repeated set in between adds
    // none.
    EXPECT_EQ(changes.size(), 2);
}
