// FrameCoalescer: runs an update at most once per frame, however often it is requested.
//
// The log views request a refresh on every received line; the refresh itself (handing the
// visible list to the log text view, updating counts) runs once, one frame after the
// first request, on the kit's clock (KitClock), so tests and benchmarks drive it by hand.
//
//   FrameCoalescer m_frame{[this] { m_text->setLines(m_buffer.visible(), m_following); }};
//   m_frame.request();    // many times per frame: one refresh
//   m_frame.flush();      // now, when the caller needs the view current (a state change)
#pragma once

#include "ui-kit/KitClock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tolvik {

class FrameCoalescer {
public:
    static constexpr std::chrono::milliseconds frame{16};

    explicit FrameCoalescer(std::function<void()> update) : m_update(std::move(update)) {}

    void request() {
        if (m_pending) return;
        m_pending = KitClock::current().singleShot(frame, [this] { flush(); });
    }
    // Runs the update now and drops the pending one.
    void flush() {
        m_pending.reset();
        m_update();
    }
    void cancel() { m_pending.reset(); }
    [[nodiscard]] bool isPending() const { return bool(m_pending); }

private:
    std::function<void()> m_update;
    std::unique_ptr<KitTimer> m_pending;
};

} // namespace tolvik
