/*
 * Evaluates a spring from the time elapsed rather than adding up steps: animateTo() stores the
 * start value, target, velocity and start time, and each tick has step() compute the value from
 * them. A run that settles or is skipped ends in setValue(), which also turns the ticks off.
 */
#include "ui-kit/SpringAnimator.h"

#include "ui-kit/KitClock.h"
#include "ui-kit/Ticker.h"

#include <QWidget>

namespace tolvik {

SpringAnimator::SpringAnimator(QWidget* widget, double initial, std::function<void()> changed)
    : QObject(widget), m_widget(widget), m_changed(std::move(changed)), m_value(initial), m_to(initial) {
    m_sub = new TickerSubscription(widget, 0.0, [this](double now) { step(now); });
    m_sub->setEnabled(false);
}

void SpringAnimator::animateTo(double to, const Spring& spring, double delaySeconds, bool honourReduceMotion) {
    const double now = KitClock::current().referenceSeconds();
    double velocity = 0;
    // Read before step(), which may end the run; a spring still in its delay contributes no
    // velocity.
    if (m_running && now >= m_start) velocity = m_spring.velocity(now - m_start, m_from, m_to, m_v0);
    if (m_running && now > m_start) step(now); // bring m_value up to date
    if ((honourReduceMotion && ReduceMotion::enabled()) || !m_widget->isVisible()) {
        setValue(to);
        return;
    }
    if (!m_running && m_value == to) return;
    m_spring = spring;
    m_from = m_value;
    m_to = to;
    m_v0 = velocity;
    // May lie in the future: step() ignores ticks until then, which holds the old value during a
    // delay.
    m_start = now + delaySeconds;
    m_duration = spring.settlingDuration(m_from, m_to, m_v0);
    m_running = true;
    m_sub->setEnabled(true);
}

void SpringAnimator::setValue(double value) {
    m_running = false;
    m_sub->setEnabled(false);
    m_to = value;
    if (m_value == value) return;
    m_value = value;
    if (m_changed) m_changed();
}

void SpringAnimator::step(double now) {
    if (!m_running || now < m_start) return;
    const double t = now - m_start;
    if (t >= m_duration) {
        // Ends exactly on the target, whatever small remainder the spring has left.
        setValue(m_to);
        return;
    }
    m_value = m_spring.value(t, m_from, m_to, m_v0);
    if (m_changed) m_changed();
}

} // namespace tolvik
