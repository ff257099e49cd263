// MetricsService: the resource metrics API (metrics.k8s.io/v1beta1) of the local API server.
//
// Running pods and Ready nodes have usage: deterministic per container (from its name and
// requests), drifting a little over time, unless a test fixes it. Values are written as the
// metrics server writes them (CPU in nanocores "12345678n", memory in "Ki").
//
//   metrics.setContainerUsage("default", "web-1", "app", "120m", "100Mi");
//   std::string list = metrics.podMetricsList("default", labelSelector);   // JSON text
#pragma once

#include "sim/Json.h"
#include "sim/Store.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::sim {

class ResourceRegistry;
class LabelSelector;

class MetricsService {
public:
    MetricsService(ResourceRegistry& registry, Store& store);

    // The lists as JSON text, ready to send.
    [[nodiscard]] std::string podMetricsList(const std::string& ns, const LabelSelector& labels) const;
    [[nodiscard]] std::string nodeMetricsList(const LabelSelector& labels) const;
    // One item as JSON text; none when the pod or node has no metrics (missing, not running).
    [[nodiscard]] std::optional<std::string> podMetrics(const std::string& ns, const std::string& name) const;
    [[nodiscard]] std::optional<std::string> nodeMetrics(const std::string& name) const;

    // Fixed usage for a container or node, as quantity texts ("250m", "64Mi").
    void setContainerUsage(const std::string& ns, const std::string& pod, const std::string& container,
                           const std::string& cpu, const std::string& memory);
    void setNodeUsage(const std::string& node, const std::string& cpu, const std::string& memory);

private:
    // Appends an item's members (without its braces) and says true, or appends nothing
    // and says false when it has no metrics. `now` stamps it.
    bool appendPodItem(std::string& out, const ObjectPtr& pod, const std::string& now) const;
    bool appendNodeItem(std::string& out, const ObjectPtr& node, const std::string& now) const;
    using AppendItem = bool (MetricsService::*)(std::string&, const ObjectPtr&, const std::string&) const;
    // A list of `kind` with the items `appendItem` writes for those `labels` match.
    [[nodiscard]] std::string listText(std::string_view kind, const std::vector<ObjectPtr>& objects,
                                       const LabelSelector& labels, AppendItem appendItem) const;

    ResourceRegistry& m_registry;
    Store& m_store;
    std::map<std::string, std::pair<std::string, std::string>> m_fixed;  // key -> (cpu, memory)
};

} // namespace tolvik::sim
