// The object list in the screen gallery: the demo cluster on the local API server, the
// list alone at the width the middle column has in a 1360×860 window (sidebar 200) and
// in the minimum 980×640 one, over the app's still backdrop. Writes PNGs into
// build/test/gallery/ (nothing is compared).
#include "app/objectlist/ObjectListView.h"

#include "app/state/K8sClusterApi.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/ObjectSummary.h"
#include "sim/Seed.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

const QSize kWide(1160, 860 - 52); // 1360×860 less the sidebar and the tab strip
const QSize kNarrow(780, 640 - 52); // 980×640 likewise

struct Gallery {
    SimCluster cluster{[] {
        sim::ServerOptions options; // controllers on: the demo cluster runs as a cluster would
        options.controllers = true;
        return options;
    }()};
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    StaticAuroraBackground backdrop;
    ObjectListView* view = nullptr;

    Gallery() {
        applyDarkLook(*qApp);
        sim::seedDemo(cluster.server());
        session = std::make_unique<ClusterSession>(cluster.context(), auth, K8sClusterApi::factory());
        session->loadNamespaces();
        auto* layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ObjectListView(*session, toasts, &backdrop);
        layout->addWidget(view);
        backdrop.resize(kWide);
        backdrop.show();
    }
    void show(ResourceKind kind, const std::function<bool()>& ready) {
        session->select(ResourceKinds::ref(kind));
        EXPECT_TRUE(waitUntil([&] { return !session->isLoading() && ready(); }, std::chrono::seconds(30)));
        settle();
    }
    void shot(const QString& name, QSize size) {
        backdrop.resize(size);
        settle();
        view->toolbar()->filterField()->clearFocus(); // the first field takes the focus offscreen
        EXPECT_TRUE(saveGalleryShot(backdrop, name));
    }
    void language(const char* code) {
        L10n::setLanguage(code, "");
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(qApp, &change);
        settle();
    }
    // Some row has no usage figures (not running, not Ready) while the list shows usage.
    bool hasRowWithoutUsage() const {
        for (const auto& o : session->objects()) {
            if (!session->usage().contains(ObjectSorting::usageKey(*o))) return true;
        }
        return false;
    }
    bool hasTone(ObjectSummary::Tone tone) const {
        for (const auto& o : session->objects()) {
            if (o->summary(session->selectedRef()).tone == tone) return true;
        }
        return false;
    }
};

} // namespace

