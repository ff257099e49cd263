// The window's one title row: the landing screen's top bar and the workspace's tab strip
// run to the window's top edge, the menu and window buttons sit at their trailing end
// without covering the row's own controls, the row's empty parts move and zoom the window,
// the menu opens inside the window, and the tour keeps clear of the buttons. At the
// default and the minimum size; the gallery shows each screen in en, es and pt.
#include "app/landing/LandingParts.h"
#include "app/landing/LandingView.h"
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/TourPages.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/common/WindowOps.h"
#include "app/common/WindowStrip.h"
#include "app/state/LanguageSettings.h"
#include "app/workspace/ClusterTab.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/workspace/WorkspaceView.h"
#include "tests/app/onboarding/TourFixture.h"
#include "tests/support/Gallery.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

class TitleRowOps final : public WindowOps {
public:
    void startMove(QWidget*, QPointF) override { ++moves; }
    void startResize(QWidget*, Qt::Edges, QPointF) override {}
    void minimize(QWidget*) override {}
    void toggleZoom(QWidget*) override { ++zooms; }
    void close(QWidget*) override {}
    int moves = 0, zooms = 0;
};

const QSize kSizes[] = {{1360, 860}, {980, 640}};

struct TitleRowTest : TourFixture {
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        TourFixture::SetUp();
        applyDarkLook(*qApp);
        writeKubeconfig(kubeconfigWith({"payments-prod-eu-west-1", "checkout-staging", "minikube",
                                        "analytics-dev-sandbox-cluster", "qa-orders"}));
        prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
        language = std::make_unique<LanguageSettings>(
            std::make_shared<QSettings>(dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat),
            [] { return QStringList{QStringLiteral("en")}; });
    }
    void TearDown() override {
        window.reset();
        state.reset();
        TourFixture::TearDown();
    }

    // The window over the real screens; `onboarded` false: the tour first.
    void open(bool onboarded = true) {
        prefs.set(QStringLiteral("onboarded"), onboarded);
        state = std::make_unique<AppState>(env());
        waitForDetection(*state);
        window = std::make_unique<MainWindow>(*state, nullptr, prefs);
        installScreens(*window, *language, nullptr);
        window->show();
        settle();
    }
    void openTabs(int count) {
        for (int i = 0; i < count; ++i) state->openContext(state->availableContexts().at(std::size_t(i)));
        settle();
    }
    void settle() {
        clock().advance(1500ms);
        QCoreApplication::processEvents();
        clock().advance(1500ms);
        QCoreApplication::processEvents();
    }
    // Shows every page of `tour` in each language at both sizes and calls `look` on each.
    void eachTourPage(OnboardingView& tour, const std::function<void(const char* lang, QSize size, int step)>& look) {
        for (const char* lang : {"en", "es", "pt"}) {
            switchLanguage(*window, lang);
            for (const QSize size : kSizes) {
                window->resize(size);
                for (int step = 0; step <= OnboardingView::lastStep; ++step) {
                    tour.goTo(step);
                    settle();
                    look(lang, size, step);
                }
            }
        }
    }
    // `w`'s rectangle in window coordinates.
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }

    // The strip at the trailing end of a row `rowHeight` high, its buttons inside the window
    // on the row's centre line, clear of every control in `controls`.
    void expectStripOnRow(int rowHeight, const std::vector<QWidget*>& controls) {
        const WindowStrip& strip = window->strip();
        EXPECT_EQ(inWindow(&strip), QRect(window->width() - WindowStrip::width, 0, WindowStrip::width, rowHeight));
        for (const WindowButton* b : {strip.menuButton(), strip.minimizeButton(), strip.zoomButton(), strip.closeButton()}) {
            const QRect r = inWindow(b);
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(window->rect().adjusted(MainWindow::resizeBorder, 0, -MainWindow::resizeBorder, 0).contains(r)) << r.x();
            EXPECT_NEAR(QRectF(r).center().y(), rowHeight / 2.0, 1.0);
        }
        for (QWidget* c : controls) {
            ASSERT_TRUE(c->isVisible());
            EXPECT_FALSE(inWindow(c).intersects(inWindow(&strip))) << c->metaObject()->className();
            EXPECT_TRUE(window->rect().contains(inWindow(c))) << c->metaObject()->className();
        }
    }
    // A press-drag and a double click at `at` (window coordinates) reach WindowOps.
    void expectTitleBarAt(QPoint at) {
        TitleRowOps ops;
        WindowOps::Override use(ops);
        QWidget* target = window->childAt(at);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->objectName(), QStringLiteral("TitlebarProxy")) << at.x() << "," << at.y();
        const QPoint local = target->mapFrom(window.get(), at);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        QTest::mouseMove(target, local + QPoint(30, 0));
        QTest::mouseRelease(target, Qt::LeftButton, {}, local + QPoint(30, 0));
        QTest::mouseDClick(target, Qt::LeftButton, {}, local);
        EXPECT_EQ(ops.moves, 1);
        EXPECT_EQ(ops.zooms, 1);
    }
};

