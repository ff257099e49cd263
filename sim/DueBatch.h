// DueBatch: actions that fall due at given times, run in batches. One timer waits for the
// earliest; when it fires, the actions whose time has come run in that one event, oldest
// first, for up to a time slice (the rest in the next pass of the event loop). Thousands of
// pods whose start or removal falls due together so cost a few events, and a few reconciles
// of their owner after them, not thousands of each.
//
//   DueBatch starts;                                   // owned by its user, on its thread
//   starts.add(std::chrono::milliseconds(1500), [this, key] { start(key); });
//
// Destroying the batch drops the actions not yet due.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace tolvik::sim {

class DueBatch {
public:
    DueBatch();
    ~DueBatch();
    DueBatch(const DueBatch&) = delete;
    DueBatch& operator=(const DueBatch&) = delete;

    // Runs `action` once `delay` has passed, with every other action due by then.
    void add(std::chrono::milliseconds delay, std::function<void()> action);

private:
    void runDue();
    void arm();

    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_actions;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace tolvik::sim
