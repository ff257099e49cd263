// The Overview's JSON over the window's backdrop where the detail pane stands (its right
// 420 points, where the backdrop is brightest), at 1360×860 and 980×640, in each accent
// theme's colours; its standard context menu, the log text's and a text field's in each
// language.
#include "app/detail/JSONOverview.h"
#include "app/detail/JSONTextView.h"
#include "app/logs/LogTextView.h"
#include "app/state/LanguageSettings.h"

#include "kube/core/model/Json.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

// Both tests put real widgets on screen, bring them into a known state and save pictures through
// saveGalleryShot; the checks cover only that the widget got that far and the shot was saved. This
// one takes four, two accent themes at two window sizes, each from a fresh window so that nothing
// carries over from the shot before.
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
    // Brand holds one theme for the whole process, so the one in force is kept here and put back
    // after the loop.
    const AccentTheme before = Brand::theme();
    for (const AccentTheme& theme : {AccentTheme(AccentTheme::violet), AccentTheme(AccentTheme::sunset)}) {
        Brand::setTheme(theme);
        for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            QWidget window;
            window.resize(size);
            // Made before the overview, so as the earlier sibling it is painted beneath it.
            auto* backdrop = new StaticAuroraBackground(&window);
            backdrop->setGeometry(window.rect());
            auto* overview = new JSONOverview(&window);
            // Flush with the right edge and 52 down from the top: at 1360×860 the pane starts at x
            // = 940 and is 808 high, at 980×640 it starts at x = 560 and is 588 high.
            overview->setGeometry(size.width() - 420, 52, 420, size.height() - 52);
            // The spy has to listen before setObject starts the rendering, or the wait below could
            // miss the signal.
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

// The menu Qt builds for a right click: what the Overview's text and every text field open.
TEST(JSONOverviewGallery, StandardMenuInEachLanguage) {
    applyDarkLook(*qApp);
    QTemporaryDir dir;
    // A settings file in the temporary directory and a fixed system language list keep the
    // machine's own language out of the result.
    LanguageSettings language(std::make_shared<QSettings>(dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat),
                              [] { return QStringList{QStringLiteral("en-US")}; });
    JSONOverview overview;
    overview.resize(420, 300);
    QSignalSpy rendered(&overview, &JSONOverview::rendered);
    overview.show();
    overview.setObject(*K8sObject::fromJson(parseJson(R"({"metadata":{"name":"web","uid":"1"}})")), true);
    ASSERT_TRUE(waitUntil([&] { return rendered.count() > 0; }));
    overview.textView()->selectAll(); // Copy is offered
    QLineEdit field(QStringLiteral("checkout-api"));
    field.show();
    field.selectAll();
    LogTextView log;
    log.resize(420, 200);
    log.show();
    log.setLines({{QStringLiteral("web"), QStringLiteral("GET /healthz 200"), std::nullopt}}, false);
    log.selectAll();
    for (const AppLanguage lang : {AppLanguage::en, AppLanguage::es, AppLanguage::pt}) {
        // Set before the clicks, since each menu is built when its click arrives: three languages
        // by three targets give nine shots.
        language.setLanguage(lang);
        // The two text views take the click on their viewport, the child widget that covers the
        // text; the line edit has none and takes it itself.
        const std::pair<QWidget*, const char*> targets[] = {{overview.textView()->viewport(), "overview"}, {&field, "field"},
                                                                {log.viewport(), "log"}};
        for (const auto& [target, name] : targets) {
            const QPoint at = target->rect().center();
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            // sendEvent delivers at once, so the menu is already open on return and can be picked
            // up as the active popup.
            QCoreApplication::sendEvent(target, &click);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            // Highlights the first entry for the picture; value(0) gives null rather than failing
            // on an empty menu.
            menu->setActiveAction(menu->actions().value(0));
            EXPECT_TRUE(saveGalleryShot(*menu, QStringLiteral("standard-menu-%1-%2.png")
                                                   .arg(QString::fromUtf8(name), QString::fromUtf8(lang.rawValue().data(), qsizetype(lang.rawValue().size())))));
            // Closed before the next click, so that activePopupWidget cannot return this menu
            // again.
            menu->close();
            settle();
        }
    }
    language.setLanguage(AppLanguage::en);
}