TEST_F(TitleRowTest, TheLandingScreensTopBarIsTheTitleRow) {
    open();
    openTabs(1);
    state->setShowingPicker(true); // with a tab open the bar holds "Back to workspace"
    settle();
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        auto* landing = qobject_cast<LandingView*>(window->rootView().screenWidget());
        ASSERT_NE(landing, nullptr);
        // The whole height is the screen's: its top bar starts at the window's top edge.
        EXPECT_EQ(inWindow(landing), window->rect());
        EXPECT_EQ(inWindow(landing->scrollArea()).top(), 44);
        // Long names in the hero's pills do not push the page past the screen's edge.
        EXPECT_LE(landing->scrollArea()->widget()->width(), landing->scrollArea()->viewport()->width());
        auto* back = landing->findChild<BackButton*>();
        expectStripOnRow(44, {back});
        expectTitleBarAt({200, 22});
        expectTitleBarAt(inWindow(window->strip().menuButton()).topRight() + QPoint(3, 13));
    }
}

TEST_F(TitleRowTest, TheTabStripIsTheTitleRowAndItsTabsGiveWay) {
    open();
    openTabs(5);
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        auto* workspace = qobject_cast<WorkspaceView*>(window->rootView().screenWidget());
        ASSERT_NE(workspace, nullptr);
        ClusterTabBar* bar = workspace->tabBar();
        EXPECT_EQ(inWindow(bar).topLeft(), QPoint(0, 0));
        std::vector<QWidget*> controls{bar->addControl()};
        for (ClusterTab* tab : bar->tabs()) {
            EXPECT_GT(tab->width(), 0);
            controls.push_back(tab);
        }
        ASSERT_EQ(controls.size(), 6u);
        expectStripOnRow(bar->height(), controls);
        // A short name keeps its whole width while the long ones give way.
        const ClusterTab* shortTab = bar->tab(QStringLiteral("minikube"));
        EXPECT_EQ(shortTab->width(), shortTab->sizeHint().width());
        // Between "+" and the buttons the strip is empty: it moves and zooms the window.
        const int gap = (inWindow(bar->addControl()).right() + inWindow(&window->strip()).left()) / 2;
        if (inWindow(&window->strip()).left() - inWindow(bar->addControl()).right() > 8) {
            expectTitleBarAt({gap, bar->height() / 2});
        }
    }
}

TEST_F(TitleRowTest, TheMenuOpensInsideTheWindow) {
    open();
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        QMenu* menu = window->menu();
        menu->ensurePolished();
        const QRect global(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect opens(window->strip().menuPosition(menu->sizeHint()), menu->sizeHint());
        EXPECT_TRUE(global.contains(opens)) << opens.x() << "," << opens.y();
        EXPECT_GT(opens.top(), window->strip().menuButton()->mapToGlobal(QPoint(0, 0)).y());
        // The button opens it (where the platform lets it: offscreen screens are small).
        QTest::mouseClick(window->strip().menuButton(), Qt::LeftButton);
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    }
}

