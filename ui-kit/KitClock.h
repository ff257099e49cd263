// KitClock: the one source of time and timers of the interface kit.
//
// Toasts, copy resets, debounces, cascades, springs and every pulsing view take their
// time from the process-wide clock, so tests install a hand-driven one
// (tests/support/ManualKitClock.h) and never wait real seconds or run a real ticker.
// A timer handle owns its timer: destroying it cancels it, so a timer stops with the
// object that holds it.
//
//   m_dismiss = KitClock::current().singleShot(2200ms, [this] { clear(); });
//   double t = KitClock::current().referenceSeconds();   // pulses computed from it
//   QDateTime now = KitClock::current().now();           // "3 min. ago" told from it
#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace tolvik {

// A pending timer; destroying the handle cancels it.
class KitTimer {
public:
    virtual ~KitTimer() = default;
};

class KitClock {
public:
    virtual ~KitClock() = default;

    // Seconds since 1 January 2001, 00:00 UTC: the time that pulses and sweeps are drawn
    // from, so every view computing from it moves in phase with the others.
    [[nodiscard]] virtual double referenceSeconds() const = 0;
    // The moment referenceSeconds() names, as a date in UTC (to the millisecond): what
    // "now" is for texts told relative to it.
    [[nodiscard]] QDateTime now() const;

    // Calls `fn` once, `delay` from now. The delay counts on a clock that keeps counting
    // while the computer sleeps.
    [[nodiscard]] virtual std::unique_ptr<KitTimer> singleShot(std::chrono::milliseconds delay,
                                                               std::function<void()> fn) = 0;

    // Calls `fn` every `interval` until the handle is destroyed.
    [[nodiscard]] virtual std::unique_ptr<KitTimer> repeating(std::chrono::milliseconds interval,
                                                              std::function<void()> fn) = 0;

    // The process-wide clock: the real one unless a test installed another.
    static KitClock& current();
    // Replaces the process-wide clock; nullptr restores the real one. Tests only; timers
    // made from the previous clock keep running on it.
    static void install(std::shared_ptr<KitClock> clock);
};

// The real clock: wall time for referenceSeconds(), QTimers for the timers.
class SystemKitClock final : public KitClock {
public:
    [[nodiscard]] double referenceSeconds() const override;
    [[nodiscard]] std::unique_ptr<KitTimer> singleShot(std::chrono::milliseconds delay,
                                                       std::function<void()> fn) override;
    [[nodiscard]] std::unique_ptr<KitTimer> repeating(std::chrono::milliseconds interval,
                                                      std::function<void()> fn) override;
};

} // namespace tolvik
