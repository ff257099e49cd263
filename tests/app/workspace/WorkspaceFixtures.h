// Fixtures of the workspace tests: objects for the local API server, and an app state with
// clusters opened against it under names of the test's choosing.
#pragma once

#include "app/state/AppState.h"
#include "app/state/K8sClusterApi.h"
#include "app/workspace/PaneDivider.h"
#include "app/workspace/WorkspaceView.h"
#include "sim/ApiServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Toast.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <string>

namespace tolvik::test {

inline sim::ServerOptions quietCluster() {
    sim::ServerOptions options;
    options.controllers = false;
    return options;
}

// A running pod; `waiting` makes its container wait for that reason (e.g. "CrashLoopBackOff"),
// `node` schedules it.
inline sim::Json simPod(const std::string& ns, const std::string& name, const std::string& waiting = {},
                        const std::string& node = {}) {
    sim::Json state = waiting.empty() ? sim::Json{{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}}
                                      : sim::Json{{"waiting", {{"reason", waiting}}}};
    sim::Json spec = {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}};
    if (!node.empty()) spec["nodeName"] = node;
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", ns}}},
            {"spec", spec},
            {"status",
             {{"phase", "Running"},
              {"containerStatuses",
               sim::Json::array({{{"name", "app"}, {"ready", waiting.empty()}, {"restartCount", 0}, {"state", state}}})}}}};
}

inline sim::Json simNode(const std::string& name, bool ready) {
    return {{"apiVersion", "v1"},
            {"kind", "Node"},
            {"metadata", {{"name", name}}},
            {"status", {{"conditions", sim::Json::array({{{"type", "Ready"}, {"status", ready ? "True" : "False"}}})}}}};
}

inline sim::Json simCrd(const std::string& group, const std::string& kind, const std::string& plural) {
    return {{"apiVersion", "apiextensions.k8s.io/v1"},
            {"kind", "CustomResourceDefinition"},
            {"metadata", {{"name", plural + "." + group}}},
            {"spec",
             {{"group", group},
              {"scope", "Namespaced"},
              {"names", {{"kind", kind}, {"plural", plural}, {"singular", plural}, {"listKind", kind + "List"}}},
              {"versions", sim::Json::array({{{"name", "v1"}, {"served", true}, {"storage", true},
                                              {"schema", {{"openAPIV3Schema", {{"type", "object"},
                                                                               {"x-kubernetes-preserve-unknown-fields", true}}}}}}})}}}};
}

// A session over the cluster started as AppState starts one (the selected kind's list,
// custom resources, both health watches); null when its list and watches are not up in time.
// The pods of every namespace are listed and watched once for the list and the pod health
// watch: two watches in all.
inline std::unique_ptr<ClusterSession> startedSession(SimCluster& cluster, const AuthResolver& auth) {
    const std::size_t watches = cluster.server().activeWatches();
    auto session = std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
    session->reload();
    session->loadCustomResources();
    session->startPodHealthWatch();
    session->startNodeHealthWatch();
    if (!waitUntil([&] { return !session->isLoading() && cluster.server().activeWatches() >= watches + 2; })) return nullptr;
    return session;
}

// An app state whose settings live in a temporary folder, with no AI tool detection.
struct TestState {
    QTemporaryDir dir;
    std::unique_ptr<AppState> state;
    ToastCenter toasts;

    TestState() {
        AppState::Environment env;
        env.prefs = PrefsStore(QStringLiteral("tolvik"),
                               std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat));
        env.detector = {QStringLiteral("/bin/false"), {}};
        state = std::make_unique<AppState>(env);
    }

    // Opens the cluster's server as a tab named `name`.
    ClusterSession* open(const SimCluster& cluster, const QString& name) {
        ResolvedContext context = cluster.context();
        context.name = name;
        state->openContext(context);
        return state->sessions().at(name).get();
    }
};

// The window's content as the app shows it: a workspace over the still backdrop, filling
// `root` (the caller sets its hosted views, then sizes and shows `root`).
inline WorkspaceView* workspaceOnBackdrop(QWidget& root, AppState& state, ToastCenter& toasts) {
    auto* grid = new QGridLayout(&root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new StaticAuroraBackground, 0, 0);
    auto* workspace = new WorkspaceView(state, toasts);
    grid->addWidget(workspace, 0, 0);
    return workspace;
}

// Drags the divider as the pointer does: pressed in its middle, moved on the screen to each
// of `xs` (points from where the press was; the divider follows the pointer), released.
inline void dragDivider(PaneDivider* divider, std::initializer_list<int> xs) {
    const QPoint start = divider->rect().center();
    const QPointF origin = divider->mapToGlobal(QPointF(start));
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    for (int x : xs) {
        const QPointF global = origin + QPointF(x, 0);
        QMouseEvent move(QEvent::MouseMove, divider->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(divider, &move);
    }
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start);
}

} // namespace tolvik::test
