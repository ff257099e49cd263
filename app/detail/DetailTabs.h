// DetailTabs: which tabs the detail pane offers for the kind shown in the object list, and
// which view fills each tab.
//
// Decisions read the list's kind (the session's selected reference), never the object's
// own "kind" member. Pure functions.
//
//   for (DetailTab tab : DetailTabs::available(session.selectedRef())) addChip(tab);
#pragma once

#include "kube/core/model/ResourceKind.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tolvik {

enum class DetailTab { overview, related, logs, exec, events };

// The view that fills a tab: the Overview content, or one of the hosted views.
enum class TabContent { overview, related, podLogs, workloadLogs, exec, events };

namespace DetailTabs {

// Overview always; Related for the linked kinds; Logs (and Exec for pods) for pods, workloads
// and Services; Events for every kind but events.
[[nodiscard]] std::vector<DetailTab> available(const ResourceRef& ref);
[[nodiscard]] bool offers(const ResourceRef& ref, DetailTab tab);

// "Overview", "Related", "Logs", "Exec", "Events": the raw value and the English key of the label.
[[nodiscard]] std::string_view rawValue(DetailTab tab);
// The symbol a tab's chip shows when there is no room for its label.
[[nodiscard]] std::string_view symbol(DetailTab tab);
// Exactly one of the five raw values (case-sensitive), else nothing.
[[nodiscard]] std::optional<DetailTab> fromRawValue(std::string_view text);

// What the selected tab shows for the kind: a tab the kind does not offer shows the
// Overview content (the tab itself stays selected).
[[nodiscard]] TabContent content(DetailTab tab, const ResourceRef& ref);

} // namespace DetailTabs

} // namespace tolvik
