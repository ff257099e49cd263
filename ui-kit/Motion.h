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

#include <QObject>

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

// A number moving to its target over time, computed from the time asked about: along a
// spring, or (for reduce motion) by a short ease-in-out fade. Retargeting in flight starts
// from where the motion is, with its velocity for a spring.
//
//   SpringMotion m(Animation::pandel::standard());
//   m.retarget(1.0, clock.referenceSeconds(), ReduceMotion::enabled());
//   double v = m.value(clock.referenceSeconds());
class SpringMotion {
public:
    static constexpr double defaultFadeSeconds = 0.2;

    explicit SpringMotion(const Spring& spring, double value = 0, double fadeSeconds = defaultFadeSeconds)
        : m_spring(spring), m_fadeSeconds(fadeSeconds), m_from(value), m_to(value) {}

    // Moves to `to` from `now`: by the fade when `fade`, else by the spring.
    void retarget(double to, double now, bool fade);
    [[nodiscard]] double value(double now) const;
    [[nodiscard]] double target() const { return m_to; }
    // Whether the motion has reached its target (for good) at `now`.
    [[nodiscard]] bool isSettled(double now) const;
    // Whether the motion in progress is the fade.
    [[nodiscard]] bool isFade() const { return m_fade; }

private:
    [[nodiscard]] double velocity(double now) const;

    Spring m_spring;
    double m_fadeSeconds;
    double m_from, m_to;
    double m_v0 = 0;
    double m_start = 0;
    double m_duration = 0;
    bool m_fade = false;
    bool m_moving = false;
};

// The reduce-motion setting (off by default): the app sets it from the desktop's own
// accessibility setting, whenever a read of that setting finishes. Every animation of the
// kit reads it when it starts; what moves for as long as it is shown (the backdrop, the
// status dots) follows it through `changed`, either way.
//
//   connect(&ReduceMotion::notifier(), &ReduceMotion::changed, this, [this](bool on) { holdStill(on); });
class ReduceMotion final : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static bool enabled();
    // Emits `changed` when the setting changes (not when it is set to what it already is).
    static void setEnabled(bool on);
    // The one object that tells of the changes; it lives as long as the process.
    [[nodiscard]] static ReduceMotion& notifier();

signals:
    void changed(bool on);

private:
    ReduceMotion() = default; // notifier() holds the only one
};

} // namespace tolvik
