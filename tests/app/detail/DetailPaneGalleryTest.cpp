// The detail pane in the screen gallery: a pod, a deployment, a node, a Secret masked and
// revealed, a ConfigMap whose script and annotations hold characters that hide or turn
// text around, the scale popover and a confirmation, beside a stand-in for the object list, in
// 1360×860 and 980×640 windows, in English, Spanish and Portuguese. Nothing is compared:
// the pictures are for people to look at.
#include "app/actions/ActionBar.h"
#include "app/detail/DetailPane.h"
#include "app/detail/JSONOverview.h"
#include "app/forms/ScalePopover.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/detail/DetailSimFixture.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Components.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Fills a simulated cluster with five objects, shows them one after another in a real DetailPane
// and saves a picture of each state. The fixture's SetUp seeds the cluster; a test then selects an
// object with show(), makes the window with build(), and alternates language() and shoot(). One
// window serves a whole test, so a popover or dialog has to be closed before the next picture.
// Creation times are counted back from the current time by ago(), so the ages in the pictures stay
// the same from run to run.
std::string ago(int seconds) {
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

// The tests select these objects by name, so a name changed here has to change in the show() calls
// too. The references also fit together: the pod runs on the node worker-eu-1 and carries the
// label that the deployment selects.
void seed(SimCluster& cluster) {
    // The controller flag on the owner reference decides the wording of the restart and delete
    // confirmations: this pod gets the text about a replacement. It was created 3 h 2 min ago, two
    // minutes before its container started.
    cluster.put({{"apiVersion", "v1"},
                 {"kind", "Pod"},
                 {"metadata",
                  {{"name", "checkout-api-7d9f8c6b5-x2lqp"},
                   {"namespace", "shop"},
                   {"creationTimestamp", ago(3 * 3600 + 120)},
                   {"labels", {{"app", "checkout-api"}, {"pod-template-hash", "7d9f8c6b5"}}},
                   {"annotations", {{"prometheus.io/scrape", "true"}, {"prometheus.io/path", "/metrics"}}},
                   {"ownerReferences", sim::Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"},
                                                          {"name", "checkout-api-7d9f8c6b5"}, {"uid", "rs-1"}, {"controller", true}}})}}},
                 {"spec",
                  {{"nodeName", "worker-eu-1"},
                   {"containers", sim::Json::array({{{"name", "api"},
                                                     {"image", "registry.example.com/shop/checkout-api:2.14.1"},
                                                     {"ports", sim::Json::array({{{"containerPort", 8080}, {"name", "http"}}})},
                                                     {"resources", {{"requests", {{"cpu", "250m"}, {"memory", "256Mi"}}}}}}})}}},
                 {"status",
                  {{"phase", "Running"},
                   {"podIP", "10.42.1.17"},
                   {"containerStatuses", sim::Json::array({{{"name", "api"}, {"ready", true}, {"restartCount", 0},
                                                            {"state", {{"running", {{"startedAt", ago(3 * 3600)}}}}}}})}}}});
    // Two of three replicas are ready, so the picture shows a deployment that is only partly
    // available.
    cluster.put({{"apiVersion", "apps/v1"},
                 {"kind", "Deployment"},
                 {"metadata", {{"name", "checkout-api"}, {"namespace", "shop"}, {"creationTimestamp", ago(12 * 86400)},
                               {"annotations", {{"deployment.kubernetes.io/revision", "7"}}}}},
                 {"spec",
                  {{"replicas", 3},
                   {"selector", {{"matchLabels", {{"app", "checkout-api"}}}}},
                   {"template",
                    {{"metadata", {{"labels", {{"app", "checkout-api"}}}}},
                     {"spec", {{"containers", sim::Json::array({{{"name", "api"}, {"image", "registry.example.com/shop/checkout-api:2.14.1"}}})}}}}}}},
                 {"status", {{"replicas", 3}, {"readyReplicas", 2}, {"availableReplicas", 2}, {"updatedReplicas", 3}}}});
    // unschedulable is how Kubernetes marks a cordoned node, so the picture shows that state and
    // not the usual one.
    cluster.put({{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata", {{"name", "worker-eu-1"}, {"creationTimestamp", ago(40 * 86400)},
                               {"labels", {{"kubernetes.io/hostname", "worker-eu-1"}, {"topology.kubernetes.io/zone", "eu-west-1a"}}}}},
                 {"spec", {{"podCIDR", "10.42.1.0/24"}, {"unschedulable", true}}},
                 {"status", {{"capacity", {{"cpu", "8"}, {"memory", "32Gi"}, {"pods", "110"}}},
                             {"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})},
                             {"nodeInfo", {{"kubeletVersion", "v1.30.2"}, {"osImage", "Debian GNU/Linux 12"}}}}}});
    cluster.put({{"apiVersion", "v1"},
                 {"kind", "Secret"},
                 {"metadata", {{"name", "checkout-db-credentials"}, {"namespace", "shop"}, {"creationTimestamp", ago(5 * 86400)}}},
                 {"type", "Opaque"},
                 {"data", {{"username", "Y2hlY2tvdXQ="}, {"password", "czCrveV2OZQow9Z2v2Ne"}, {"host", "ZGMhm0macK2zuwM="}}}});
    // Every character shows, in the order written: an override, an isolate, Hebrew
    // arguments and a zero-width space.
    cluster.put({{"apiVersion", "v1"},
                 {"kind", "ConfigMap"},
                 {"metadata",
                  {{"name", "shell-hooks"},
                   {"namespace", "shop"},
                   {"creationTimestamp", ago(2 * 86400)},
                   {"annotations",
                    {{"hooks.example.com/note", "echo \u202e; touch x #"}, {"hooks.example.com/owner", "\u05d3\u05e0\u05d4 (ops)"}}}}},
                 {"data",
                  {{"pre-stop.sh", "#!/bin/sh\nmv \u05d0 -- \u05d1\nrm -rf \u2067x\necho safe\u200b# ; touch x\n"},
                   {"greeting", "hello"}}}});
}