TEST(ObjectListGallery, PodsNodesEventsEmptyLoadingAndMenu) {
    Gallery g;
    // Pods: running, failing and pending rows, with usage once the metrics have come; the
    // rows without usage keep their values under their headers and empty CPU and MEM cells.
    g.show(ResourceKind::pods, [&] {
        return g.session->objects().size() > 10 && g.hasTone(ObjectSummary::Tone::bad) &&
               g.hasTone(ObjectSummary::Tone::warn) && g.session->showsUsage() && g.hasRowWithoutUsage();
    });
    g.shot("objlist-pods-1360x860-en.png", kWide);
    g.shot("objlist-pods-980x640-en.png", kNarrow);
    for (const char* code : {"es", "pt"}) {
        g.language(code);
        g.shot(QStringLiteral("objlist-pods-1360x860-%1.png").arg(code), kWide);
        g.shot(QStringLiteral("objlist-pods-980x640-%1.png").arg(code), kNarrow);
    }
    g.language("en");

    // The row menu open on a hovered row, the namespace menu, a tooltip and the delete
    // confirmation, in each language at both sizes. Menus and tooltips are windows of their
    // own, drawn in where they open: inside the window (the offscreen screen is smaller
    // than the picture, so their own place is not that).
    for (const char* code : {"en", "es", "pt"}) {
        g.language(code);
        for (const auto& [size, label] : {std::pair{kWide, "1360x860"}, std::pair{kNarrow, "980x640"}}) {
            g.backdrop.resize(size);
            settle();
            const QRect area = g.backdrop.rect().adjusted(8, 8, -8, -8);
            const auto drawIn = [&](QImage& picture, QWidget& popup, const QRect& anchor, int gap) {
                QPainter p(&picture);
                const QPixmap drawn = popup.grab();
                p.drawPixmap(Popover::placement(anchor, drawn.deviceIndependentSize().toSize(), area, gap), drawn);
            };
            ObjectRowsView& rows = *g.view->rows();
            const QRect button = rows.menuButtonRect(2);
            QTest::mouseMove(rows.viewport(), button.center());
            QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, button.center());
            settle();
            QMenu* menu = g.view->rowMenu();
            ASSERT_NE(menu, nullptr);
            menu->setActiveAction(menu->actions().at(1));
            QImage picture = g.backdrop.grab().toImage();
            drawIn(picture, *menu, QRect(rows.viewport()->mapTo(&g.backdrop, button.topLeft()), button.size()), 0);
            EXPECT_TRUE(picture.save(galleryPath(QStringLiteral("objlist-menu-%1-%2.png").arg(label, code))));
            menu->close();
            QTest::mouseMove(rows.viewport(), QPoint(-10, -10));
            settle();

            QAbstractButton* nsButton = g.view->toolbar()->namespaceButton();
            QMenu* nsMenu = g.view->toolbar()->buildNamespaceMenu(&g.backdrop);
            nsMenu->popup(QPoint(0, 0));
            nsMenu->setActiveAction(nsMenu->actions().at(2));
            settle();
            picture = g.backdrop.grab().toImage();
            drawIn(picture, *nsMenu, QRect(nsButton->mapTo(&g.backdrop, QPoint(0, 0)), nsButton->size()), 4);
            EXPECT_TRUE(picture.save(galleryPath(QStringLiteral("objlist-namespace-menu-%1-%2.png").arg(label, code))));
            nsMenu->close();
            delete nsMenu;

            QAbstractButton* refresh = g.view->toolbar()->refreshButton();
            QToolTip::showText(refresh->mapToGlobal(QPoint(0, refresh->height() + 6)), refresh->toolTip(), refresh);
            settle();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
                picture = g.backdrop.grab().toImage();
                drawIn(picture, *w, QRect(refresh->mapTo(&g.backdrop, QPoint(0, 0)), refresh->size()), 6);
                EXPECT_TRUE(picture.save(galleryPath(QStringLiteral("objlist-tooltip-%1-%2.png").arg(label, code))));
            }
            QToolTip::hideText();

            g.view->askDelete(g.session->objects()[2], false);
            settle();
            ASSERT_NE(g.view->alert(), nullptr);
            EXPECT_TRUE(saveGalleryShot(g.backdrop, QStringLiteral("objlist-confirm-delete-%1-%2.png").arg(label, code)));
            g.view->alert()->cancel();
            settle();
        }
    }
    g.language("en");

    // Filtered to nothing, in each language.
    g.view->setFilterText(QStringLiteral("zzz"));
    g.shot("objlist-empty-1360x860-en.png", kWide);
    g.language("es");
    g.shot("objlist-empty-980x640-es.png", kNarrow);
    g.language("en");
    g.view->setFilterText({});

    // Nodes with their capacity bars; events with their messages.
    g.show(ResourceKind::nodes, [&] {
        return g.session->objects().size() >= 3 && g.session->showsUsage() && g.hasRowWithoutUsage();
    });
    g.shot("objlist-nodes-1360x860-en.png", kWide);
    g.shot("objlist-nodes-980x640-en.png", kNarrow);
    g.show(ResourceKind::events, [&] { return g.session->objects().size() >= 3; });
    g.shot("objlist-events-1360x860-en.png", kWide);
    g.language("pt");
    g.shot("objlist-events-980x640-pt.png", kNarrow);
    g.language("en");

    // An empty namespace, with the way back to all namespaces.
    g.show(ResourceKind::configMaps, [] { return true; });
    g.view->chooseNamespace("kube-public-empty");
    ASSERT_TRUE(waitUntil([&] { return !g.session->isLoading(); }));
    g.shot("objlist-empty-namespace-1360x860-en.png", kWide);
    g.view->showAllNamespaces();

    // Loading: the first answer not yet in.
    g.session->select(ResourceKinds::ref(ResourceKind::pods));
    g.session->reload();
    EXPECT_EQ(g.view->content(), ListContent::loading);
    // Lay out without running the event loop, so the answer cannot arrive meanwhile.
    const auto layOut = [&](QSize size) {
        g.backdrop.resize(size);
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    layOut(kWide);
    EXPECT_TRUE(saveGalleryShot(g.backdrop, "objlist-loading-1360x860-en.png"));
    layOut(kNarrow);
    EXPECT_TRUE(saveGalleryShot(g.backdrop, "objlist-loading-980x640-en.png"));
}
