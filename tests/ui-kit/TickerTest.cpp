// The shared frame clock and the spring animator on it: frames only while visible,
// the rate asked for, reduce motion.
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Ticker.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {

// Runs the shared ticker and the spring animators on a clock moved by hand, so seconds of
// animation pass without waiting. Subscriptions and animators are tied to a widget, and the
// ticker's interval follows the fastest rate asked for by those whose widget is showing; 0 means
// that no timer runs. An animator uses the ticker only while it moves, so the tests read the
// interval as well as the values.
class TickerTest : public test::KitClockFixture {};

} // namespace

TEST_F(TickerTest, RunsOnlyWhileItsWidgetIsShowingAndNotMinimised) {
    QWidget window;
    window.resize(100, 100);
    auto* child = new QWidget(&window);
    int ticks = 0;
    new TickerSubscription(child, 1.0 / 30, [&](double) { ++ticks; });
    clock().advance(1000ms);
    EXPECT_EQ(ticks, 0) << "not shown yet";
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);

    window.show();
    clock().advance(1000ms);
    EXPECT_NEAR(ticks, 30, 1);
    // 33.3 ms is rounded up to 34, so the beat is never faster than asked; 1000 / 34 gives 29
    // ticks, hence the tolerance of one.
    EXPECT_EQ(Ticker::shared().intervalMs(), 34);

    // Qt still counts a minimised window and its children as visible, so the window state has to
    // be looked at besides visibility.
    window.setWindowState(Qt::WindowMinimized);
    const int before = ticks;
    clock().advance(1000ms);
    EXPECT_EQ(ticks, before) << "minimised";
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);

    window.setWindowState(Qt::WindowNoState);
    child->hide();
    clock().advance(1000ms);
    EXPECT_EQ(ticks, before) << "hidden";

    child->show();
    clock().advance(100ms);
    EXPECT_GT(ticks, before);
    window.hide();
    // The clock is not advanced here: hiding the window must stop the timer by itself, not at the
    // next tick.
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);
}

TEST_F(TickerTest, RunsAtTheFastestRateAskedForAndStopsWithItsLastSubscriber) {
    QWidget window;
    window.show();
    int slow = 0, fast = 0;
    auto* s1 = new TickerSubscription(&window, 0.1, [&](double) { ++slow; });
    EXPECT_EQ(Ticker::shared().intervalMs(), 100);
    auto* s2 = new TickerSubscription(&window, 1.0 / 60, [&](double) { ++fast; });
    EXPECT_EQ(Ticker::shared().intervalMs(), 17);
    clock().advance(1000ms);
    // The beat is now 17 ms, some 58 in the second, yet the slow subscriber is still called about
    // ten times and not on each beat.
    EXPECT_NEAR(slow, 10, 1);
    EXPECT_NEAR(fast, 59, 2);
    delete s2;
    EXPECT_EQ(Ticker::shared().intervalMs(), 100);
    delete s1;
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);
}

TEST_F(TickerTest, SpringAnimatorFollowsTheSpringAndStops) {
    QWidget w;
    w.show();
    int changes = 0;
    auto* a = new SpringAnimator(&w, 1.0, [&] { ++changes; });
    a->animateTo(0.96, Animation::pandel::snappy());
    EXPECT_TRUE(a->isAnimating());
    clock().advance(100ms);
    EXPECT_LT(a->value(), 1.0);
    // The 0.01 below the target leaves room for overshoot.
    EXPECT_GT(a->value(), 0.96 - 0.01);
    clock().advance(2000ms);
    EXPECT_FALSE(a->isAnimating());
    // Exact equality holds only if settling sets the target itself, as a spring merely comes near
    // it.
    EXPECT_EQ(a->value(), 0.96);
    EXPECT_GT(changes, 3);
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "a settled animator keeps no timer";
}

TEST_F(TickerTest, SpringAnimatorHoldsItsStartDuringADelay) {
    QWidget w;
    w.show();
    auto* a = new SpringAnimator(&w, 0.0, {});
    a->animateTo(1.0, Animation::pandel::bouncy(), 0.5);
    clock().advance(450ms);
    EXPECT_EQ(a->value(), 0.0);
    // 600 ms in all, so 100 ms past the half-second delay.
    clock().advance(150ms);
    EXPECT_GT(a->value(), 0.0);
}

TEST_F(TickerTest, SpringAnimatorJumpsWithReduceMotionOrWhileHidden) {
    QWidget w;
    auto* hidden = new SpringAnimator(&w, 0.0, {});
    hidden->animateTo(1.0, Animation::pandel::standard());
    EXPECT_EQ(hidden->value(), 1.0);
    EXPECT_FALSE(hidden->isAnimating());

    w.show();
    ReduceMotion::setEnabled(true);
    auto* reduced = new SpringAnimator(&w, 0.0, {});
    reduced->animateTo(1.0, Animation::pandel::standard());
    EXPECT_EQ(reduced->value(), 1.0);
    // An effect whose screen decides for itself still moves.
    auto* own = new SpringAnimator(&w, 0.0, {});
    own->animateTo(1.0, Animation::pandel::standard(), 0, /*honourReduceMotion=*/false);
    EXPECT_TRUE(own->isAnimating());
}

TEST_F(TickerTest, RetargetingInFlightStartsFromTheCurrentPosition) {
    QWidget w;
    w.show();
    auto* a = new SpringAnimator(&w, 1.0, {});
    a->animateTo(0.96, Animation::pandel::snappy());
    clock().advance(50ms);
    const double lastFrame = a->value();
    // The value last moved on a frame before the 50 ms were up; retargeting first brings the
    // spring to the present, so it drops although no time passes between the two reads.
    a->animateTo(1.0, Animation::pandel::snappy());
    const double atRelease = a->value(); // brought up to the release instant, not reset
    EXPECT_LT(atRelease, lastFrame);
    EXPECT_GT(atRelease, 0.96);
    clock().advance(17ms);
    EXPECT_NEAR(a->value(), atRelease, 0.01) << "no jump on release: it carries its velocity on";
    clock().advance(2000ms);
    EXPECT_EQ(a->value(), 1.0);
}
