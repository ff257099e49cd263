// AppState's pings and cluster tabs, with in-memory clusters.
#include "app/state/AppState.h"

#include "kube/auth/TLSDefaults.h"
#include "kube/client/ClientError.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QFile>

#include <algorithm>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// A kubeconfig of the named contexts; a context named "broken" has a server text that is
// no URL, which the factory refuses as the real client does. A context's probe waits for
// its gate when it has one (`gates`, over `gate`), else it answers at once.
struct Clusters {
    QTemporaryDir dir;
    ScopedEnv kubeconfig{"KUBECONFIG", dir.filePath("kubeconfig").toUtf8()};
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    std::map<QString, std::shared_ptr<FakeClusterApi>> apis;
    std::shared_ptr<FakeClusterApi::Probes> probes = std::make_shared<FakeClusterApi::Probes>();
    std::shared_ptr<Gate> gate;
    std::map<QString, std::shared_ptr<Gate>> gates;
    int built = 0;

    explicit Clusters(const QStringList& names) {
        // Probes wait for the process's TLS defaults before they build their clients; with
        // those loaded, a probe builds its client as soon as it starts.
        runTask(TLSDefaults::load());
        QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                          "- name: bad\n  cluster: {server: \"::nope\"}\n"
                          "users:\n- name: u\n  user: {token: t}\ncontexts:\n";
        for (const QString& n : names) {
            text += "- name: " + n.toUtf8() + "\n  context: {cluster: " + (n == "broken" ? "bad" : "c") + ", user: u}\n";
        }
        QFile f(dir.filePath("kubeconfig"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

    AppState::Environment env() {
        AppState::Environment e;
        e.prefs = prefs;
        e.detector = {QStringLiteral("/bin/false"), {}};
        e.makeApi = [this](const ResolvedContext& c, const AuthResolver&) -> std::shared_ptr<ClusterApi> {
            ++built;
            if (c.cluster.server == "::nope") throw ClientError::badServerURL(c.cluster.server);
            auto& api = apis[c.name];
            if (!api) {
                api = std::make_shared<FakeClusterApi>();
                api->probes = probes;
                api->versionGate = gates.count(c.name) ? gates[c.name] : gate;
            }
            return api;
        };
        return e;
    }
};

bool allPinged(const AppState& s) {
    for (const auto& status : s.statuses()) {
        if (status.state == ClusterStatus::State::checking) return false;
    }
    return true;
}

const ResolvedContext& contextNamed(const AppState& s, const QString& name) {
    for (const auto& c : s.availableContexts()) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no such context");
}

} // namespace

TEST(AppStatePingTest, ProbesAtMostFiveAtATimeAndShowsEachResult) {
    Clusters clusters({"c1", "c2", "c3", "c4", "c5", "c6", "c7", "broken"});
    clusters.gate = std::make_shared<Gate>();
    AppState state(clusters.env());
    EXPECT_EQ(state.statuses().size(), 8);
    EXPECT_EQ(state.statuses()["c7"], ClusterStatus::checking());
    // Five probes wait at the gate; the others wait for a place.
    ASSERT_TRUE(waitUntil([&] { return clusters.gate->waiting() == 5; }));
    EXPECT_EQ(clusters.probes->started, 5);
    // The probes are held at least 20 ms: the latency shown spans that much at least.
    const auto held = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - held >= 20ms; }));
    clusters.gate->open();
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    EXPECT_EQ(clusters.probes->maxInFlight, 5);
    EXPECT_EQ(clusters.probes->started, 7);
    EXPECT_EQ(clusters.probes->timeouts, std::vector<double>(7, 5.0));
    EXPECT_EQ(state.statuses()["c1"].state, ClusterStatus::State::online);
    EXPECT_EQ(state.statuses()["c1"].version, "v1.30.0");
    EXPECT_GE(state.statuses()["c1"].latencyMS, 20);
    EXPECT_EQ(state.statuses()["broken"], ClusterStatus::unreachable("Invalid server URL: ::nope"));
}

// The app holds the pings and tool detections until its first frame is out: the cards
// show "checking" from the start, and nothing is probed or looked for before the start.
TEST(AppStatePingTest, HeldPingsAndDetectionsWaitForTheStartThenRunOnce) {
    Clusters clusters({"c1", "c2"}); // a probe started now would build its client at once
    AppState::Environment env = clusters.env();
    env.holdBackgroundWork = true;
    const QString pids = clusters.dir.filePath("pids");
    env.detector = {writeScript(clusters.dir.filePath("shell"), "echo $$ >> \"$(dirname \"$0\")/pids\"\nexit 1\n"), {}};
    AppState state(env);
    QSignalSpy started(&state, &AppState::backgroundWorkStarted);
    EXPECT_TRUE(state.isHoldingBackgroundWork());
    EXPECT_EQ(state.statuses()["c1"], ClusterStatus::checking());
    EXPECT_EQ(state.statuses()["c2"], ClusterStatus::checking());
    EXPECT_TRUE(state.isDetectingAIProviders()) << "a held detection is still to come";
    state.reload(); // asked again while held: the contexts are checking already
    ASSERT_TRUE(settle());
    EXPECT_EQ(clusters.built, 0) << "no probe before the start";

    state.startBackgroundWork();
    EXPECT_EQ(started.size(), 1);
    EXPECT_FALSE(state.isHoldingBackgroundWork());
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    EXPECT_EQ(clusters.built, 2) << "one probe per context";
    EXPECT_EQ(state.statuses()["c1"].state, ClusterStatus::State::online);
    ASSERT_TRUE(waitUntil([&] { return !state.isDetectingAIProviders(); }));
    EXPECT_EQ(readPids(pids).size(), 1) << "one shell for every tool";

    state.startBackgroundWork();
    EXPECT_EQ(started.size(), 1) << "once only";
}

