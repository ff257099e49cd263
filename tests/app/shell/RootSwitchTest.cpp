// The window's switch between the first-run tour and the root view: both painted while it
// runs, the tour scaling, only a short fade with reduce motion, and one view at the end.
#include "app/shell/MainWindow.h"
#include "app/shell/RootSwitchTransition.h"
#include "app/shell/RootView.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Sheet.h"

#include <QAction>
#include <QPointer>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// Runs a MainWindow on a clock the tests advance by hand and reads opacity, scale and painted
// colour partway through a switch and after it. The fixture's factories give the window flat
// widgets, red for the tour and blue for the landing screen, so one pixel tells which view is
// painted. They also keep the callbacks the window passes in: finishTour() starts the switch to
// the root view, and about.onReplayOnboarding() starts the one back. The tests begin with the tour
// in front, as SetUp leaves it.
QWidget* solid(QColor colour) {
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    return w;
}

const QColor tourRed(255, 0, 0);
const QColor landingBlue(0, 0, 255);

// Null for a null widget and for one without this kind of effect, so callers assert the result
// before reading it.
FadeScaleEffect* effectOf(QWidget* w) { return w ? qobject_cast<FadeScaleEffect*>(w->graphicsEffect()) : nullptr; }

struct RootSwitchTest : KitClockFixture {
    ShellCluster cluster;
    AppState state{cluster.env()};
    std::unique_ptr<MainWindow> window;
    std::function<void()> finishTour;
    RootView::AboutActions about;
    // Turns null when the widget is deleted, which lets a test see that the tour is gone. A replay
    // points it at the new tour.
    QPointer<QWidget> tour;

    void SetUp() override {
        KitClockFixture::SetUp();
        window = std::make_unique<MainWindow>(state, nullptr, cluster.prefs);
        window->rootView().setLandingFactory([](AppState&, ToastCenter&) { return solid(landingBlue); });
        window->rootView().setAboutFactory([this](AppState&, ToastCenter&, RootView::AboutActions actions) {
            about = std::move(actions);
            return new QWidget;
        });
        window->setTourFactory([this](AppState&, std::function<void()> onDone) {
            finishTour = std::move(onDone);
            tour = solid(tourRed);
            return tour.data();
        });
        window->show();
    }
    void TearDown() override {
        // The window goes while state and cluster, which it was built on, still exist. Reduce
        // motion is a static setting, so it is put back for the tests that follow.
        window.reset();
        ReduceMotion::setEnabled(false);
        KitClockFixture::TearDown();
    }
    // The window's middle pixel as painted now.
    QColor centre() const {
        // The centre comes from the image's own rect, since on a scaled display the grab has more
        // pixels than the window's logical size.
        const QImage image = window->grab().toImage();
        return image.pixelColor(image.rect().center());
    }
};

} // namespace

TEST_F(RootSwitchTest, TheTourFadesAndGrowsAsTheRootViewFadesIn) {
    ASSERT_TRUE(tour);
    EXPECT_FALSE(window->rootSwitch().isRunning()); // the first view just shows
    EXPECT_EQ(centre(), tourRed);

    finishTour();
    // The window's answer changes at once; only the painting takes time.
    EXPECT_FALSE(window->isShowingTour());
    ASSERT_TRUE(window->rootSwitch().isRunning());
    EXPECT_EQ(window->rootSwitch().outgoing(), tour.data());
    clock().advance(100ms);
    FadeScaleEffect* leaving = effectOf(tour);
    FadeScaleEffect* coming = effectOf(&window->rootView());
    ASSERT_TRUE(leaving && coming);
    const double p = coming->opacity();
    EXPECT_GT(p, 0.1);
    EXPECT_LT(p, 0.9);
    EXPECT_DOUBLE_EQ(leaving->opacity(), 1.0 - p);
    // Growth follows the incoming opacity: at p = 0.5 the tour stands at 1.005.
    EXPECT_NEAR(leaving->scale(), 1.0 + 0.01 * p, 1e-9);
    EXPECT_DOUBLE_EQ(coming->scale(), 1.0);
    // Both are painted: the red tour shows through the blue landing screen coming in.
    const QColor mid = centre();
    EXPECT_GT(mid.red(), 40);
    EXPECT_GT(mid.blue(), 40);

    clock().advance(2s);
    EXPECT_FALSE(window->rootSwitch().isRunning());
    EXPECT_EQ(window->rootView().graphicsEffect(), nullptr);
    // deleteLater() takes effect only when its event is delivered, so the test delivers it before
    // looking at the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tour.isNull());
    EXPECT_TRUE(window->rootView().isVisible());
    EXPECT_EQ(centre(), landingBlue);
}

