// AboutActions: the About card's two requests, which the window answers: replay the tour
// (called after the card has closed itself) and show the running version's release notes
// once the card has closed. The root view fills them; the card only calls them.
//
//   AboutActions actions{[] { replayTour(); }, [] { showReleaseNotes(); }};
#pragma once

#include <functional>

namespace tolvik {

struct AboutActions {
    std::function<void()> onReplayOnboarding;
    std::function<void()> onShowWhatsNew;
};

} // namespace tolvik
