// ManualKitClock: a KitClock whose time moves only when the test says so.
//
// Installed as the process-wide clock for the life of the fixture (KitClockFixture), so
// toasts, springs, cascades and the Ticker run on it: advance() moves time forward and
// fires every timer that falls due, in deadline order, repeating ones once per period.
// No real timer runs.
//
//   ManualKitClock& clock = installManualKitClock();
//   centre.success("Saved");
//   clock.advance(2200ms);                 // the toast is gone
#pragma once

#include "ui-kit/KitClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

namespace tolvik::test {

class ManualKitClock final : public KitClock {
public:
    explicit ManualKitClock(double referenceSeconds = 800'000'000.0) : m_now(referenceSeconds) {}

    [[nodiscard]] double referenceSeconds() const override { return m_now; }
    [[nodiscard]] std::unique_ptr<KitTimer> singleShot(std::chrono::milliseconds delay,
                                                       std::function<void()> fn) override;
    [[nodiscard]] std::unique_ptr<KitTimer> repeating(std::chrono::milliseconds interval,
                                                      std::function<void()> fn) override;

    // Moves time forward, firing due timers in order (time stands at each deadline while
    // its timer runs).
    void advance(std::chrono::milliseconds by);
    void setReferenceSeconds(double t) { m_now = t; }
    [[nodiscard]] std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Timer {
        double due;
        double interval; // 0: single shot
        std::function<void()> fn;
    };
    class Handle;
    double m_now;
    int m_nextId = 0;
    std::map<int, Timer> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~ManualKitClock() override { *m_alive = false; }
};

// Installs a fresh manual clock for one test and puts the real one back after it.
class KitClockFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ManualKitClock& clock() { return *m_clock; }

private:
    std::shared_ptr<ManualKitClock> m_clock;
};

} // namespace tolvik::test
