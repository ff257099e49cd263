/*
 * Runs kit timers on a time in seconds that is moved by hand, and installs that clock around a
 * test. Timers sit in a map by id; the handle a caller gets erases its entry when destroyed, which
 * cancels the timer.
 */
#include "tests/support/ManualKitClock.h"
#include "tests/support/PulseStep.h"

#include "ui-kit/DotPulse.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

namespace tolvik::test {

class ManualKitClock::Handle final : public KitTimer {
public:
    Handle(ManualKitClock* clock, int id) : m_clock(clock), m_id(id), m_alive(clock->m_alive) {}
    ~Handle() override {
        // The clock's destructor clears the shared flag, so a handle that outlives the clock
        // leaves the map alone.
        if (*m_alive) m_clock->m_timers.erase(m_id);
    }

private:
    ManualKitClock* m_clock;
    int m_id;
    std::shared_ptr<bool> m_alive;
};

std::unique_ptr<KitTimer> ManualKitClock::singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
    const int id = m_nextId++;
    m_timers[id] = Timer{m_now + double(delay.count()) / 1000.0, 0.0, std::move(fn)};
    return std::make_unique<Handle>(this, id);
}

std::unique_ptr<KitTimer> ManualKitClock::repeating(std::chrono::milliseconds interval, std::function<void()> fn) {
    const int id = m_nextId++;
    // An interval of 0 would mark a single shot, so it becomes 1ms.
    const double period = std::max(0.001, double(interval.count()) / 1000.0);
    m_timers[id] = Timer{m_now + period, period, std::move(fn)};
    return std::make_unique<Handle>(this, id);
}

void ManualKitClock::advance(std::chrono::milliseconds by) {
    const double end = m_now + double(by.count()) / 1000.0;
    while (true) {
        int next = -1;
        double due = 0;
        for (const auto& [id, t] : m_timers) {
            // With a strict <, the lower id fires first among equal deadlines.
            if (t.due <= end + 1e-9 && (next < 0 || t.due < due)) {
                next = id;
                due = t.due;
            }
        }
        if (next < 0) break;
        // A timer already overdue after setReferenceSeconds() must not turn time back.
        m_now = std::max(m_now, due);
        Timer& t = m_timers.at(next);
        std::function<void()> fn = t.fn; // the callback may cancel its own timer
        if (t.interval > 0) {
            // Counted from the deadline, not from the end: a 100ms timer in advance(250ms) fires
            // at 100 and 200 and is next due at 300.
            t.due += t.interval;
        } else {
            m_timers.erase(next);
        }
        fn();
    }
    m_now = end;
}

void advanceToNextPulseStep(ManualKitClock& clock, std::chrono::milliseconds by) {
    const int from = DotPulse::step(clock.referenceSeconds());
    clock.advance(by);
    while (DotPulse::step(clock.referenceSeconds()) == from) clock.advance(std::chrono::milliseconds(67));
    // The step may have changed after the last tick: one tick more sees it.
    clock.advance(std::chrono::milliseconds(67));
}

void KitClockFixture::SetUp() {
    m_clock = std::make_shared<ManualKitClock>();
    KitClock::install(m_clock);
    ReduceMotion::setEnabled(false);
}

void KitClockFixture::TearDown() {
    ReduceMotion::setEnabled(false);
    KitClock::install(nullptr);
    Ticker::shared().refresh(); // any ticker timer of the manual clock is dropped
    // Released last, so the clock still exists while the ticker drops its timer.
    m_clock.reset();
}

} // namespace tolvik::test
