// advanceToNextPulseStep: moves a manual kit clock on to the status dots' next frame.
//
// The clock moves on by `by`, then tick by tick (67 ms, the dots' ticks) until the pulse
// stands at another step than where it started: the dots ticked meanwhile have asked for a
// frame, which the next pass of the event loop paints, all of it at once.
//
//   advanceToNextPulseStep(clock(), 200ms);
//   settle();                                // one pass
#pragma once

#include "tests/support/ManualKitClock.h"

#include <chrono>

namespace tolvik::test {

void advanceToNextPulseStep(ManualKitClock& clock, std::chrono::milliseconds by);

} // namespace tolvik::test
