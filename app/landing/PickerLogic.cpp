/*
 * Filters and orders the contexts for the card grid, picks the fastest one, and turns running
 * counters and card positions into indexes and delays. Results depend on the arguments and a
 * constant tip table, so calls need no order. The counters grow through advance() and are reduced
 * to an index only on reading, by tipIndex() or quipIndex().
 */
#include "app/landing/PickerLogic.h"

#include <algorithm>
#include <limits>

namespace tolvik {

std::vector<ResolvedContext> PickerLogic::filteredContexts(const std::vector<ResolvedContext>& contexts,
                                                           const QString& search, const QSet<QString>& pinned) {
    std::vector<ResolvedContext> kept;
    kept.reserve(contexts.size());
    if (search.isEmpty()) {
        kept = contexts;
    } else {
        const QString needle = search.toLower();
        for (const ResolvedContext& c : contexts) {
            if (c.name.toLower().contains(needle) || c.cluster.server.toLower().contains(needle)) kept.push_back(c);
        }
    }
    // Two pinned or two unpinned contexts compare as equal, so stability keeps their order: a, b,
    // c, d with c pinned becomes c, a, b, d. A plain sort could shuffle them.
    std::stable_sort(kept.begin(), kept.end(), [&](const ResolvedContext& a, const ResolvedContext& b) {
        return pinned.contains(a.name) && !pinned.contains(b.name);
    });
    return kept;
}

std::optional<OnlineLatency> PickerLogic::fastest(const std::vector<OnlineLatency>& online) {
    std::optional<OnlineLatency> best;
    for (const OnlineLatency& entry : online) {
        if (!best || entry.second < best->second) best = entry;
    }
    return best;
}

std::optional<QString> PickerLogic::legendaryName(const std::vector<OnlineLatency>& online) {
    if (online.size() < 2) return std::nullopt;
    // With two or more entries fastest() has a value, so the dereference relies on the size check
    // above.
    return fastest(online)->first;
}

const std::array<PlaybookTip, 10>& PickerLogic::playbookTips() {
    static const std::array<PlaybookTip, 10> tips = {{
        {"The Ctrl+K", "Ctrl+K searches every kind in every namespace of the open cluster. One shortcut, zero guessing.",
         "magnifyingglass"}, // the shortcut is Ctrl+K here: no Command-key glyph
        {"The Graph Walk",
         "Every object has a Related tab: a Deployment's real pods, the node they run on, the Services in front. Every row is clickable.",
         "point.3.connected.trianglepath.dotted"},
        {"The Triage", "The Issues view lists every unhealthy pod and NotReady node across all namespaces — live.",
         "cross.case.fill"},
        {"The Flashback", "A container restarted? Its previous log is one click away, exit code included.",
         "clock.arrow.circlepath"},
        {"The Dress Rehearsal", "Edit the YAML, review the diff against the original, then apply. No surprises.",
         "theatermasks.fill"},
        {"The Poker Face", "Secrets stay masked everywhere until you reveal them, one object at a time.", "eye.slash.fill"},
        {"The Secret Tunnel", "Port-forward any pod or service to localhost, right from its detail pane.",
         "arrow.left.arrow.right.circle.fill"},
        {"The Wingman", "Star a cluster to pin it. Your favorites always show up first.", "star.fill"},
        {"The Full Ensemble", "Stream a whole workload's logs at once — every pod merged, a color and a name each.",
         "text.line.first.and.arrowtriangle.forward"},
        {"The Clean Exit", "Cordon and drain a node with a live progress sheet, PodDisruptionBudgets respected.",
         "door.left.hand.open"},
    }};
    return tips;
}

namespace {
// In C++ the remainder takes the dividend's sign: -3 % 10 is -3, which becomes 7. The period must
// be positive.
int nonNegativeRemainder(int value, int period) {
    const int r = value % period;
    return r < 0 ? r + period : r;
}
} // namespace

int PickerLogic::tipIndex(int playIndex) { return nonNegativeRemainder(playIndex, int(playbookTips().size())); }

int PickerLogic::quipIndex(int boops) { return nonNegativeRemainder(boops, 8); }

int PickerLogic::advance(int counter, int period) {
    // With a period of 10, 2147483647 has remainder 7, so the counter restarts at 8; with a period
    // of 8 it restarts at 0.
    if (counter == std::numeric_limits<int>::max()) return (nonNegativeRemainder(counter, period) + 1) % period;
    return counter + 1;
}

// The sixth card, offset 5, waits 0.27 s; from offset 12 on the delay stays at 0.48 s, so long
// lists don't enter ever later.
double PickerLogic::cascadeDelay(std::size_t offset) { return 0.12 + 0.03 * double(std::min<std::size_t>(offset, 12)); }

} // namespace tolvik
