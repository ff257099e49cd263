#include "kube/core/model/UsageChange.h"

#include <algorithm>

namespace tolvik {

UsageChange UsageChange::of(const std::vector<std::string>& changed, const std::vector<std::string>& gone) {
    UsageChange change;
    for (const std::string& key : changed) change.m_changed.push_back(UsageMap::keyHash(key));
    for (const std::string& key : gone) change.m_gone.push_back(UsageMap::keyHash(key));
    change.sort();
    return change;
}

void UsageChange::sort() {
    std::sort(m_changed.begin(), m_changed.end());
    std::sort(m_gone.begin(), m_gone.end());
}

bool UsageChange::touches(std::string_view key) const {
    const std::uint64_t hash = UsageMap::keyHash(key);
    return std::binary_search(m_changed.begin(), m_changed.end(), hash) ||
           std::binary_search(m_gone.begin(), m_gone.end(), hash);
}

UsageMap usageMap(std::vector<ResourceUsage> readings) { return UsageMap(std::move(readings)); }

UsageChange usageChange(const UsageMap& before, const UsageMap& after) {
    UsageChange change;
    for (const ResourceUsage& reading : after.readings()) {
        const ResourceUsage* last = before.find(reading);
        if (!last || !(*last == reading)) change.m_changed.push_back(UsageMap::keyHash(reading));
    }
    for (const ResourceUsage& reading : before.readings()) {
        if (!after.find(reading)) change.m_gone.push_back(UsageMap::keyHash(reading));
    }
    change.sort();
    return change;
}

} // namespace tolvik
