#include "kube/core/model/UsageChange.h"

#include <algorithm>

namespace tolvik {

UsageMap usageMap(std::vector<ResourceUsage> readings) { return UsageMap(std::move(readings)); }

UsageChange usageChange(const UsageMap& before, const UsageMap& after) {
    UsageChange change;
    for (const ResourceUsage& reading : after.readings()) {
        const ResourceUsage* last = before.find(reading);
        if (!last || !(*last == reading)) change.changed.push_back(reading.key());
    }
    for (const ResourceUsage& reading : before.readings()) {
        if (!after.find(reading)) change.gone.push_back(reading.key());
    }
    std::sort(change.changed.begin(), change.changed.end());
    std::sort(change.gone.begin(), change.gone.end());
    return change;
}

} // namespace tolvik
