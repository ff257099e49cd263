// The workspace in the screen gallery: two tabs (one production) over the local API server,
// the sidebar with custom resources, stand-ins for the hosted object list and detail pane,
// and the Issues view with issues and empty; at 1360×860 and 980×640, in en, es and pt.
// Pictures land in build/test/gallery/ for people to look at (nothing is compared).
#include "app/workspace/WorkspaceView.h"

#include "app/issues/IssuesModel.h"
#include "app/issues/IssuesView.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/KitStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace tolvik::test;

// What the test hosts where another screen goes: a caption on a faint panel.
class StandIn final : public QWidget {
public:
    // `fill` is the opacity of the white panel from 0 to 1; 0 leaves just the caption over
    // whatever lies behind the widget.
    StandIn(const QString& caption, double fill) : m_caption(caption), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The alpha is cut down to a whole number: 0.02 gives int(5.1) = 5 of 255, a barely
        // visible tint.
        p.fillRect(rect(), QColor(255, 255, 255, int(255 * m_fill)));
        p.setPen(QColor(255, 255, 255, 90));
        p.setFont(KitFonts::system(12, QFont::Medium));
        p.drawText(rect().adjusted(16, 14, -16, -14), Qt::AlignLeft | Qt::AlignTop, m_caption);
    }

private:
    QString m_caption;
    double m_fill;
};

// Members are destroyed in reverse order, so `app` and the sessions it holds go before the servers
// they talk to. `prod` and `mini` are borrowed from the app state and are valid while their tabs
// stay open.
struct WorkspaceGalleryTest : ::testing::Test {
    SimCluster prodCluster{quietCluster()};
    SimCluster miniCluster{quietCluster()};
    TestState app;
    ClusterSession* prod = nullptr;
    ClusterSession* mini = nullptr;

    void SetUp() override {
        applyDarkLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        for (const char* name : {"api-7f9c", "cart-5d2b", "checkout-0", "payments-6b7d"}) {
            prodCluster.put(simPod("shop", name, {}, "ip-10-0-1-12"));
        }
        // Three waiting pods here and the node below that is not ready make up the four issues
        // awaited at the end of SetUp. Adding an unhealthy object means raising that count too.
        prodCluster.put(simPod("shop", "checkout-7c9f-x2kq", "CrashLoopBackOff", "ip-10-0-1-12"));
        prodCluster.put(simPod("payments", "ledger-sync-28671", "ImagePullBackOff", "ip-10-0-2-40"));
        prodCluster.put(simPod("monitoring", "prometheus-adapter-0", "CreateContainerConfigError"));
        prodCluster.put(simNode("ip-10-0-1-12", true));
        prodCluster.put(simNode("ip-10-0-3-77", false));
        prodCluster.put(simCrd("cert-manager.io", "Certificate", "certificates"));
        prodCluster.put(simCrd("argoproj.io", "Application", "applications"));
        miniCluster.put(simPod("default", "hello-0"));
        miniCluster.put(simNode("minikube", true));

        // The tab opened last becomes the selected one, so the production cluster is opened second
        // and the first pictures show it.
        mini = app.open(miniCluster, "minikube");
        prod = app.open(prodCluster, "shop-prod-eu");
        // The healthy cluster has no issues to wait for, and an empty list looks the same before
        // and after loading, so its watches are counted instead. If the wait times out, the fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(waitUntil([&] {
            return !prod->isLoading() && prod->issues().size() == 4 && prod->customResources().size() == 2 &&
                   !mini->isLoading() && miniCluster.server().activeWatches() >= 2; // pods (shared), nodes
        }));
    }
    // The language is global to the process, so it is put back here even when a test stops
    // halfway.
    void TearDown() override { L10n::setLanguage("en", ""); }

    // The window's content: the still backdrop under the workspace.
    struct Window {
        QWidget root;
        // Owned by `root` through its layout, hence a plain pointer.
        WorkspaceView* workspace;
    };
    // Builds a fresh window over the same sessions. The factories are set before the window is
    // shown, and the events are processed so that the layout has settled by the time the caller
    // goes on.
    std::unique_ptr<Window> window(QSize size) {
        auto w = std::make_unique<Window>();
        w->workspace = workspaceOnBackdrop(w->root, *app.state, app.toasts);
        w->workspace->setObjectListFactory([](ClusterSession& s, ToastCenter&) {
            return new StandIn(QStringLiteral("Object list of %1 (hosted)").arg(QString::fromStdString(s.selectedRef().label)), 0);
        });
        w->workspace->setDetailPaneFactory([](ClusterSession& s, ToastCenter&) {
            const auto object = s.selectedObject();
            return new StandIn(QStringLiteral("Detail pane: %1 (hosted)")
                                   .arg(object ? QString::fromStdString(std::string(object->name())) : QString()),
                               0.02);
        });
        w->root.resize(size);
        w->root.show();
        QCoreApplication::processEvents();
        return w;
    }
    // Handles pending events first, so the picture has the latest state. A failed save is reported
    // without stopping the remaining pictures.
    void shot(Window& w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveGalleryShot(w.root, name)) << name.toStdString();
    }
    // Switches the language first and then tells each widget below the root, since setting it
    // through L10n sends no event here; the handlers read the new texts when the event arrives.
    void language(Window& w, const char* code) {
        L10n::setLanguage(code, "");
        QEvent change(QEvent::LanguageChange);
        for (QWidget* widget : w.root.findChildren<QWidget*>()) QCoreApplication::sendEvent(widget, &change);
    }
};

TEST_F(WorkspaceGalleryTest, Workspace) {
    for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
        const QString tag = QString::number(size.width());
        // Selection and the Issues switch live in the session and outlast the window, so each size
        // starts by resetting them.
        prod->setShowingIssues(false);
        prod->setSelectedObjectID(std::nullopt);
        auto w = window(size);
        shot(*w, QStringLiteral("workspace-list-%1-en.png").arg(tag));

        // Index 1 needs at least two listed objects; SetUp put seven pods and waited for the list
        // to load.
        prod->setSelectedObjectID(prod->objects()[1]->id());
        shot(*w, QStringLiteral("workspace-detail-%1-en.png").arg(tag));
        language(*w, "pt");
        shot(*w, QStringLiteral("workspace-detail-%1-pt.png").arg(tag));
        language(*w, "en");

        prod->setSelectedObjectID(std::nullopt);
        prod->setShowingIssues(true);
        for (const char* code : {"en", "es", "pt"}) {
            language(*w, code);
            shot(*w, QStringLiteral("workspace-issues-%1-%2.png").arg(tag, code));
        }
        language(*w, "en");

        // This cluster has one running pod and one ready node, which gives the Issues view in its
        // empty form.
        app.state->setSelectedContext(QStringLiteral("minikube"));
        mini->setShowingIssues(true);
        shot(*w, QStringLiteral("workspace-issues-empty-%1-en.png").arg(tag));
        language(*w, "es");
        shot(*w, QStringLiteral("workspace-issues-empty-%1-es.png").arg(tag));
        language(*w, "en");
        // Both the view and the selected tab are put back, because the next size opens its window
        // on whatever the app state has selected.
        mini->setShowingIssues(false);
        app.state->setSelectedContext(QStringLiteral("shop-prod-eu"));
    }
}

} // namespace
} // namespace tolvik
