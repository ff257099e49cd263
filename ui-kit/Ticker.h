// Ticker: the one frame clock that drives everything of the kit that moves.
//
// Each moving view holds a TickerSubscription tied to itself: it is called at most once
// per `minInterval` seconds with the clock's reference time, and only while its widget is
// visible and its window is neither hidden nor minimised. The shared timer runs only while
// some subscription is active, at the fastest rate any of them asks for, and takes its
// timer from KitClock, so tests drive it by hand. A subscription is a child of its widget
// and ends with it.
//
//   auto* sub = new TickerSubscription(this, 1.0 / 30, [this](double) { update(dotRect()); });
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tolvik {

class KitTimer;
class TickerSubscription;

class Ticker {
public:
    static Ticker& shared();

    // Whether the shared timer is running, and at which interval (ms; 0 when stopped).
    [[nodiscard]] int intervalMs() const { return m_timer ? m_intervalMs : 0; }
    // Re-reads every subscription's state and starts, retimes or stops the timer.
    void refresh();

private:
    friend class TickerSubscription;
    Ticker() = default;
    void add(TickerSubscription* s);
    void remove(TickerSubscription* s);
    void tick();

    std::vector<TickerSubscription*> m_subs;
    std::unique_ptr<KitTimer> m_timer;
    int m_intervalMs = 0;
};

class TickerSubscription final : public QObject {
    Q_OBJECT
public:
    // Calls onTick(referenceSeconds) at most every `minInterval` seconds while `widget` is
    // showing. Starts enabled.
    TickerSubscription(QWidget* widget, double minInterval, std::function<void(double)> onTick);
    ~TickerSubscription() override;

    void setMinInterval(double seconds);
    [[nodiscard]] double minInterval() const { return m_minInterval; }
    // A disabled subscription is never called and keeps no timer running.
    void setEnabled(bool on);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    // Enabled, and its widget visible in a window that is shown and not minimised.
    [[nodiscard]] bool isActive() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Ticker;
    void watchWindow();

    QWidget* m_widget; // not owned: the subscription is its child
    QPointer<QWidget> m_window;
    double m_minInterval;
    std::function<void(double)> m_onTick;
    bool m_enabled = true;
    double m_last = -1e300;
};

} // namespace tolvik
