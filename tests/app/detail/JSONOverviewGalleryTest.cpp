// The Overview's JSON over the window's backdrop where the detail pane stands (its right
// 420 points, where the backdrop is brightest), at 1360×860 and 980×640, in each accent
// theme's colours.
#include "app/detail/JSONOverview.h"

#include "kube/core/model/Json.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

TEST(JSONOverviewGallery, OverTheBrightPartOfTheBackdrop) {
    const K8sObject deployment = *K8sObject::fromJson(parseJson(R"({
        "apiVersion": "apps/v1", "kind": "Deployment",
        "metadata": {"name": "checkout-api", "namespace": "shop", "uid": "u-1",
                     "labels": {"app": "checkout-api", "tier": "backend"}},
        "spec": {"replicas": 3, "paused": false, "selector": {"matchLabels": {"app": "checkout-api"}},
                 "template": {"spec": {"containers": [{"name": "api", "image": "registry.example.com/shop/checkout-api:2.14.1",
                                                       "ports": [{"containerPort": 8080}], "env": [{"name": "LOG_LEVEL", "value": "info"}]}]}}},
        "status": {"replicas": 3, "readyReplicas": 2, "availableReplicas": 2, "observedGeneration": 7}})"));
    applyDarkLook(*qApp);
    const AccentTheme before = Brand::theme();
    for (const AccentTheme& theme : {AccentTheme(AccentTheme::violet), AccentTheme(AccentTheme::sunset)}) {
        Brand::setTheme(theme);
        for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            QWidget window;
            window.resize(size);
            auto* backdrop = new StaticAuroraBackground(&window);
            backdrop->setGeometry(window.rect());
            auto* overview = new JSONOverview(&window);
            overview->setGeometry(size.width() - 420, 52, 420, size.height() - 52);
            QSignalSpy rendered(overview, &JSONOverview::rendered);
            window.show();
            overview->setObject(deployment, true);
            ASSERT_TRUE(waitUntil([&] { return rendered.count() > 0; }));
            settle();
            EXPECT_TRUE(saveGalleryShot(window, QStringLiteral("json-overview-%1-en-%2x%3.png")
                                                    .arg(theme.rawValue())
                                                    .arg(size.width())
                                                    .arg(size.height())));
        }
    }
    Brand::setTheme(before);
}
