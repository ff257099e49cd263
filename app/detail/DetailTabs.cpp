/*
 * Decides which tabs a resource kind offers and which content a chosen tab shows, and maps tabs to
 * names and symbols. available() holds the rule for each kind; content() checks it through
 * offers(), so a tab the kind lacks leads to the Overview. No state is kept between calls.
 */
#include "app/detail/DetailTabs.h"

#include <algorithm>
#include <array>

namespace tolvik::DetailTabs {

namespace {

// A kind without a builtin value matches no list, so it gets only Overview and Events.
bool is(const ResourceRef& ref, std::initializer_list<ResourceKind> kinds) {
    return ref.builtin && std::find(kinds.begin(), kinds.end(), *ref.builtin) != kinds.end();
}

// Indexed by the DetailTab value in both directions, so the order must stay that of the enum.
constexpr std::array<std::string_view, 5> kRawValues = {"Overview", "Related", "Logs", "Exec", "Events"};

} // namespace

// The order here is the order on screen. Overview always comes first, so the result is never
// empty. A service, for example, gets Overview, Related, Logs and Events.
std::vector<DetailTab> available(const ResourceRef& ref) {
    using K = ResourceKind;
    std::vector<DetailTab> tabs{DetailTab::overview};
    if (is(ref, {K::pods, K::deployments, K::replicaSets, K::statefulSets, K::daemonSets, K::jobs, K::services,
                 K::ingresses, K::nodes})) {
        tabs.push_back(DetailTab::related);
    }
    if (is(ref, {K::pods})) {
        tabs.push_back(DetailTab::logs);
        tabs.push_back(DetailTab::exec);
    } else if (is(ref, {K::deployments, K::replicaSets, K::statefulSets, K::daemonSets, K::jobs, K::services})) {
        tabs.push_back(DetailTab::logs);
    }
    if (!is(ref, {K::events})) tabs.push_back(DetailTab::events);
    return tabs;
}

bool offers(const ResourceRef& ref, DetailTab tab) {
    const std::vector<DetailTab> tabs = available(ref);
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

std::string_view rawValue(DetailTab tab) { return kRawValues[static_cast<std::size_t>(tab)]; }

std::string_view symbol(DetailTab tab) {
    switch (tab) {
    case DetailTab::overview: return "doc.text";
    case DetailTab::related: return "point.3.connected.trianglepath.dotted";
    case DetailTab::logs: return "text.alignleft";
    case DetailTab::exec: return "terminal";
    case DetailTab::events: return "bell";
    }
    return "doc.text";
}

// The match is exact, case included: "Logs" gives the tab with value 2, "logs" gives none.
std::optional<DetailTab> fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == text) return static_cast<DetailTab>(i);
    }
    return std::nullopt;
}

TabContent content(DetailTab tab, const ResourceRef& ref) {
    if (!offers(ref, tab)) return TabContent::overview;
    switch (tab) {
    case DetailTab::overview: return TabContent::overview;
    case DetailTab::related: return TabContent::related;
    case DetailTab::logs: return ref.builtin == ResourceKind::pods ? TabContent::podLogs : TabContent::workloadLogs;
    case DetailTab::exec: return TabContent::exec;
    case DetailTab::events: return TabContent::events;
    }
    return TabContent::overview;
}

} // namespace tolvik::DetailTabs