// The tool lookup (a login shell) stays off the machine while a list is on its way: it
// runs once the first list is in, or, with no cluster opened, once the app has been idle.
TEST(AppStatePingTest, TheToolLookupWaitsForTheFirstListOrTheIdleDelay) {
    for (const bool opensCluster : {true, false}) {
        SCOPED_TRACE(opensCluster ? "a cluster opened" : "nothing opened");
        Clusters clusters({"c1"});
        AppState::Environment env = clusters.env();
        auto clock = std::make_shared<ManualClock>();
        env.clock = clock;
        env.detectionIdleDelay = 3s;
        const QString pids = clusters.dir.filePath("pids");
        env.detector = {writeScript(clusters.dir.filePath("shell"), "echo $$ >> \"$(dirname \"$0\")/pids\"\nexit 1\n"), {}};
        AppState state(env);
        ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
        if (opensCluster) {
            clusters.apis["c1"]->holdLists = true;
            state.openContext(contextNamed(state, "c1"));
            ASSERT_TRUE(waitUntil([&] { return !clusters.apis["c1"]->listCalls.empty(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return std::count(clock->sleeps().begin(), clock->sleeps().end(), 3s) == 1; }));
        EXPECT_TRUE(readPids(pids).isEmpty()) << "no shell before the idle delay";
        clock->advance(3s);
        if (opensCluster) {
            ASSERT_TRUE(settle());
            EXPECT_TRUE(state.isDetectingAIProviders());
            EXPECT_TRUE(readPids(pids).isEmpty()) << "no shell while the list is on its way";
            clusters.apis["c1"]->holdLists = false;
            ASSERT_TRUE(waitUntil([&] { return !state.activeSession()->isLoading(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return !state.isDetectingAIProviders(); }));
        EXPECT_EQ(readPids(pids).size(), 1) << "one shell for every tool";
    }
}

TEST(AppStatePingTest, TheSixthProbeStartsAsSoonAsOneOfTheFirstFiveEnds) {
    Clusters clusters({"c1", "c2", "c3", "c4", "c5", "c6"});
    for (const char* name : {"c1", "c2", "c3", "c4", "c5"}) clusters.gates[name] = std::make_shared<Gate>();
    AppState state(clusters.env());
    ASSERT_TRUE(waitUntil([&] { return clusters.probes->started == 5; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(clusters.probes->started, 5) << "no sixth probe while five are held";
    EXPECT_EQ(state.statuses()["c6"], ClusterStatus::checking());
    clusters.gates["c1"]->open();
    ASSERT_TRUE(waitUntil([&] { return state.statuses()["c6"].state != ClusterStatus::State::checking; }));
    EXPECT_EQ(state.statuses()["c1"].state, ClusterStatus::State::online);
    for (const char* held : {"c2", "c3", "c4", "c5"}) EXPECT_EQ(state.statuses()[held], ClusterStatus::checking()) << held;
    for (const char* name : {"c2", "c3", "c4", "c5"}) clusters.gates[name]->open();
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
}

TEST(AppStatePingTest, ReleasingTheStateWhileProbesRunDropsTheirResults) {
    Clusters clusters({"c1", "c2", "c3", "c4", "c5", "c6", "c7"});
    clusters.gate = std::make_shared<Gate>();
    { AppState state(clusters.env()); }
    // Every running probe was cancelled with the state, and no other started.
    EXPECT_EQ(clusters.probes->started, 5);
    EXPECT_EQ(clusters.probes->inFlight, 0);
    EXPECT_EQ(clusters.gate->waiting(), 0u);
    // Nothing may reach the released state, even once the answers could come.
    clusters.gate->open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(clusters.probes->started, 5);
    EXPECT_EQ(clusters.probes->answered, 0);
}

TEST(AppStatePingTest, AReloadDoesNotProbeAContextTwiceAtOnce) {
    Clusters clusters({"c1", "c2"});
    clusters.gate = std::make_shared<Gate>();
    AppState state(clusters.env());
    ASSERT_TRUE(waitUntil([&] { return clusters.gate->waiting() == 2; }));
    state.reload(); // both still checking
    clusters.gate->open();
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    EXPECT_EQ(clusters.probes->started, 2);
    clusters.gate->close();
    state.reload(); // online again: probed again
    EXPECT_EQ(state.statuses()["c1"], ClusterStatus::checking());
    ASSERT_TRUE(waitUntil([&] { return clusters.gate->waiting() == 2; }));
    clusters.gate->open();
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    EXPECT_EQ(clusters.probes->started, 4);
}

TEST(AppStatePingTest, FailedOrTimedOutProbesAreUnreachable) {
    Clusters clusters({"c1"});
    AppState state(clusters.env());
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    clusters.apis["c1"]->versionError = "Operation timed out";
    state.pingAll();
    ASSERT_TRUE(waitUntil([&] { return allPinged(state); }));
    EXPECT_EQ(state.statuses()["c1"], ClusterStatus::unreachable("Operation timed out"));
}

TEST(AppStatePingTest, LatencyIsTruncatedToWholeMilliseconds) {
    EXPECT_EQ(wholeMilliseconds(12'900'000ns), 12);
    EXPECT_EQ(wholeMilliseconds(400'000ns), 0);
    EXPECT_EQ(wholeMilliseconds(1'000'000ns), 1);
}

TEST(AppStateTabsTest, OpeningAndClosingTabs) {
    Clusters clusters({"c1", "c2", "c3", "broken"});
    AppState state(clusters.env());
    state.setShowingPicker(true);
    state.openContext(contextNamed(state, "c1"));
    ASSERT_EQ(state.sessions().size(), 1u);
    EXPECT_EQ(state.selectedContext(), QString("c1"));
    EXPECT_FALSE(state.showingPicker());
    ASSERT_NE(state.activeSession(), nullptr);
    EXPECT_EQ(state.activeSession()->id(), "c1");
    EXPECT_TRUE(clusters.prefs.string("lastOpened.c1").has_value());
    // The session was started: list, namespaces, custom resources and both health watches;
    // the list of pods in every namespace and the pod health watch share one list-watch.
    FakeClusterApi& c1 = *clusters.apis["c1"];
    ASSERT_TRUE(waitUntil([&] { return c1.watches.size() == 2 && c1.crdCalls == 1; }));
    const auto namespaceLists = [&] {
        return std::count_if(c1.listCalls.begin(), c1.listCalls.end(), [](const auto& call) {
            return call.first == ResourceKinds::ref(ResourceKind::namespaces).id();
        });
    };
    EXPECT_EQ(namespaceLists(), 1);

    const QDateTime first = state.lastOpened()["c1"];
    state.openContext(contextNamed(state, "c2"));
    state.openContext(contextNamed(state, "c3"));
    state.openContext(contextNamed(state, "c1")); // already open: selected, no second session
    EXPECT_EQ(state.sessions().size(), 3u);
    EXPECT_EQ(namespaceLists(), 1);
    EXPECT_EQ(c1.crdCalls, 1);
    EXPECT_EQ(c1.watches.size(), 2u);
    EXPECT_EQ(state.openContexts().size(), 3u);
    EXPECT_EQ(state.selectedContext(), QString("c1"));
    EXPECT_GE(state.lastOpened()["c1"], first);

    state.openContext(contextNamed(state, "broken"));
    EXPECT_EQ(state.loadError(), QString("Invalid server URL: ::nope"));
    EXPECT_EQ(state.openContexts().size(), 3u);
    EXPECT_EQ(state.selectedContext(), QString("c1"));
    EXPECT_TRUE(state.lastOpened().contains("broken"));
    state.reload(); // a good reload clears the error
    EXPECT_FALSE(state.loadError().has_value());

    state.closeContext("c1"); // the selected tab: the last remaining one is selected
    EXPECT_EQ(state.selectedContext(), QString("c3"));
    state.closeContext("c2"); // not selected: the selection stays
    EXPECT_EQ(state.selectedContext(), QString("c3"));
    state.setShowingPicker(true);
    state.closeContext("c3");
    EXPECT_FALSE(state.selectedContext().has_value());
    EXPECT_FALSE(state.showingPicker());
    EXPECT_TRUE(state.sessions().empty());
    EXPECT_EQ(state.activeSession(), nullptr);
}

TEST(AppStateTabsTest, SelectingATabChangesOnlyTheSelection) {
    Clusters clusters({"c1", "c2"});
    AppState state(clusters.env());
    state.openContext(contextNamed(state, "c1"));
    state.openContext(contextNamed(state, "c2"));
    FakeClusterApi& c1 = *clusters.apis["c1"];
    ASSERT_TRUE(waitUntil([&] { return c1.watches.size() == 2; }));
    const auto lists = c1.listCalls.size();
    const QDateTime opened = state.lastOpened()["c1"];
    int selections = 0;
    QObject::connect(&state, &AppState::selectedContextChanged, [&] { ++selections; });

    state.setSelectedContext(QStringLiteral("c1"));
    EXPECT_EQ(state.selectedContext(), QString("c1"));
    EXPECT_EQ(state.activeSession()->id(), "c1");
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(c1.listCalls.size(), lists); // nothing reloaded
    EXPECT_EQ(state.lastOpened()["c1"], opened);
    EXPECT_EQ(state.openContexts().size(), 2u);
    state.setSelectedContext(QStringLiteral("c1"));
    EXPECT_EQ(selections, 1); // the same name is no change
}
