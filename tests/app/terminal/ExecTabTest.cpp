// The exec tab: its choices and pane identity (a plain value), the toolbar it shows for a
// pod's containers, and a new session for every change of container, mode or reconnect,
// against the local API server.
#include "app/terminal/ExecTab.h"
#include "app/common/MenuChip.h"
#include "app/terminal/TerminalPane.h"
#include "app/terminal/TerminalView.h"

#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"

#include "kube/client/K8sClient.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/Json.h"
#include "sim/ws/ChannelServer.h"
#include "ui-kit/DarkLook.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using test::SimCluster;
using test::waitUntil;

// Builds the pod as JSON so the same value can be stored in the simulated cluster and turned into
// the tab's object. Each regular container gets a spec and a running status; init containers get a
// spec only. The uid is derived from the name: "solo" gives "solo-uid".
sim::Json podWith(const std::string& name, std::vector<std::string> containers, std::vector<std::string> inits = {}) {
    sim::Json running = {{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}};
    sim::Json specs = sim::Json::array(), statuses = sim::Json::array(), initSpecs = sim::Json::array();
    for (const auto& c : containers) {
        specs.push_back({{"name", c}, {"image", "busybox"}});
        statuses.push_back({{"name", c}, {"state", running}});
    }
    for (const auto& c : inits) initSpecs.push_back({{"name", c}, {"image", "busybox"}});
    sim::Json pod = {{"apiVersion", "v1"},
                     {"kind", "Pod"},
                     {"metadata", {{"name", name}, {"namespace", "default"}, {"uid", name + "-uid"}}},
                     {"spec", {{"nodeName", "node-a"}, {"containers", specs}}},
                     {"status", {{"phase", "Running"}, {"containerStatuses", statuses}}}};
    // The key is left out altogether when there are no init containers, so such a pod has no empty
    // list in its spec.
    if (!inits.empty()) pod["spec"]["initContainers"] = initSpecs;
    return pod;
}

// Goes through text, because the simulator's JSON type and the one K8sObject reads are different
// types. The result is dereferenced unchecked, so the JSON must be a complete object that fromJson
// accepts.
K8sObject objectOf(const sim::Json& json) { return *K8sObject::fromJson(parseJson(json.dump())); }

// The identity is the explicitly chosen container, the mode and the reconnect token joined by
// dashes. Without a choice the first part stays empty, giving "-shell-<token>", even though
// currentContainer() already falls back to "app".
TEST(ExecTabState, CurrentContainerAndPaneIdentity) {
    ExecTabState none({});
    EXPECT_EQ(none.currentContainer(), std::nullopt);
    EXPECT_FALSE(none.showsContainerMenu());

    ExecTabState state({"app", "sidecar"});
    // Taken before any change: the expectations below rely on the same token surviving a choice of
    // container and of mode, so that only reconnect() replaces it.
    const QString token = state.reconnectToken().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(state.showsContainerMenu());
    EXPECT_EQ(state.currentContainer(), "app");
    EXPECT_EQ(state.paneIdentity(), "-shell-" + token);
    state.chooseContainer("app"); // the first one, chosen: a new identity all the same
    EXPECT_EQ(state.paneIdentity(), "app-shell-" + token);
    state.chooseMode(TerminalMode::attach);
    EXPECT_EQ(state.paneIdentity(), "app-attach-" + token);
    // Reconnecting changes the token alone. The chosen container and the mode have to survive it,
    // or a reconnect would land in another shell than the one the user was in.
    state.reconnect();
    EXPECT_NE(state.reconnectToken().toString(QUuid::WithoutBraces), token);
    EXPECT_EQ(state.currentContainer(), "app");
    EXPECT_EQ(state.mode(), TerminalMode::attach);
}

// Gives each test its own server and a client connected to it. Members are destroyed in reverse
// order, so the fixture lets go of its client before the cluster goes away.
class ExecTabSim : public ::testing::Test {
protected:
    // Reads the newest session the server recorded. The list must not be empty, so wait for a
    // session before calling this.
    QString openedContainer() {
        return QString::fromStdString(cluster->channels().sessions().back().container);
    }
    // The recorded list keeps closed sessions too, so the total grows with every restart while
    // just one stays open. Checking both shows that the new session arrived and that the old
    // socket was closed: after one restart, two recorded and one open.
    bool waitForSessions(std::size_t total) {
        return waitUntil([&] {
            return cluster->channels().sessions().size() == total && cluster->channels().openSessions() == 1;
        });
    }

