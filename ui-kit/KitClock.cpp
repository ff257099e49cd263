/*
 * Hands out the kit's time and timers through one process-wide clock kept in a locked slot.
 * Callers get the clock from current(), then ask it for the time or for a timer handle. Both kinds
 * of handle wrap a QTimer, so callbacks run from the event loop of the thread that made them. The
 * date follows wall time, while single shots measure their delay on the boot-time clock, so
 * setting the system date does not move a pending deadline.
 */
#include "ui-kit/KitClock.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <mutex>

namespace tolvik {

namespace {

// Seconds from the Unix epoch to 1 January 2001, 00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

std::chrono::milliseconds bootTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::milliseconds(std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000);
}

// A one-shot timer whose deadline is on the boot-time clock (which counts suspend). The
// QTimer counts on the monotonic clock, which stops while asleep, so it wakes at least
// once a second to compare against the deadline.
class BootTimeSingleShot final : public KitTimer {
public:
    BootTimeSingleShot(std::chrono::milliseconds delay, std::function<void()> fn)
        : m_deadline(bootTimeNow() + delay), m_fn(std::move(fn)) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // Destroying m_timer ends this connection, so the captured `this` is not used after the
        // handle is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        arm();
    }

private:
    void arm() {
        const auto remaining = m_deadline - bootTimeNow();
        // A deadline already passed clamps to 0 and fires on the next turn of the event loop. A
        // 2200 ms delay wakes at about 1000 and 2000 ms, then fires at 2200.
        m_timer.start(std::clamp<std::chrono::milliseconds>(remaining, std::chrono::milliseconds(0),
                                                            std::chrono::milliseconds(1000)));
    }
    void check() {
        if (bootTimeNow() >= m_deadline) {
            auto fn = std::move(m_fn); // the callback may destroy this handle
            if (fn) fn();
        } else {
            arm();
        }
    }

    QTimer m_timer;
    std::chrono::milliseconds m_deadline;
    std::function<void()> m_fn;
};

class RepeatingTimer final : public KitTimer {
public:
    RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> fn) : m_fn(std::move(fn)) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_fn(); });
        m_timer.start(interval);
    }

private:
    QTimer m_timer;
    std::function<void()> m_fn;
};

struct ClockSlot {
    std::mutex lock;
    std::shared_ptr<KitClock> clock;
};

ClockSlot& slot() {
    static ClockSlot s;
    return s;
}

} // namespace

QDateTime KitClock::now() const {
    // Rounded, not truncated, since a sum a hair below a whole millisecond would otherwise lose
    // one.
    return QDateTime::fromMSecsSinceEpoch(std::llround((referenceSeconds() + kReferenceDateOffset) * 1000.0), Qt::UTC);
}

double SystemKitClock::referenceSeconds() const {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

std::unique_ptr<KitTimer> SystemKitClock::singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
    return std::make_unique<BootTimeSingleShot>(delay, std::move(fn));
}

std::unique_ptr<KitTimer> SystemKitClock::repeating(std::chrono::milliseconds interval, std::function<void()> fn) {
    return std::make_unique<RepeatingTimer>(interval, std::move(fn));
}

KitClock& KitClock::current() {
    ClockSlot& s = slot();
    std::lock_guard guard(s.lock);
    // Also runs after install(nullptr), which only empties the slot. The lock covers the pointer,
    // not the use of the returned clock.
    if (!s.clock) s.clock = std::make_shared<SystemKitClock>();
    return *s.clock;
}

void KitClock::install(std::shared_ptr<KitClock> clock) {
    ClockSlot& s = slot();
    std::lock_guard guard(s.lock);
    s.clock = std::move(clock);
}

} // namespace tolvik