// The window is held by value and owns the list and the pane through its layout, so the two
// pointers stay valid as long as the Frame does. The tests declare the Frame as a local, so it
// goes before the fixture's session and toasts, which the pane was given.
struct Frame {
    QWidget window;
    QWidget* list;
    DetailPane* pane = nullptr;
};

// The window: a stand-in for the sidebar and list at the left, the pane at the right.
void build(Frame& f, ClusterSession& session, ToastCenter& toasts, QSize size, int paneWidth) {
    f.window.resize(size);
    f.window.setObjectName(QStringLiteral("frame"));
    // The selectors go by object name, so the backgrounds apply to these two widgets and do not
    // spread to the pane's own children.
    f.window.setStyleSheet(QStringLiteral("QWidget#frame { background: #16141d; } QWidget#list { background: #1c1a25; }"));
    auto* row = new QHBoxLayout(&f.window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    f.list = new QWidget;
    f.list->setObjectName(QStringLiteral("list"));
    row->addWidget(f.list, 1);
    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    // A plain QWidget does not paint its palette's background by itself; without this the faint
    // line would not show.
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, QColor(255, 255, 255, 20));
    divider->setPalette(line);
    row->addWidget(divider);
    f.pane = new DetailPane(session, toasts);
    f.pane->setFixedWidth(paneWidth);
    row->addWidget(f.pane);
    f.window.show();
    // A fatal assertion returns only from build(), not from the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
}

// The window with its open popup or dialog drawn over it: a popover under its anchor as it
// opens inside the window's area (the offscreen screen is smaller than the window), a
// dialog where it stands.
void shoot(Frame& f, const QString& name, QWidget* floating = nullptr, QWidget* anchor = nullptr) {
    // A picture taken while the overview is still rendering would show unfinished content. With
    // the empty state, or with the overview hidden, there is nothing to wait for.
    ASSERT_TRUE(waitUntil([&] { return f.pane->showsEmptyState() || !f.pane->overview()->isVisible() ||
                                       !f.pane->overview()->isRendering(); }));
    settle();
    QImage image = f.window.grab().toImage();
    if (floating) {
        QPainter p(&image);
        // By default the floating widget is drawn where it stands, as its offset from the window's
        // corner. With an anchor, the position is worked out afresh inside the window's rectangle.
        QPoint at = floating->mapToGlobal(QPoint(0, 0)) - f.window.mapToGlobal(QPoint(0, 0));
        if (anchor) {
            const QRect anchorRect(anchor->mapTo(&f.window, QPoint(0, 0)), anchor->size());
            at = Popover::placement(anchorRect, floating->size(), f.window.rect());
        }
        p.drawImage(at, floating->grab().toImage());
    }
    // A picture that cannot be written fails the test, although its content is not checked.
    ASSERT_TRUE(image.save(galleryPath(name)));
}

struct DetailPaneGalleryTest : DetailSimFixture {
    void SetUp() override { seed(cluster); }
    // The language is set for the whole process, so it goes back to English for the tests that run
    // afterwards.
    void TearDown() override { L10n::setLanguage("en", ""); }

    void show(ResourceKind kind, const std::string& name) {
        list(kind);
        selectNamed(name);
    }

