// FrameCoalescer: runs an update at most once per frame, however often it is requested.
//
// The log views request a refresh on every received line; the refresh itself (handing the
// visible list to the log text view, updating counts) runs once for all the requests made
// meanwhile, on the kit's clock (KitClock), so tests and benchmarks drive it by hand. A
// request a frame or more after the last refresh runs it as soon as the work at hand is
// done (a timer of no delay: lines read in one go share it, and a line that comes alone
// costs no wake of its own); a request within a frame of the last refresh waits for the
// rest of that frame.
// Given the widget that shows the update, requests made while that widget is hidden (its
// tab in the background) only note that an update is due; the widget's showEvent calls
// catchUp(), which runs it then.
//
//   FrameCoalescer m_frame{[this] { m_text->setLines(m_buffer.visible(), m_following); }, this};
//   m_frame.request();    // many times per frame: one refresh
//   m_frame.flush();      // now, when the caller needs the view current (a state change)
//   m_frame.catchUp();    // from showEvent: the refresh that waited while hidden
#pragma once

#include "ui-kit/KitClock.h"

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace tolvik {

class FrameCoalescer {
public:
    static constexpr std::chrono::milliseconds frame{16};

    // `shownBy` null: every request runs within a frame, shown or not.
    explicit FrameCoalescer(std::function<void()> update, const QWidget* shownBy = nullptr)
        : m_update(std::move(update)), m_shownBy(shownBy) {}

    void request() {
        if (m_shownBy && !m_shownBy->isVisible()) {
            m_due = true;
            return;
        }
        if (m_pending) return;
        KitClock& clock = KitClock::current();
        const auto since = std::chrono::round<std::chrono::milliseconds>(
            std::chrono::duration<double>(clock.referenceSeconds() - m_lastRun));
        const auto wait = std::clamp(frame - since, std::chrono::milliseconds(0), frame);
        m_pending = clock.singleShot(wait, [this] { flush(); });
    }
    // Runs the update now and drops the pending one.
    void flush() {
        m_pending.reset();
        m_due = false;
        m_lastRun = KitClock::current().referenceSeconds();
        m_update();
    }
    // Runs the update that requests made while hidden left due.
    void catchUp() {
        if (m_due) flush();
    }
    void cancel() {
        m_pending.reset();
        m_due = false;
    }
    [[nodiscard]] bool isPending() const { return bool(m_pending); }
    // Requested while hidden, not run yet.
    [[nodiscard]] bool isDue() const { return m_due; }

private:
    std::function<void()> m_update;
    const QWidget* m_shownBy;  // not owned: the owner of the coalescer
    std::unique_ptr<KitTimer> m_pending;
    bool m_due = false;
    double m_lastRun = -1e9;  // the kit clock's seconds at the last run
};

} // namespace tolvik