    SimCluster cluster;
    std::shared_ptr<K8sClient> client = cluster.client();
};

TEST_F(ExecTabSim, OneContainerNeedsNoMenuAndIsNamed) {
    const sim::Json json = podWith("solo", {"app"});
    cluster.put(json);
    // Built as the detail pane builds it: over the open cluster session's client.
    AuthResolver auth;
    ClusterSession session(cluster.context(), auth, K8sClusterApi::factory());
    // The session hands out the general API interface, while sharedClient() belongs to the
    // concrete class. The raw pointer owns nothing and is good only while the session, declared
    // before the tab, is alive.
    auto* api = dynamic_cast<K8sClusterApi*>(session.api().get());
    ASSERT_NE(api, nullptr);
    ExecTab tab(api->sharedClient(), objectOf(json));
    tab.resize(700, 400);
    tab.show();
    EXPECT_FALSE(tab.containerButton()->isVisible());
    EXPECT_EQ(tab.modeButton()->text(), QStringLiteral("/bin/sh · tty"));
    EXPECT_EQ(tab.reconnectButton()->toolTip(), QStringLiteral("Reconnect"));
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(tab.pane()->session().container(), "app");
    // With the menu hidden the user cannot choose, yet the request still has to name the
    // container; the query text is searched in the raw request target.
    const auto request = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/solo/exec").back();
    EXPECT_NE(request.target.find("container=app"), std::string::npos);
}

// A container's name is the pod's text: the toolbar's chip and the container menu show every
// character that hides or turns text around as an escape in the mark colour, and a name
// written with the escape's own characters in the text's colour.
TEST_F(ExecTabSim, ContainerNamesShowEveryCharacterMarked) {
    // Must come before the tab is built and painted, since the ink checks below compare the
    // colours that actually reach the pixels or runs.
    applyDarkLook(*qApp); // the kit's menu look, as the app has it
    const auto& cases = test::clusterNameCases();
    std::vector<std::string> names;
    for (const test::ClusterTextCase& c : cases) names.push_back(c.text.toStdString());
    const sim::Json json = podWith("odd-names", names);
    cluster.put(json);
    ExecTab tab(client, objectOf(json));
    tab.resize(900, 400);
    tab.show();
    ASSERT_TRUE(tab.containerButton()->isVisible());
    QMenu* menu = tab.containerMenu();
    // The menu is not popped up here, so it is sized by hand to fit its items before being
    // painted.
    menu->adjustSize();
    // Painted once, before any choice; every name is then looked up in this same set of runs.
    const std::vector<test::InkRun> items = test::paintedInk(menu);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const test::ClusterTextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menu->actions()[qsizetype(i)]->text(), c.text) << "the action keeps the name as written";
        EXPECT_EQ(test::inkMismatch(items, c.text), "") << "menu";
        // The first container is current without a choice, so case 0 checks the chip's initial
        // text. From case 1 on, the item is triggered first and the chip must follow it.
        if (i > 0) menu->actions()[qsizetype(i)]->trigger();
        EXPECT_EQ(tab.containerButton()->text(), c.text);
        const std::vector<test::InkRun> chip = test::paintedInk(tab.containerButton());
        EXPECT_EQ(test::inkMismatch(chip, c.text), "") << "chip";
        for (const test::InkRun& run : chip) EXPECT_EQ(test::unmarkedHidden(run.text), "") << run.text.toStdString();
    }
    for (const test::InkRun& run : items) EXPECT_EQ(test::unmarkedHidden(run.text), "") << run.text.toStdString();
}

