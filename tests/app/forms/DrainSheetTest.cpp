// The drain sheet: a drain of a node on the local API server to its end, a failed
// eviction, and (over a scripted cluster whose drain the test drives report by report)
// the progress lines, Cancel stopping the drain at once, and one drain per sheet.
#include "tests/app/forms/FormsFixture.h"
#include "tests/app/state/FakeClusterApi.h"

#include "app/forms/DrainSheet.h"
#include "kube/core/l10n/L10n.h"
#include "tests/support/ManualClock.h"
#include "ui-kit/Components.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace tolvik;
using namespace tolvik::test;
using Progress = K8sClient::DrainProgress;

namespace {

// The pod is tied to its node through spec.nodeName alone, which is what a drain of that node goes
// by. It also reports Running with a true Ready condition, so it counts as a healthy pod where a
// disruption budget is weighed.
sim::Json podOn(const std::string& name, const std::string& node) {
    sim::Json p = sim::test::pod(name);
    p["spec"]["nodeName"] = node;
    p["status"] = {{"phase", "Running"}, {"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})}};
    return p;
}

// The node and its two pods are put into the cluster before open(), which returns once at least
// one node is listed, so object("node-a") can be called straight away. A test that passes a
// ManualClock holds the client's eviction pauses in its own hands; the default runs them in real
// time. The window is shown because a child widget's isVisible() is false while its window is
// hidden.
struct NodeFixture : FormsFixture {
    explicit NodeFixture(std::shared_ptr<Clock> clientClock = Clock::system()) {
        cluster.put(sim::test::node("node-a"));
        cluster.put(podOn("a-1", "node-a"));
        cluster.put(podOn("b-2", "node-a"));
        open(ResourceKind::nodes, 1, std::move(clientClock));
        window.show();
    }
};

// A session over a scripted cluster: its drains are channels the test writes into.
struct ScriptedDrain {
    // The node is in the fake API before the session is built over it. No kind is selected here,
    // so tests hand the sheet a node of their own making instead of looking one up in the session.
    ScriptedDrain() {
        api->objects[ResourceKinds::ref(ResourceKind::nodes).id()] = {node("node-a", true)};
        session = std::make_unique<ClusterSession>(ResolvedContext{}, auth, factoryOf(api));
        window.resize(900, 700);
        host = new SheetHost(&window);
        window.show();
    }
    // The session is stopped while the members are still alive. They then go in reverse order of
    // declaration: window, and host with it, before toasts and session.
    ~ScriptedDrain() { session->stop(); }
    // The fake keeps one channel for each drain it was asked for, so this counts how often a drain
    // was started.
    [[nodiscard]] int drains() const { return int(api->drains.size()); }

    std::shared_ptr<FakeClusterApi> api = std::make_shared<FakeClusterApi>();
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    QWidget window;
    // Owned by window as its Qt parent, so it is not deleted here.
    SheetHost* host;
};

} // namespace

TEST(DrainSheet, ADrainRunsToItsEndWithTheResultLineAndOneToast) {
    NodeFixture f;
    auto* sheet = new DrainSheet(*f.session, f.object("node-a"), f.toasts);
    bool finished = false;
    // Connected before the sheet is presented, so the signal cannot be missed however early the
    // drain ends.
    QObject::connect(sheet, &DrainSheet::finished, [&] { finished = true; });
    EXPECT_EQ(sheet->phase(), DrainSheet::Phase::listing);
    f.host->present(sheet);
    EXPECT_EQ(sheet->statusText(), "Cordoning & listing pods…");
    EXPECT_EQ(sheet->button()->text(), "Cancel");
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(sheet->phase(), DrainSheet::Phase::drained);
    EXPECT_EQ(sheet->statusText(), "Drained — 2 pods evicted");
    EXPECT_EQ(sheet->button()->text(), "Close");
    EXPECT_EQ(f.toast(), "Drained node-a");
    EXPECT_FALSE(f.cluster->get("v1", "Pod", "default", "a-1"));
    EXPECT_FALSE(f.cluster->get("v1", "Pod", "default", "b-2"));
    // The cordon outlasts the drain: the node itself stays, marked unschedulable.
    EXPECT_EQ((*f.cluster->get("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true);
    // Return closes a finished sheet.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the host can be checked on the next line
    // without waiting.
    QCoreApplication::sendEvent(sheet, &enter);
    EXPECT_EQ(f.host->count(), 0);
}

TEST(DrainSheet, AFailedEvictionShowsItsErrorAndNoToast) {
    NodeFixture f;
    // Only the eviction of b-2 is scripted to fail; the one for a-1 goes through as usual. The
    // status and body given here come back in the sheet's text as "apiserver returned 500: boom".
    f.cluster->faults().script({"POST", "/api/v1/namespaces/default/pods/b-2/eviction"}, {{.status = 500, .body = "boom"}});
    auto* sheet = new DrainSheet(*f.session, f.object("node-a"), f.toasts);
    bool finished = false;
    QObject::connect(sheet, &DrainSheet::finished, [&] { finished = true; });
    f.host->present(sheet);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(sheet->phase(), DrainSheet::Phase::failed);
    EXPECT_EQ(sheet->statusText(), "apiserver returned 500: boom");
    EXPECT_EQ(sheet->button()->text(), "Close");
    EXPECT_FALSE(f.toasts.current());
    EXPECT_FALSE(f.cluster->get("v1", "Pod", "default", "a-1")) << "what was evicted stays evicted";
}

TEST(DrainSheet, AnEvictionABudgetRefusesShowsTheServersReasonWhileItWaits) {
    auto clock = std::make_shared<ManualClock>();
    NodeFixture f(clock);
    // The selector matches only a-1, and one matching pod must stay available. Evicting it would
    // leave 0, below the minimum of 1, so the server refuses for as long as the budget exists; b-2
    // is not covered.
    f.cluster.put({{"apiVersion", "policy/v1"}, {"kind", "PodDisruptionBudget"},
                   {"metadata", {{"name", "keep-a"}, {"namespace", "default"}}},
                   {"spec", {{"minAvailable", 1}, {"selector", {{"matchLabels", {{"app", "a-1"}}}}}}}});
    auto* sheet = new DrainSheet(*f.session, f.object("node-a"), f.toasts);
    bool finished = false;
    QObject::connect(sheet, &DrainSheet::finished, [&] { finished = true; });
    f.host->present(sheet);
    const QString reason = "Cannot evict pod as it would violate the pod's disruption budget.";
    // Refused twice: the pod, its count and the reason stay on screen through the pauses.
    for (std::size_t refusals = 1; refusals <= 2; ++refusals) {
        // Both halves are needed. The number of sleeps tells which refusal this is, and the
        // pending one shows that the client is still inside that pause, so the sheet can be
        // examined with no retry running underneath.
        ASSERT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == refusals; }));
        ASSERT_TRUE(waitUntil([&] { return sheet->refusalLabel()->isVisible(); }));
        EXPECT_EQ(sheet->statusText(), "Evicting a-1 — 0/2");
        EXPECT_EQ(sheet->refusalLabel()->text(), reason);
        EXPECT_EQ(sheet->button()->text(), "Cancel");
        // The budget goes while the second pause still holds the client, so the retry that follows
        // meets no budget and the drain can reach its end.
        if (refusals == 2) f.cluster->remove("policy/v1", "PodDisruptionBudget", "default", "keep-a");
        // Advancing by the length the client last asked for ends exactly this pause, without the
        // test knowing the back-off values.
        clock->advance(clock->sleeps().back());
    }
    // Once it passes, the reason goes with it.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(sheet->statusText(), "Drained — 2 pods evicted");
    EXPECT_EQ(f.toast(), "Drained node-a");
    EXPECT_FALSE(f.cluster->get("v1", "Pod", "default", "a-1"));
}

TEST(DrainSheet, ProgressLinesFollowTheReports) {
    ScriptedDrain f;
    auto* sheet = new DrainSheet(*f.session, node("node-a", true), f.toasts);
    f.host->present(sheet);
    ASSERT_EQ(f.drains(), 1);
    const auto& writer = f.api->drains[0];
    const QString refused = QStringLiteral("Cannot evict pod as it would violate the pod's disruption budget.");
    struct Step {
        Progress report;
        QString line;
        QString refusal;  // empty: no refusal line
    };
    // A report lists total, evicted, the pod in hand, skipped, and optionally the refusal. With no
    // pod in hand the line gives counts, and skipped pods only when there are some: {3, 0, none,
    // 1} becomes "0/3 evicted · 1 skipped". With a pod in hand the skipped count is left out. The
    // last step carries no refusal after one that did, so it also checks that the reason is taken
    // down again.
    const std::vector<Step> steps{
        {{0, 0, std::nullopt, 0}, "0/0 evicted", ""},
        {{3, 0, std::nullopt, 1}, "0/3 evicted · 1 skipped", ""},
        {{3, 1, QStringLiteral("web-1"), 1}, "Evicting web-1 — 1/3", ""},
        {{3, 1, QStringLiteral("web-1"), 1, refused}, "Evicting web-1 — 1/3", refused},
        {{3, 2, std::nullopt, 0}, "2/3 evicted", ""},
    };
    for (const auto& [report, line, refusal] : steps) {
        writer.yield(report);
        // Reports arrive through the event loop, so the texts are read only once the sheet holds
        // this very report.
        ASSERT_TRUE(waitUntil([&] { return sheet->progress() == report; }));
        EXPECT_EQ(sheet->statusText(), line);
        // A QProgressBar whose range is 0 to 0 shows a busy indicator, so an empty total gives a
        // maximum of 1: the first step is 0 of 1.
        EXPECT_EQ(sheet->progressBar()->maximum(), std::max(1, report.total));
        EXPECT_EQ(sheet->progressBar()->value(), report.evicted);
        EXPECT_EQ(sheet->refusalLabel()->isVisible(), !refusal.isEmpty()) << line.toStdString();
        if (!refusal.isEmpty()) {
            EXPECT_EQ(sheet->refusalLabel()->text(), refusal);
        }
    }
    EXPECT_FALSE(f.toasts.current()) << "no toast before the end";
}

TEST(DrainSheet, CancelStopsTheDrainAtOnceWithoutAToast) {
    ScriptedDrain f;
    auto* sheet = new DrainSheet(*f.session, node("node-a", true), f.toasts);
    f.host->present(sheet);
    const auto writer = f.api->drains[0];
    writer.yield({2, 0, QStringLiteral("a-1"), 0});
    ASSERT_TRUE(waitUntil([&] { return sheet->progress().has_value(); }));
    EXPECT_FALSE(writer.isCancelled());
    sheet->button()->click();
    // Checked with no event loop turn after the click, so the cancellation must happen within the
    // click itself.
    EXPECT_TRUE(writer.isCancelled()) << "the drain is told to stop before anything else runs";
    EXPECT_EQ(f.host->count(), 0);
    // The channel ends after the sheet has gone, and settle() gives a late result the chance to
    // surface as a toast.
    writer.finish();
    settle();
    EXPECT_FALSE(f.toasts.current()) << "stopping is never reported";
}

TEST(DrainSheet, LeavingTheScreenStopsTheDrainAndShowingAgainStartsNoSecond) {
    ScriptedDrain f;
    auto* sheet = new DrainSheet(*f.session, node("node-a", true), f.toasts);
    f.host->present(sheet);
    // Hiding and showing replays the show event on a sheet that has already begun its drain.
    sheet->hide();
    sheet->show();
    EXPECT_EQ(f.drains(), 1) << "one drain per sheet";
    const auto writer = f.api->drains[0];
    f.host->dismiss(sheet);  // Escape, or the host closing it
    EXPECT_TRUE(writer.isCancelled());
    auto* second = new DrainSheet(*f.session, node("node-a", true), f.toasts);
    f.host->present(second);
    EXPECT_EQ(f.drains(), 2) << "a new sheet drains afresh";
    // The sheet is destroyed directly, without going through dismiss(), so the destructor has to
    // cancel by itself.
    delete second;
    EXPECT_TRUE(f.api->drains[1].isCancelled()) << "destruction stops it too";
}

TEST(DrainSheet, TextsFollowTheLanguage) {
    ScriptedDrain f;
    auto* sheet = new DrainSheet(*f.session, node("node-a", true), f.toasts);
    f.host->present(sheet);
    // The language is global to the process, so it is set back to English below; the checks in
    // between are EXPECTs, which do not leave the test early.
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(sheet, &change);
    EXPECT_EQ(sheet->button()->text(), "Cancelar");
    EXPECT_NE(sheet->statusText(), "Cordoning & listing pods…");
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(sheet, &change);
    EXPECT_EQ(sheet->statusText(), "Cordoning & listing pods…");
}
