/*
 * Solves the spring equation in closed form, as a displacement from the target; Spring adds the
 * target back and samples the same solution to find when the motion ends. SpringMotion holds the
 * start of one run: retarget() reads where the current run is, begins a new one there and fixes
 * its duration, after which the value is exactly the target. The reduce-motion flag is one atomic
 * for the whole process, and SpringMotion does not read it: the caller passes the choice as
 * `fade`.
 */
#include "ui-kit/Motion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace tolvik {

namespace {

struct Coefficients {
    double omega0;
    double zeta;
};

Coefficients coefficients(const Spring& s) {
    // The angular frequency is 2π / response, so a response of 0.4 s gives about 15.7 rad/s. The
    // floors keep the division finite and the damping above zero.
    return {2.0 * std::numbers::pi / std::max(s.response, 1e-6), std::max(s.dampingFraction, 1e-6)};
}

// Displacement d(t) from the target and its derivative, for d(0) = d0, d'(0) = v0.
void displacement(const Spring& s, double t, double d0, double v0, double& d, double& dv) {
    const auto [w0, z] = coefficients(s);
    if (z < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - z * z);
        const double a = d0;
        // Chosen so that the derivative at t = 0, -z * w0 * a + b * wd, equals v0.
        const double b = (v0 + z * w0 * d0) / wd;
        const double e = std::exp(-z * w0 * t);
        const double c = std::cos(wd * t), sn = std::sin(wd * t);
        d = e * (a * c + b * sn);
        dv = e * ((-z * w0) * (a * c + b * sn) + (-a * wd * sn + b * wd * c));
    } else if (z == 1.0) {
        const double a = d0;
        const double b = v0 + w0 * d0;
        const double e = std::exp(-w0 * t);
        d = e * (a + b * t);
        dv = e * (b - w0 * (a + b * t));
    } else {
        const double r = w0 * std::sqrt(z * z - 1.0);
        const double r1 = -z * w0 + r, r2 = -z * w0 - r;
        // Solves c1 + c2 = d0 and c1 * r1 + c2 * r2 = v0; r1 and r2 differ because z > 1 here.
        const double c2 = (v0 - r1 * d0) / (r2 - r1);
        const double c1 = d0 - c2;
        d = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        dv = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
}

} // namespace

double Spring::value(double t, double from, double to, double v0) const {
    if (t <= 0) return from;
    double d = 0, dv = 0;
    displacement(*this, t, from - to, v0, d, dv);
    return to + d;
}

double Spring::velocity(double t, double from, double to, double v0) const {
    if (t <= 0) return v0;
    double d = 0, dv = 0;
    displacement(*this, t, from - to, v0, d, dv);
    return dv;
}

double Spring::settlingDuration(double from, double to, double v0) const {
    const double distance = std::abs(from - to);
    // Multiplying by response turns the velocity into a distance, so a motion that starts on its
    // target but with a push still gets a tolerance above zero.
    const double scale = std::max(distance, std::abs(v0) * response);
    if (scale == 0) return 0;
    const double tolerance = scale * 1e-3;
    // Walk forward in small steps until the motion stays inside the tolerance for a
    // whole response period.
    const double step = response / 60.0;
    double inside = 0;
    for (double t = step; t < 30.0 * response + 10.0; t += step) {
        double d = 0, dv = 0;
        displacement(*this, t, from - to, v0, d, dv);
        // Position alone is not enough: an underdamped spring crosses its target at speed and
        // leaves it again.
        if (std::abs(d) <= tolerance && std::abs(dv) * response <= tolerance) {
            inside += step;
            // Gives the time at which this quiet stretch began, not the time at which it was
            // confirmed.
            if (inside >= response) return t - inside + step;
        } else {
            inside = 0;
        }
    }
    return 30.0 * response + 10.0;
}

namespace Animation::pandel {
const Spring& standard() {
    static const Spring s{0.4, 0.78, 0};
    return s;
}
const Spring& bouncy() {
    static const Spring s{0.55, 0.7, 0};
    return s;
}
const Spring& snappy() {
    static const Spring s{0.25, 0.85, 0};
    return s;
}
} // namespace Animation::pandel

double easeInOut(double progress) {
    const double x = std::clamp(progress, 0.0, 1.0);
    // Solve the Bézier's x(u) = x by Newton steps, then give y(u).
    constexpr double x1 = 0.42, x2 = 0.58, y1 = 0.0, y2 = 1.0;
    auto bez = [](double u, double p1, double p2) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    auto dbez = [](double u, double p1, double p2) {
        const double v = 1 - u;
        return 3 * v * v * p1 + 6 * v * u * (p2 - p1) + 3 * u * u * (1 - p2);
    };
    // The curve stays close to the diagonal, so x itself is a good first guess. For 0.5 the guess
    // is already exact and the result is 0.5.
    double u = x;
    for (int i = 0; i < 8; ++i) {
        const double dx = bez(u, x1, x2) - x;
        const double slope = dbez(u, x1, x2);
        if (std::abs(dx) < 1e-9 || slope == 0) break;
        u = std::clamp(u - dx / slope, 0.0, 1.0);
    }
    return bez(u, y1, y2);
}

void SpringMotion::retarget(double to, double now, bool fade) {
    // Position and velocity must both be read before any member changes, since they are computed
    // from the run being replaced. A fade reports no velocity, so a spring that interrupts one
    // starts from rest.
    const double from = value(now);
    m_v0 = fade ? 0.0 : velocity(now);
    m_from = from;
    m_to = to;
    m_start = now;
    m_fade = fade;
    m_moving = true;
    m_duration = fade ? m_fadeSeconds : m_spring.settlingDuration(m_from, m_to, m_v0);
}

double SpringMotion::value(double now) const {
    if (!m_moving) return m_to;
    const double t = now - m_start;
    if (t >= m_duration) return m_to;
    if (m_fade) return m_from + (m_to - m_from) * easeInOut(std::max(t, 0.0) / m_fadeSeconds);
    return m_spring.value(t, m_from, m_to, m_v0);
}

double SpringMotion::velocity(double now) const {
    if (!m_moving || m_fade) return 0;
    const double t = now - m_start;
    if (t >= m_duration) return 0;
    return m_spring.velocity(t, m_from, m_to, m_v0);
}

bool SpringMotion::isSettled(double now) const {
    return !m_moving || now - m_start >= m_duration;
}

namespace {
std::atomic<bool>& reduceMotionFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}
} // namespace

bool ReduceMotion::enabled() { return reduceMotionFlag().load(std::memory_order_relaxed); }

void ReduceMotion::setEnabled(bool on) {
    // exchange() returns the previous value, so of several callers setting the same new value only
    // one emits.
    if (reduceMotionFlag().exchange(on, std::memory_order_relaxed) != on) emit notifier().changed(on);
}

ReduceMotion& ReduceMotion::notifier() {
    static ReduceMotion* const object = new ReduceMotion; // never deleted: outlives every view
    return *object;
}

} // namespace tolvik
