// SidebarGroups: what the resource sidebar shows, as pure functions of the session's
// fields: the five fixed groups of built-in kinds, the red count capsules of the Pods and
// Nodes rows with their help texts, and the look of the Issues row.
//
//   for (const SidebarGroup& g : sidebarGroups()) header(l10n(g.title)), rows(g.kinds);
//   if (auto n = sidebarRowCount(ref, session.unhealthyPodCount(), session.notReadyNodeCount())) ...
#pragma once

#include "kube/core/model/ResourceKind.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace tolvik {

struct SidebarGroup {
    std::string_view title;            // English key of the header
    std::vector<ResourceKind> kinds;   // in the group's own order
};

// Workloads, Network, Config, Storage, Cluster.
[[nodiscard]] const std::vector<SidebarGroup>& sidebarGroups();

// The count capsule of a kind row: the unhealthy pod count on the built-in pods row, the
// NotReady node count on the built-in nodes row, when 1 or more; nothing on every other row.
[[nodiscard]] std::optional<int> sidebarRowCount(const ResourceRef& ref, int unhealthyPods, int notReadyNodes);

// The tooltip of that capsule ("%d unhealthy pod — click to view" and its plural; the
// same for NotReady nodes), in the language in effect.
[[nodiscard]] QString sidebarCountHelp(ResourceKind kind, int count);

// The Issues row for `issueCount` issues.
struct IssuesRowLook {
    enum class Tint { accent, orange, dim };
    QString symbol;            // "exclamationmark.triangle.fill" with issues, else "checkmark.circle"
    Tint tint;                 // accent while the Issues view is open, else orange with issues
    std::optional<int> count;  // the capsule, from 1 issue on
};
[[nodiscard]] IssuesRowLook issuesRowLook(int issueCount, bool showingIssues);

} // namespace tolvik
