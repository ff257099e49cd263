#include "sim/Metrics.h"

#include "sim/Resources.h"
#include "sim/Selectors.h"

#include <QDateTime>

#include <cmath>

namespace tolvik::sim {

namespace {

std::uint64_t hashOf(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// A slow wobble of +-15% so that repeated reads differ as on a live cluster.
double drift(std::uint64_t seed) {
    double t = static_cast<double>(QDateTime::currentSecsSinceEpoch() / 15);
    return 1.0 + 0.15 * std::sin(t * 0.7 + static_cast<double>(seed % 628) / 100.0);
}

std::string nanocores(double cores) {
    return std::to_string(static_cast<std::int64_t>(cores * 1e9)) + "n";
}

std::string kibibytes(double bytes) {
    return std::to_string(static_cast<std::int64_t>(bytes / 1024.0)) + "Ki";
}

std::string window() {
    return "30s";
}

} // namespace

MetricsService::MetricsService(ResourceRegistry& registry, Store& store) : m_registry(registry), m_store(store) {}

void MetricsService::setContainerUsage(const std::string& ns, const std::string& pod, const std::string& container,
                                       const std::string& cpu, const std::string& memory) {
    m_fixed[ns + "/" + pod + "/" + container] = {cpu, memory};
}

void MetricsService::setNodeUsage(const std::string& node, const std::string& cpu, const std::string& memory) {
    m_fixed["/" + node] = {cpu, memory};
}

Json MetricsService::podItem(const ObjectPtr& podObject) const {
    const Json& pod = podObject->json();
    if (str(pod, {"status", "phase"}) != "Running") return nullptr;
    Json containers = Json::array();
    if (const Json* cs = at(pod, {"spec", "containers"}); cs && cs->is_array()) {
        for (const auto& c : *cs) {
            std::string name = str(c, {"name"});
            auto fixed = m_fixed.find(podObject->namespaceName() + "/" + podObject->name() + "/" + name);
            Json usage;
            if (fixed != m_fixed.end()) {
                usage = {{"cpu", fixed->second.first}, {"memory", fixed->second.second}};
            } else {
                std::uint64_t seed = hashOf(podObject->namespaceName() + "/" + podObject->name() + "/" + name);
                double cores = (0.002 + static_cast<double>(seed % 180) / 1000.0) * drift(seed);
                double bytes = (16.0 + static_cast<double>((seed >> 8) % 240)) * 1024 * 1024 * drift(seed >> 3);
                usage = {{"cpu", nanocores(cores)}, {"memory", kibibytes(bytes)}};
            }
            containers.push_back({{"name", name}, {"usage", usage}});
        }
    }
    Json metadata = {{"name", podObject->name()},
                     {"namespace", podObject->namespaceName()},
                     {"creationTimestamp", nowRfc3339()}};
    if (const Json* labels = at(pod, {"metadata", "labels"})) metadata["labels"] = *labels;
    return {{"metadata", metadata}, {"timestamp", nowRfc3339()}, {"window", window()}, {"containers", containers}};
}

Json MetricsService::nodeItem(const ObjectPtr& nodeObject) const {
    const Json& node = nodeObject->json();
    bool ready = false;
    if (const Json* conds = at(node, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if (str(c, {"type"}) == "Ready" && str(c, {"status"}) == "True") ready = true;
    if (!ready) return nullptr;
    Json usage;
    auto fixed = m_fixed.find("/" + nodeObject->name());
    if (fixed != m_fixed.end()) {
        usage = {{"cpu", fixed->second.first}, {"memory", fixed->second.second}};
    } else {
        std::uint64_t seed = hashOf(nodeObject->name());
        double cores = (0.2 + static_cast<double>(seed % 900) / 1000.0) * drift(seed);
        double bytes = (1.0 + static_cast<double>((seed >> 8) % 30) / 10.0) * 1024 * 1024 * 1024 * drift(seed >> 5);
        usage = {{"cpu", nanocores(cores)}, {"memory", kibibytes(bytes)}};
    }
    Json metadata = {{"name", nodeObject->name()}, {"creationTimestamp", nowRfc3339()}};
    if (const Json* labels = at(node, {"metadata", "labels"})) metadata["labels"] = *labels;
    return {{"metadata", metadata}, {"timestamp", nowRfc3339()}, {"window", "20.05s"}, {"usage", usage}};
}

Json MetricsService::podMetricsList(const std::string& ns, const LabelSelector& labels) const {
    const ResourceType* pods = m_registry.find("", "v1", "pods");
    Json items = Json::array();
    for (const auto& p : m_store.list(*pods, ns)) {
        if (!labels.matches(p->json())) continue;
        Json item = podItem(p);
        if (!item.is_null()) items.push_back(std::move(item));
    }
    return {{"kind", "PodMetricsList"}, {"apiVersion", "metrics.k8s.io/v1beta1"}, {"metadata", Json::object()},
            {"items", items}};
}

Json MetricsService::nodeMetricsList(const LabelSelector& labels) const {
    const ResourceType* nodes = m_registry.find("", "v1", "nodes");
    Json items = Json::array();
    for (const auto& n : m_store.list(*nodes)) {
        if (!labels.matches(n->json())) continue;
        Json item = nodeItem(n);
        if (!item.is_null()) items.push_back(std::move(item));
    }
    return {{"kind", "NodeMetricsList"}, {"apiVersion", "metrics.k8s.io/v1beta1"}, {"metadata", Json::object()},
            {"items", items}};
}

Json MetricsService::podMetrics(const std::string& ns, const std::string& name) const {
    const ResourceType* pods = m_registry.find("", "v1", "pods");
    ObjectPtr p = m_store.get(*pods, ns, name);
    if (!p) return nullptr;
    Json item = podItem(p);
    if (item.is_null()) return nullptr;
    item["kind"] = "PodMetrics";
    item["apiVersion"] = "metrics.k8s.io/v1beta1";
    return item;
}

Json MetricsService::nodeMetrics(const std::string& name) const {
    const ResourceType* nodes = m_registry.find("", "v1", "nodes");
    ObjectPtr n = m_store.get(*nodes, "", name);
    if (!n) return nullptr;
    Json item = nodeItem(n);
    if (item.is_null()) return nullptr;
    item["kind"] = "NodeMetrics";
    item["apiVersion"] = "metrics.k8s.io/v1beta1";
    return item;
}

} // namespace tolvik::sim
