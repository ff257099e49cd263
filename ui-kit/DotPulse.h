// DotPulse: how the status dots' pulse is painted, for StatusDot and for the rows that
// draw their dots with StatusDot::paint().
//
// Every frame of a pulse costs a paint and a flush of the window for as long as a dot is
// shown, so a pulsing view looks at the clock on each of its ticks (15 a second) and is
// painted again only once the halo's opacity has crossed a step of `frameStep`: a frame
// on every tick where the pulse is steepest, none for a while at its turns, about nine a
// second over a period, each change too small to show as a jump. Views ticked together
// decide alike, so their frames share one pass. With reduce motion on, no dot pulses: the
// halo holds the middle of its pulse. A pulsing view follows that setting as it changes
// (ReduceMotion::changed): it stops or starts its ticks and draws its dots once again.
//
//   m_sub = new TickerSubscription(this, StatusDot::frameInterval,
//                                  [this, frames = DotPulse::Frames()](double t) mutable {
//                                      if (frames.due(t)) m_underlay->updateOver(rect());
//                                  });
#pragma once

namespace tolvik::DotPulse {

// The halo's opacity between two frames, at most (0.3 between its lowest and highest).
inline constexpr double frameStep = 0.02;
// The halo's opacity held with reduce motion on: the middle of the pulse.
inline constexpr double stillHaloOpacity = 0.35;

// The step the pulse stands at, at time `t` (0 at the lowest halo, 15 at the highest).
[[nodiscard]] int step(double t);
// The halo's opacity to paint at `t`: StatusDot::haloOpacity(t), or stillHaloOpacity
// with reduce motion on.
[[nodiscard]] double shownHaloOpacity(double t);

// One view's frames: whether the pulse has moved a step since the view's last tick.
class Frames {
public:
    [[nodiscard]] bool due(double t);

private:
    int m_step = -1; // none yet: the first tick paints
};

} // namespace tolvik::DotPulse
