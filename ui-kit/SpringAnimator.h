// SpringAnimator: one animated number of a widget, moved by a Spring over the Ticker.
//
// Retargeting in flight starts a new spring from the current position and velocity, so
// presses and hovers blend smoothly. A delay holds the start value that long first. With
// reduce motion on, or while the widget is not showing, the value jumps to its target.
// The animator is a child of its widget and stops with it; `changed` is called on every
// new value, typically to repaint.
//
//   m_scale = new SpringAnimator(this, 1.0, [this] { update(); });
//   m_scale->animateTo(0.96, Animation::pandel::snappy());
#pragma once

#include "ui-kit/Motion.h"

#include <QObject>

#include <functional>

class QWidget;

namespace tolvik {

class TickerSubscription;

class SpringAnimator final : public QObject {
    Q_OBJECT
public:
    SpringAnimator(QWidget* widget, double initial, std::function<void()> changed);

    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] double target() const { return m_to; }
    [[nodiscard]] bool isAnimating() const { return m_running; }

    // Springs to `to`, starting `delaySeconds` from now. `honourReduceMotion` false is for
    // the few effects whose screens decide about reduce motion themselves.
    void animateTo(double to, const Spring& spring, double delaySeconds = 0, bool honourReduceMotion = true);
    // Jumps to `value` at once, ending any motion.
    void setValue(double value);

private:
    void step(double now);

    QWidget* m_widget; // not owned: the animator is its child
    std::function<void()> m_changed;
    TickerSubscription* m_sub; // child
    Spring m_spring{0.4, 0.78};
    double m_value;
    double m_from = 0, m_to = 0, m_v0 = 0;
    double m_start = 0, m_duration = 0;
    bool m_running = false;
};

} // namespace tolvik
