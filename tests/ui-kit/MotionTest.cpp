// The spring curve, the presets and the ease-in-out curve.
#include "ui-kit/Motion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvik;

// Samples motion curves at chosen times and compares them with exact numbers or with properties
// such as symmetry. Springs are built from a response and a damping fraction, then asked for
// position, velocity and settling time. Damping fractions below, at and above 1 are covered,
// because a damped spring behaves differently in each range.
TEST(Spring, PresetsHaveTheirResponseAndDamping) {
    struct Case {
        const Spring& spring;
        double response, damping;
    };
    const Case cases[] = {{Animation::pandel::standard(), 0.4, 0.78},
                          {Animation::pandel::bouncy(), 0.55, 0.7},
                          {Animation::pandel::snappy(), 0.25, 0.85}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.spring.response, c.response);
        EXPECT_EQ(c.spring.dampingFraction, c.damping);
        EXPECT_EQ(c.spring.blendDuration, 0);
    }
    // Created once: the same object on every call.
    EXPECT_EQ(&Animation::pandel::bouncy(), &Animation::pandel::bouncy());
}

TEST(Spring, StartsAtItsOriginAndSettlesAtItsTarget) {
    struct Case {
        Spring spring;
        double from, to, v0;
    };
    const Case cases[] = {
        {{0.25, 0.85}, 1.0, 0.96, 0},  // a press
        {{0.55, 0.7}, 0.0, 1.0, 0},    // an entrance
        {{0.4, 1.0}, 10.0, -5.0, 3},   // critically damped, with a push
        {{0.4, 1.6}, 0.0, 1.0, 0},     // overdamped
        {{0.4, 0.78}, 0.5, 0.5, 2},    // already there but moving
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spring.response << "/" << c.spring.dampingFraction);
        EXPECT_DOUBLE_EQ(c.spring.value(0, c.from, c.to, c.v0), c.from);
        // A time before the start counts as the start, not as motion run backwards.
        EXPECT_DOUBLE_EQ(c.spring.value(-1, c.from, c.to, c.v0), c.from);
        const double settle = c.spring.settlingDuration(c.from, c.to, c.v0);
        EXPECT_GT(settle, 0);
        EXPECT_LT(settle, 5 * c.spring.response + 1);
        // The distance alone would give no tolerance when from equals to. The last case falls back
        // on its push: 2 * 0.4 = 0.8, so it may stray by 0.0016.
        const double scale = std::max(std::abs(c.from - c.to), std::abs(c.v0) * c.spring.response);
        // Two more seconds are sampled because a spring merely crossing its target would look
        // settled for an instant.
        for (double t = settle; t < settle + 2; t += 0.05)
            EXPECT_NEAR(c.spring.value(t, c.from, c.to, c.v0), c.to, scale * 2e-3) << "at " << t;
    }
}

TEST(Spring, UnderdampedSpringOvershootsAndCriticalDoesNot) {
    auto peak = [](const Spring& s) {
        double best = 0;
        for (double t = 0; t < 3; t += 0.002) best = std::max(best, s.value(t, 0, 1));
        return best;
    };
    // Damping fraction 0.7 overshoots by e^(−πζ/√(1−ζ²)) ≈ 4.6 %.
    EXPECT_NEAR(peak(Animation::pandel::bouncy()), 1.046, 0.002);
    EXPECT_LE(peak(Spring{0.4, 1.0}), 1.0 + 1e-9);
    EXPECT_LE(peak(Spring{0.4, 1.5}), 1.0 + 1e-9);
}

TEST(Spring, VelocityIsTheDerivativeOfThePosition) {
    for (const Spring& s : {Animation::pandel::snappy(), Spring{0.3, 1.0}, Spring{0.3, 1.4}}) {
        // The earliest time exceeds h, so t - h stays clear of the hold before time 0.
        for (double t : {0.01, 0.1, 0.2, 0.5}) {
            const double h = 1e-6;
            const double numeric = (s.value(t + h, 2, -1, 4) - s.value(t - h, 2, -1, 4)) / (2 * h);
            EXPECT_NEAR(s.velocity(t, 2, -1, 4), numeric, 1e-3);
        }
    }
}

TEST(EaseInOut, IsSymmetricAndFlatAtTheEnds) {
    struct Case {
        double x, y;
    };
    // Inputs outside 0 to 1 are clamped: -1 gives 0 and 2 gives 1.
    const Case cases[] = {{0, 0}, {1, 1}, {0.5, 0.5}, {-1, 0}, {2, 1}};
    for (const Case& c : cases) EXPECT_NEAR(easeInOut(c.x), c.y, 1e-6) << c.x;
    for (double x = 0.05; x < 0.5; x += 0.05) EXPECT_NEAR(easeInOut(x) + easeInOut(1 - x), 1.0, 1e-6);
    EXPECT_LT(easeInOut(0.1), 0.1); // slow start
    EXPECT_GT(easeInOut(0.9), 0.9); // slow end
}