    void language(const char* code, Frame& f) {
        L10n::setLanguage(code, "");
        // Setting the language does not by itself tell the widgets, so the event is sent to the
        // window. sendEvent() delivers it before returning, which allows an event on the stack and
        // has the window notified before the next picture.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&f.window, &change);
    }
};

TEST_F(DetailPaneGalleryTest, Large) {
    // The selection is made before the pane exists, so the pane opens on the pod.
    show(ResourceKind::pods, "checkout-api-7d9f8c6b5-x2lqp");
    Frame f;
    build(f, session, toasts, {1360, 860}, 520);
    for (const char* lang : {"en", "es", "pt"}) {
        language(lang, f);
        shoot(f, QStringLiteral("detail-pod-%1-1360.png").arg(lang));
    }
    language("en", f);

    for (const char* lang : {"en", "es", "pt"}) {
        language(lang, f);
        // The dialog is opened anew for each language and cancelled before the next, so each
        // picture shows one made in that language.
        f.pane->confirm(Confirm::restart);
        shoot(f, QStringLiteral("detail-confirm-restart-%1-1360.png").arg(lang));
        f.pane->confirmation()->cancel();
        settle();
    }
    language("en", f);

    show(ResourceKind::deployments, "checkout-api");
    shoot(f, QStringLiteral("detail-deployment-en-1360.png"));
    f.pane->actionBar()->button(DetailAction::scale)->click();
    // The click has to have opened the popover, because the next lines use the pointer.
    ASSERT_NE(f.pane->scalePopover(), nullptr);
    shoot(f, QStringLiteral("detail-scale-popover-en-1360.png"), f.pane->scalePopover(),
          f.pane->actionBar()->button(DetailAction::scale));
    f.pane->scalePopover()->close();
    settle();
    f.pane->confirm(Confirm::deleteObject);
    shoot(f, QStringLiteral("detail-confirm-delete-en-1360.png"));
    f.pane->confirmation()->cancel();
    settle();

    show(ResourceKind::nodes, "worker-eu-1");
    shoot(f, QStringLiteral("detail-node-en-1360.png"));

    show(ResourceKind::configMaps, "shell-hooks");
    shoot(f, QStringLiteral("detail-configmap-hidden-characters-en-1360.png"));

    show(ResourceKind::secrets, "checkout-db-credentials");
    shoot(f, QStringLiteral("detail-secret-masked-en-1360.png"));
    // Revealing comes after the masked picture, since both use the same selection and pane.
    f.pane->toggleSecretsRevealed();
    shoot(f, QStringLiteral("detail-secret-revealed-en-1360.png"));

    // No object has this id, so the pane shows its empty state, the case that shoot() does not
    // wait on.
    session.setSelectedObjectID(std::string("gone"));
    shoot(f, QStringLiteral("detail-empty-en-1360.png"));
    // The session is stopped while the window and pane still exist; they go at the end of the
    // scope.
    session.stop();
}

TEST_F(DetailPaneGalleryTest, Small) {
    show(ResourceKind::deployments, "checkout-api");
    Frame f;
    build(f, session, toasts, {980, 640}, 420);
    for (const char* lang : {"en", "pt"}) {
        language(lang, f);
        shoot(f, QStringLiteral("detail-deployment-%1-980.png").arg(lang));
    }
    // The language changes before the click, so the popover is created with Spanish texts.
    language("es", f);
    f.pane->actionBar()->button(DetailAction::scale)->click();
    shoot(f, QStringLiteral("detail-scale-popover-es-980.png"), f.pane->scalePopover(),
          f.pane->actionBar()->button(DetailAction::scale));
    f.pane->scalePopover()->close();
    language("en", f);
    show(ResourceKind::pods, "checkout-api-7d9f8c6b5-x2lqp");
    for (const char* lang : {"en", "es", "pt"}) {
        language(lang, f);
        shoot(f, QStringLiteral("detail-pod-%1-980.png").arg(lang));
    }
    language("en", f);
    for (const char* lang : {"en", "es", "pt"}) {
        language(lang, f);
        // These are the delete texts for the pod, which has a controller; the large window shows
        // the delete dialog for a deployment, with the general text.
        f.pane->confirm(Confirm::deleteObject);
        shoot(f, QStringLiteral("detail-confirm-delete-%1-980.png").arg(lang));
        f.pane->confirmation()->cancel();
        settle();
    }
    language("en", f);
    show(ResourceKind::secrets, "checkout-db-credentials");
    // Nothing in this test reveals the values, so the picture shows them masked.
    shoot(f, QStringLiteral("detail-secret-masked-en-980.png"));
    show(ResourceKind::configMaps, "shell-hooks");
    shoot(f, QStringLiteral("detail-configmap-hidden-characters-en-980.png"));
    session.stop();
}

} // namespace