TEST_F(TitleRowTest, TheToursTopBandIsTheTitleRow) {
    open(/*onboarded=*/false);
    auto* tour = qobject_cast<OnboardingView*>(window->tour());
    ASSERT_NE(tour, nullptr);
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        const int row = titleRowHeight(tour);
        expectTitleBarAt({12, row / 2});
        expectTitleBarAt({window->width() / 2, row / 2});
        expectTitleBarAt({window->width() - WindowStrip::width - 4, row - 2});
        expectTitleBarAt(inWindow(window->strip().menuButton()).topRight() + QPoint(3, 13));
    }
}

TEST_F(TitleRowTest, TheTourKeepsClearOfTheButtonsAndShowsWhatScrolls) {
    open(/*onboarded=*/false);
    auto* tour = qobject_cast<OnboardingView*>(window->tour());
    ASSERT_NE(tour, nullptr);
    eachTourPage(*tour, [&](const char* lang, QSize size, int step) {
        SCOPED_TRACE(std::string(lang) + " " + std::to_string(size.width()) + " page " + std::to_string(step));
        EXPECT_EQ(window->strip().geometry().bottom() + 1, titleRowHeight(tour));
        EXPECT_FALSE(inWindow(tour->card()).intersects(inWindow(&window->strip())));
        EXPECT_FALSE(inWindow(tour->leftColumn()).intersects(inWindow(&window->strip())));
        // A page taller than the card shows the scroll indicator.
        const QScrollBar* bar = tour->scroller()->verticalScrollBar();
        EXPECT_EQ(bar->maximum() > 0, bar->isVisible());
    });
    // Five clusters do not fit at the minimum size: the page says that more follow.
    window->resize(980, 640);
    tour->goTo(1);
    settle();
    EXPECT_GT(tour->scroller()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(tour->scroller()->verticalScrollBar()->isVisible());
}

TEST_F(TitleRowTest, Gallery) {
    auto shoot = [&](const QString& what, const char* lang, QSize size) {
        EXPECT_TRUE(saveGalleryShot(*window, QStringLiteral("titlerow-%1-%2-%3x%4.png")
                                                 .arg(what, QString::fromUtf8(lang))
                                                 .arg(size.width())
                                                 .arg(size.height())));
    };
    open(/*onboarded=*/false);
    auto* tour = qobject_cast<OnboardingView*>(window->tour());
    ASSERT_NE(tour, nullptr);
    eachTourPage(*tour, [&](const char* lang, QSize size, int step) { shoot(QStringLiteral("tour-%1").arg(step), lang, size); });
    tour->goTo(OnboardingView::lastStep);
    tour->primary();
    settle();
    ASSERT_FALSE(window->isShowingTour());
    openTabs(4);
    state->setShowingPicker(true);
    settle();
    for (const char* lang : {"en", "es", "pt"}) {
        switchLanguage(*window, lang);
        for (const QSize size : kSizes) {
            window->resize(size);
            state->setShowingPicker(true);
            settle();
            shoot(QStringLiteral("landing"), lang, size);
            state->setShowingPicker(false);
            settle();
            shoot(QStringLiteral("workspace"), lang, size);
            // The menu drawn where it opens (offscreen pop-ups keep to a small screen of their own).
            QMenu* menu = window->menu();
            emit menu->aboutToShow();
            menu->ensurePolished();
            menu->adjustSize();
            QImage shot = window->grab().toImage();
            QPainter painter(&shot);
            painter.drawPixmap(window->mapFromGlobal(window->strip().menuPosition(menu->sizeHint())), menu->grab());
            painter.end();
            EXPECT_TRUE(shot.save(galleryPath(QStringLiteral("titlerow-menu-%1-%2x%3.png")
                                                  .arg(QString::fromUtf8(lang))
                                                  .arg(size.width())
                                                  .arg(size.height()))));
        }
    }
}

} // namespace
