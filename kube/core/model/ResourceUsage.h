// ResourceUsage: the measured CPU and memory of one pod or node, as the metrics API
// reports them. The cluster session keeps the latest readings in a UsageMap keyed by
// `key()`; objects are looked up there by the same rule (ObjectSorting::usageKey).
//
//   UsageMap usage; usage.emplace(u.key(), u);   // "shop/web-1", or "/node-a" for a node
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvik {

struct ResourceUsage {
    std::string name;
    std::optional<std::string> namespaceName;  // absent for nodes
    double cpuCores = 0;
    double memoryBytes = 0;

    // The namespace (empty when absent), "/", the name.
    [[nodiscard]] std::string key() const { return namespaceName.value_or("") + "/" + name; }

    friend bool operator==(const ResourceUsage&, const ResourceUsage&) = default;
};

// Hashes texts and views alike, so lookups need not build a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using UsageMap = std::unordered_map<std::string, ResourceUsage, TextHash, std::equal_to<>>;

} // namespace tolvik