TEST_F(RootSwitchTest, ReplayingTheTourBringsItInShrinkingFromItsLargerSize) {
    finishTour();
    clock().advance(2s);
    ASSERT_FALSE(window->rootSwitch().isRunning());

    // Cleared so that the assertion below proves the card opened now has supplied a callback, not
    // an earlier one.
    about.onReplayOnboarding = nullptr;
    window->aboutAction()->trigger();
    ASSERT_TRUE(about.onReplayOnboarding);
    window->rootView().sheets().dismissAll();
    clock().advance(2s);
    about.onReplayOnboarding();
    ASSERT_TRUE(window->isShowingTour());
    ASSERT_TRUE(window->rootSwitch().isRunning());
    FadeScaleEffect* coming = effectOf(tour);
    ASSERT_TRUE(coming);
    EXPECT_DOUBLE_EQ(coming->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(coming->scale(), 1.01);
    clock().advance(100ms);
    const double p = coming->opacity();
    EXPECT_GT(p, 0.1);
    EXPECT_LT(p, 0.9);
    // The way out in reverse: 1.01 at p = 0, 1.005 at p = 0.5, full size at p = 1.
    EXPECT_NEAR(coming->scale(), 1.01 - 0.01 * p, 1e-9);
    EXPECT_DOUBLE_EQ(effectOf(&window->rootView())->opacity(), 1.0 - p);

    clock().advance(2s);
    EXPECT_FALSE(window->rootSwitch().isRunning());
    EXPECT_FALSE(window->rootView().isVisible());
    EXPECT_EQ(tour->graphicsEffect(), nullptr);
    EXPECT_EQ(centre(), tourRed);
}

TEST_F(RootSwitchTest, WithReduceMotionItIsAShortFadeWithoutScaling) {
    ReduceMotion::setEnabled(true);
    finishTour();
    clock().advance(100ms);
    FadeScaleEffect* leaving = effectOf(tour);
    FadeScaleEffect* coming = effectOf(&window->rootView());
    ASSERT_TRUE(leaving && coming);
    const double p = coming->opacity();
    // 100 ms is half of the short fade, so both views are still well in the mix.
    EXPECT_GT(p, 0.2);
    EXPECT_LT(p, 0.8);
    EXPECT_DOUBLE_EQ(leaving->opacity(), 1.0 - p);
    EXPECT_DOUBLE_EQ(leaving->scale(), 1.0);
    const QColor mid = centre();
    EXPECT_GT(mid.red(), 40);
    EXPECT_GT(mid.blue(), 40);
    clock().advance(120ms); // 0.2 s in all, and a frame
    EXPECT_FALSE(window->rootSwitch().isRunning());
    EXPECT_EQ(centre(), landingBlue);
}

TEST_F(RootSwitchTest, TheLeavingTourTakesNoClicks) {
    auto* button = new QWidget(tour);
    button->setGeometry(window->rect());
    finishTour();
    ASSERT_TRUE(window->rootSwitch().isRunning());
    EXPECT_TRUE(tour->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QPoint middle = window->rect().center();
    // childAt() passes over widgets that are transparent for mouse events, so the point must
    // resolve to the root view or something inside it.
    QWidget* hit = window->childAt(middle);
    EXPECT_TRUE(hit == &window->rootView() || window->rootView().isAncestorOf(hit));
}
