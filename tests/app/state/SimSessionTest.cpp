// The app state and a session against the local API server over HTTPS.
#include "app/state/AppState.h"

#include "tests/support/SimCluster.h"
#include "tests/support/RunTask.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {
// The smallest pod these tests need: one container, and no uid, version or status given here.
sim::Json simPod(const std::string& name) {
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "default"}}},
            {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}};
}
} // namespace

// Follows one path from start to end: status of both contexts, opening one, its first list, live
// changes and closing. The steps build on each other, so the waits are ASSERTs: the checks after
// them read rows that must exist.
TEST(SimSessionTest, PingsOpensAndFollowsPodsOverHttps) {
    sim::ServerOptions options;
    options.controllers = false;
    SimCluster cluster(options, {{"broken", "::nope"}});
    // Put in reverse order, so finding web-a in row 0 below shows that the session sorts by name.
    cluster.server().put(simPod("web-b"));
    cluster.server().put(simPod("web-a"));

    QTemporaryDir dir;
    AppState::Environment env;
    // Preferences go to an ini file in the temporary folder, which keeps the user's own settings
    // out of the test. The folder is declared before the state and so outlives it.
    env.prefs = PrefsStore(QStringLiteral("tolvik"), std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat));
    env.detector = {QStringLiteral("/bin/false"), {}};
    AppState state(env);
    // Nothing here asks for the statuses; they arrive while the event loop runs, so the test waits
    // for both.
    ASSERT_TRUE(waitUntil([&] {
        return state.statuses().value("sim").state == ClusterStatus::State::online &&
               state.statuses().value("broken").state == ClusterStatus::State::unreachable;
    }));
    EXPECT_EQ(state.statuses()["broken"].message, "Invalid server URL: ::nope");
    EXPECT_FALSE(state.statuses()["sim"].version.isEmpty());

    state.openContext(cluster.context());
    ClusterSession* session = state.activeSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 2; }));
    EXPECT_EQ(session->objects()[0]->name(), "web-a");
    EXPECT_FALSE(session->error().has_value());

    // '0' sorts before 'a', so the new pod has to land in row 0 ahead of web-a, not at the end.
    cluster.server().put(simPod("web-0"));
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == 3; }));
    EXPECT_EQ(session->objects()[0]->name(), "web-0");
    cluster.server().remove("v1", "Pod", "default", "web-b");
    ASSERT_TRUE(waitUntil([&] { return session->objects().size() == 2; }));
    // The session pointer is not used after this, as the state drops the session.
    state.closeContext("sim");
    EXPECT_TRUE(state.sessions().empty());
}

TEST(SimSessionTest, ActionsReachTheServer) {
    sim::ServerOptions options;
    options.controllers = false;
    SimCluster cluster(options);
    cluster.server().put({{"apiVersion", "apps/v1"},
                          {"kind", "Deployment"},
                          {"metadata", {{"name", "web"}, {"namespace", "default"}}},
                          {"spec",
                           {{"replicas", 1},
                            {"selector", {{"matchLabels", {{"app", "web"}}}}},
                            {"template",
                             {{"metadata", {{"labels", {{"app", "web"}}}}},
                              {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}}}}}});
    AuthResolver auth;
    ClusterSession session(cluster.context(), auth, K8sClusterApi::factory());
    session.select(ResourceKinds::ref(ResourceKind::deployments));
    ASSERT_TRUE(waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; }));
    // A copy, not the shared handle: it keeps the state from before the scaling, and the delete
    // below works from that older version.
    const K8sObject web = *session.objects()[0];
    runTask(session.scale(web, 3));
    // Read without waiting, so the scale task may finish only once the server holds the new count.
    EXPECT_EQ((*cluster.server().get("apps/v1", "Deployment", "default", "web"))["spec"]["replicas"], 3);
    runTask(session.deleteObject(web));
    EXPECT_FALSE(cluster.server().get("apps/v1", "Deployment", "default", "web").has_value());
    // The session's own list follows the server with a delay, unlike the direct read above.
    ASSERT_TRUE(waitUntil([&] { return session.objects().empty(); }));
    session.stop();
}

TEST(SimSessionTest, CordonAndUncordonPatchTheNode) {
    sim::ServerOptions options;
    options.controllers = false;
    SimCluster cluster(options);
    // Nodes belong to no namespace, so the lookups below pass an empty one.
    cluster.server().put({{"apiVersion", "v1"}, {"kind", "Node"}, {"metadata", {{"name", "node-1"}}}});
    AuthResolver auth;
    ClusterSession session(cluster.context(), auth, K8sClusterApi::factory());
    session.select(ResourceKinds::ref(ResourceKind::nodes));
    ASSERT_TRUE(waitUntil([&] { return !session.isLoading() && session.objects().size() == 1; }));
    // This copy stays uncordoned throughout. Uncordoning with it must still send the patch, so
    // setCordon has to go by its argument and not by the object's own flag.
    const K8sObject node = *session.objects()[0];
    runTask(session.setCordon(node, true));
    EXPECT_EQ((*cluster.server().get("v1", "Node", "", "node-1"))["spec"]["unschedulable"], true);
    ASSERT_TRUE(waitUntil([&] { return session.objects()[0]->isCordoned(); }));
    runTask(session.setCordon(node, false));
    EXPECT_EQ((*cluster.server().get("v1", "Node", "", "node-1"))["spec"]["unschedulable"], false);
    session.stop();
}