// One tab goes through all the steps, so each step starts from the state the previous one left and
// their order matters.
TEST_F(ExecTabSim, EveryChangeOfContainerModeOrReconnectIsANewSession) {
    const sim::Json json = podWith("multi", {"app", "sidecar"}, {"init"});
    cluster.put(json);
    ExecTab tab(client, objectOf(json));
    tab.resize(700, 400);
    tab.show();
    ASSERT_TRUE(tab.containerButton()->isVisible());
    EXPECT_EQ(tab.containerButton()->text(), "app");
    QStringList items;
    for (QAction* a : tab.containerMenu()->actions()) items.append(a->text());
    // Regular containers come first in spec order, then the init containers; the steps below pick
    // actions by index and depend on it.
    EXPECT_EQ(items, QStringList({"app", "sidecar", "init"}));
    EXPECT_FALSE(tab.containerMenu()->actions()[0]->icon().isNull()); // the checkmark, before any choice
    EXPECT_TRUE(tab.containerMenu()->actions()[1]->icon().isNull());
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(openedContainer(), "app");

    struct Step {
        const char* what;
        std::function<void()> act;
        bool restarts;
        const char* subresource;
        const char* container;
    };
    // Choosing "app" for the first time restarts although "app" was already in use, which fits the
    // identity going from "-shell-…" to "app-shell-…". Choosing it again leaves the identity
    // equal, so the pane stays.
    const Step steps[] = {
        {"choose the first container explicitly", [&] { tab.containerMenu()->actions()[0]->trigger(); }, true, "exec", "app"},
        {"choose it again", [&] { tab.containerMenu()->actions()[0]->trigger(); }, false, "exec", "app"},
        {"choose the sidecar", [&] { tab.containerMenu()->actions()[1]->trigger(); }, true, "exec", "sidecar"},
        {"the current mode", [&] { tab.modeMenu()->actions()[0]->trigger(); }, false, "exec", "sidecar"},
        {"attach", [&] { tab.modeMenu()->actions()[1]->trigger(); }, true, "attach", "sidecar"},
        {"reconnect", [&] { tab.reconnectButton()->click(); }, true, "attach", "sidecar"},
    };
    // Starts at one for the session opened when the tab was shown.
    std::size_t sessions = 1;
    for (const Step& step : steps) {
        // The guarded pointer turns null when the pane is destroyed. It is read right after the
        // action, so a replaced pane has to be gone by the time the trigger or click returns.
        QPointer<TerminalPane> before = tab.pane();
        step.act();
        if (step.restarts) {
            EXPECT_TRUE(before.isNull()) << step.what;
            ++sessions;
        } else {
            EXPECT_EQ(before.data(), tab.pane()) << step.what;
        }
        ASSERT_TRUE(waitForSessions(sessions)) << step.what;
        EXPECT_EQ(cluster->channels().sessions().back().subresource, step.subresource) << step.what;
        EXPECT_EQ(openedContainer(), step.container) << step.what;
    }
    EXPECT_EQ(tab.containerButton()->text(), "sidecar");
    EXPECT_EQ(tab.modeButton()->text(), QStringLiteral("attach · pid 1"));
    EXPECT_TRUE(tab.modeMenu()->actions()[0]->icon().isNull());
    EXPECT_FALSE(tab.modeMenu()->actions()[1]->icon().isNull());
    EXPECT_TRUE(tab.containerMenu()->actions()[0]->icon().isNull());
    EXPECT_FALSE(tab.containerMenu()->actions()[1]->icon().isNull());
    // The new pane connects at once: its connecting line is the first thing it shows.
    EXPECT_EQ(tab.pane()->terminal().model().lineText(0), QStringLiteral("connecting…"));
}

TEST_F(ExecTabSim, LanguageSwitchReTranslatesTheToolbarAndMenus) {
    const sim::Json json = podWith("multi", {"app", "sidecar"});
    cluster.put(json);
    ExecTab tab(client, objectOf(json));
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    // Delivered synchronously, so the texts can be compared straight away without running the
    // event loop.
    QCoreApplication::sendEvent(&tab, &change);
    EXPECT_EQ(tab.reconnectButton()->toolTip(), QString::fromStdString(L10n::t("Reconnect")));
    // Guards the line above: if the Portuguese entry were absent and the lookup gave back its key,
    // both sides would be "Reconnect" and still match.
    EXPECT_NE(tab.reconnectButton()->toolTip(), QStringLiteral("Reconnect"));
    EXPECT_EQ(tab.modeMenu()->actions()[1]->text(), QString::fromStdString(L10n::t("Attach (main process)")));
    EXPECT_EQ(tab.containerMenu()->actions()[0]->text(), "app"); // names are never translated
    // The language is set for the whole process, so English is put back for the tests that follow.
    // The checks above are EXPECTs, so a failure there does not skip this.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(&tab, &change);
    EXPECT_EQ(tab.reconnectButton()->toolTip(), QStringLiteral("Reconnect"));
}

} // namespace
} // namespace tolvik
