// PingWait: whether every context of the app state has an answer to its ping, for tests that
// wait on the pings that reload() starts.
//
//   ASSERT_TRUE(test::waitUntil([&] { return test::everyContextPinged(state); }));
#pragma once

#include "app/state/AppState.h"

namespace tolvik::test {

inline bool everyContextPinged(const AppState& state) {
    for (const auto& c : state.availableContexts()) {
        if (state.statuses().value(c.name).state == ClusterStatus::State::checking) return false;
    }
    return true;
}

} // namespace tolvik::test
