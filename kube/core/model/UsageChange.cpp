#include "kube/core/model/UsageChange.h"

#include <algorithm>

namespace tolvik {

UsageMap usageMap(std::vector<ResourceUsage> readings) {
    UsageMap usage;
    usage.reserve(readings.size());
    for (ResourceUsage& u : readings) {
        std::string key = u.key();
        usage.insert_or_assign(std::move(key), std::move(u));
    }
    return usage;
}

UsageChange usageChange(const UsageMap& before, const UsageMap& after) {
    UsageChange change;
    for (const auto& [key, reading] : after) {
        const auto it = before.find(key);
        if (it == before.end() || !(it->second == reading)) change.changed.push_back(key);
    }
    for (const auto& [key, reading] : before) {
        if (!after.contains(key)) change.gone.push_back(key);
    }
    std::sort(change.changed.begin(), change.changed.end());
    std::sort(change.gone.begin(), change.gone.end());
    return change;
}

} // namespace tolvik
