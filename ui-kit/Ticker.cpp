#include "ui-kit/Ticker.h"

#include "ui-kit/KitClock.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace tolvik {

Ticker& Ticker::shared() {
    static Ticker t;
    return t;
}

void Ticker::add(TickerSubscription* s) {
    m_subs.push_back(s);
    refresh();
}

void Ticker::remove(TickerSubscription* s) {
    std::erase(m_subs, s);
    refresh();
}

void Ticker::refresh() {
    double fastest = 1e9;
    for (TickerSubscription* s : m_subs) {
        if (s->isActive()) fastest = std::min(fastest, s->minInterval());
    }
    if (fastest >= 1e9) {
        m_timer.reset();
        m_intervalMs = 0;
        return;
    }
    // The timer runs at the fastest asked-for rate, rounded to whole milliseconds upwards
    // so that a cap of 60 frames a second is never exceeded (17 ms: 58.8 frames).
    const int interval = std::max(17, int(std::ceil(fastest * 1000.0 - 1e-9)));
    if (m_timer && interval == m_intervalMs) return;
    m_intervalMs = interval;
    m_timer = KitClock::current().repeating(std::chrono::milliseconds(interval), [this] { tick(); });
}

void Ticker::tick() {
    const double now = KitClock::current().referenceSeconds();
    // A callback may create or delete subscriptions: walk a guarded copy.
    std::vector<QPointer<TickerSubscription>> subs(m_subs.begin(), m_subs.end());
    bool anyActive = false;
    for (const auto& s : subs) {
        if (!s || !s->isActive()) continue;
        anyActive = true;
        // A little slack for timer jitter, so a subscriber at the timer's own rate misses
        // no tick; a slower one is called on the first tick after its interval.
        if (now - s->m_last >= s->m_minInterval - 0.004) {
            s->m_last = now;
            s->m_onTick(now);
        }
    }
    if (!anyActive) refresh();
}

TickerSubscription::TickerSubscription(QWidget* widget, double minInterval, std::function<void(double)> onTick)
    : QObject(widget), m_widget(widget), m_minInterval(minInterval), m_onTick(std::move(onTick)) {
    widget->installEventFilter(this);
    watchWindow();
    Ticker::shared().add(this);
}

TickerSubscription::~TickerSubscription() { Ticker::shared().remove(this); }

void TickerSubscription::setMinInterval(double seconds) {
    if (seconds == m_minInterval) return;
    m_minInterval = seconds;
    Ticker::shared().refresh();
}

void TickerSubscription::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (on) m_last = -1e300;
    Ticker::shared().refresh();
}

bool TickerSubscription::isActive() const {
    if (!m_enabled || !m_widget->isVisible()) return false;
    const QWidget* w = m_widget->window();
    return w->isVisible() && !w->isMinimized();
}

void TickerSubscription::watchWindow() {
    QWidget* w = m_widget->window();
    if (w == m_window) return;
    if (m_window && m_window != m_widget) m_window->removeEventFilter(this);
    m_window = w;
    if (w != m_widget) w->installEventFilter(this);
}

bool TickerSubscription::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        if (watched == m_widget) watchWindow();
        Ticker::shared().refresh();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        Ticker::shared().refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolvik
