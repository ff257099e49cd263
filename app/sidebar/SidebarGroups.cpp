#include "app/sidebar/SidebarGroups.h"

#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"

namespace tolvik {

const std::vector<SidebarGroup>& sidebarGroups() {
    using K = ResourceKind;
    static const std::vector<SidebarGroup> groups{
        {"Workloads",
         {K::pods, K::deployments, K::replicaSets, K::statefulSets, K::daemonSets, K::jobs, K::cronJobs,
          K::horizontalPodAutoscalers}},
        {"Network", {K::services, K::ingresses, K::networkPolicies}},
        {"Config", {K::configMaps, K::secrets}},
        {"Storage", {K::persistentVolumeClaims, K::persistentVolumes, K::storageClasses}},
        {"Cluster", {K::nodes, K::namespaces, K::events}},
    };
    return groups;
}

std::optional<int> sidebarRowCount(const ResourceRef& ref, int unhealthyPods, int notReadyNodes) {
    if (!ref.builtin) return std::nullopt;
    int count = 0;
    if (*ref.builtin == ResourceKind::pods) count = unhealthyPods;
    else if (*ref.builtin == ResourceKind::nodes) count = notReadyNodes;
    if (count < 1) return std::nullopt;
    return count;
}

QString sidebarCountHelp(ResourceKind kind, int count) {
    if (kind == ResourceKind::nodes) {
        return l10nCount(count, "%d NotReady node — click to view", "%d NotReady nodes — click to view");
    }
    return l10nCount(count, "%d unhealthy pod — click to view", "%d unhealthy pods — click to view");
}

IssuesRowLook issuesRowLook(int issueCount, bool showingIssues) {
    IssuesRowLook look;
    look.symbol = issueCount > 0 ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle");
    look.tint = showingIssues      ? IssuesRowLook::Tint::accent
                : issueCount > 0 ? IssuesRowLook::Tint::orange
                                 : IssuesRowLook::Tint::dim;
    if (issueCount > 0) look.count = issueCount;
    return look;
}

} // namespace tolvik
