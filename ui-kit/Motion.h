// Motion: the kit's spring curve, its three shared presets and the reduce-motion setting.
//
// A Spring is a damped harmonic oscillator given by its response (the period of the
// undamped oscillation, seconds) and damping fraction (1 = critically damped), the way
// the presets are specified. Its position is a pure function of elapsed time, so every
// animation that the screens call a spring is computed, not simulated, and tests check
// it by tables. With reduce motion on, every animation jumps to its end.
//
//   const Spring& s = Animation::pandel::snappy();
//   double x = s.value(0.1, /*from*/ 1.0, /*to*/ 0.96);
#pragma once

namespace tolvik {

struct Spring {
    double response;        // seconds
    double dampingFraction; // 0 < ζ; below 1 overshoots
    double blendDuration = 0;

    // Position `t` seconds after the start, moving from `from` to `to` with the initial
    // velocity `v0` (units per second). Exactly `from` at t <= 0.
    [[nodiscard]] double value(double t, double from, double to, double v0 = 0) const;
    // Velocity at `t` of the same motion.
    [[nodiscard]] double velocity(double t, double from, double to, double v0 = 0) const;
    // Seconds until the motion stays within 0.1 % of the distance (and of the initial
    // velocity) of its target: when an animator may stop and snap to the end.
    [[nodiscard]] double settlingDuration(double from, double to, double v0 = 0) const;
};

namespace Animation::pandel {
// The shared presets, each created once on first use.
const Spring& standard(); // response 0.4, damping 0.78
const Spring& bouncy();   // response 0.55, damping 0.7
const Spring& snappy();   // response 0.25, damping 0.85
} // namespace Animation::pandel

// An ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1) of progress 0..1.
[[nodiscard]] double easeInOut(double progress);

// The kit's own reduce-motion setting (off by default): the app sets it from its
// preferences; every animation of the kit reads it when it starts.
class ReduceMotion {
public:
    ReduceMotion() = delete;
    [[nodiscard]] static bool enabled();
    static void setEnabled(bool on);
};

} // namespace tolvik
