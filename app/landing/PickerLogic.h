// PickerLogic: the landing screen's decisions, as pure functions of the app state's values.
//
// Which contexts the card grid shows and in which order, which context answered fastest
// and which card wears the LEGENDARY stamp, which playbook tip and which quip are up, how
// the screen's two running counters advance, and when each card's entrance starts. No
// widget, no clock, no settings: the view reads AppState and its stored counter and asks.
//
//   auto shown = PickerLogic::filteredContexts(state.availableContexts(), search, state.pinned());
//   auto best = PickerLogic::fastest(state.onlineLatencies());
#pragma once

#include "kube/auth/Kubeconfig.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tolvik {

// One context that answered its ping: its name and latency in whole milliseconds.
using OnlineLatency = std::pair<QString, std::int64_t>;

// One tip of the playbook card: English title and text (translation keys) and a symbol.
struct PlaybookTip {
    const char* title;
    const char* text;
    const char* symbol;
};

class PickerLogic {
public:
    PickerLogic() = delete; // static functions only

    // The contexts whose lower-cased name, or else lower-cased server text, contains the
    // lower-cased filter (not trimmed; every context when it is empty), in kubeconfig
    // order, then stably sorted pinned-first (exact, case-sensitive names).
    [[nodiscard]] static std::vector<ResolvedContext> filteredContexts(const std::vector<ResolvedContext>& contexts,
                                                                       const QString& search,
                                                                       const QSet<QString>& pinned);

    // The first entry strictly faster than every earlier one: ties go to the earlier
    // context. Nothing when no context is online.
    [[nodiscard]] static std::optional<OnlineLatency> fastest(const std::vector<OnlineLatency>& online);
    // The name of the card that wears the stamp: the fastest, but only when at least two
    // contexts are online.
    [[nodiscard]] static std::optional<QString> legendaryName(const std::vector<OnlineLatency>& online);

    // The ten tips, in their order.
    [[nodiscard]] static const std::array<PlaybookTip, 10>& playbookTips();
    // The tip shown for a counter value: its non-negative remainder modulo 10.
    [[nodiscard]] static int tipIndex(int playIndex);
    // The quip index of onboardingQuips() for a number of high fives: modulo 8, non-negative.
    [[nodiscard]] static int quipIndex(int boops);
    // The counter after one more step. At the largest int it continues from the smallest
    // non-negative value with the same remainder modulo `period` as one step further would
    // have, so the tip (or quip) sequence goes on unbroken and nothing overflows.
    [[nodiscard]] static int advance(int counter, int period);

    // Seconds before the card at `offset` (0-based display position) starts to enter:
    // 0.12 + 0.03 × min(offset, 12).
    [[nodiscard]] static double cascadeDelay(std::size_t offset);
};

} // namespace tolvik
