// Skeleton bars: the sweep, its own start per bar, the list's widths.
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Skeleton.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

// Pins the sweep formula and the bar widths as plain numbers, then watches live bars on a clock
// the tests advance by hand. A bar's sweep is timed from its own first showing, so bars shown at
// different moments stay out of step.
TEST(SkeletonRow, PhaseSweepsFromMinusHalfToOneAndAHalfEveryOnePointFourSeconds) {
    struct Case {
        double elapsed, phase;
    };
    // The phase wraps at 1.4 s, so 2.1 s reads like 0.7 s, and negative time holds the start.
    const Case cases[] = {{0, -0.5}, {0.7, 0.5}, {1.4, -0.5}, {2.1, 0.5}, {-1, -0.5}};
    for (const Case& c : cases) EXPECT_NEAR(SkeletonRow::phaseAt(c.elapsed), c.phase, 1e-9) << c.elapsed;
    EXPECT_NEAR(SkeletonRow::phaseAt(1.3999), 1.5, 1e-3);
    // A tenth of the period at constant speed would reach -0.3; easing in must stay below that.
    EXPECT_LT(SkeletonRow::phaseAt(0.14), -0.5 + 2 * 0.1) << "eases in";
}

TEST(SkeletonList, WidthsRepeatAndEmptyInputsDrawNoBars) {
    EXPECT_EQ(SkeletonList::barWidths(5, {200, 120}), (QList<qreal>{200, 120, 200, 120, 200}));
    EXPECT_TRUE(SkeletonList::barWidths(0, {200}).isEmpty());
    EXPECT_TRUE(SkeletonList::barWidths(-3, {200}).isEmpty());
    EXPECT_TRUE(SkeletonList::barWidths(4, {}).isEmpty());
    SkeletonList empty(4, {});
    EXPECT_TRUE(empty.bars().isEmpty());
    SkeletonList list(3, {80});
    ASSERT_EQ(list.bars().size(), 3);
    EXPECT_EQ(list.bars().first()->size(), QSize(80, 10));
}

namespace {
class SkeletonTest : public test::KitClockFixture {};
} // namespace

TEST_F(SkeletonTest, EachBarKeepsItsOwnStart) {
    QWidget window;
    auto* first = new SkeletonRow(100, 10, &window);
    auto* second = new SkeletonRow(100, 10, &window);
    // An explicit hide keeps window.show() from showing this child too, so its sweep can't start
    // yet.
    second->hide();
    window.show();
    EXPECT_TRUE(first->hasStarted());
    EXPECT_FALSE(second->hasStarted());
    clock().advance(700ms);
    second->show();
    EXPECT_NEAR(first->phase(), 0.5, 0.02);
    EXPECT_NEAR(second->phase(), -0.5, 1e-9);
    clock().advance(700ms);
    EXPECT_NEAR(second->phase(), 0.5, 0.02) << "not in step with the first";
}

TEST_F(SkeletonTest, ReduceMotionHoldsTheEndOfTheSweep) {
    ReduceMotion::setEnabled(true);
    QWidget window;
    auto* bar = new SkeletonRow(100, 10, &window);
    window.show();
    clock().advance(300ms);
    // At 300 ms a running sweep would still be below 0.5.
    EXPECT_EQ(bar->phase(), 1.5);
}
