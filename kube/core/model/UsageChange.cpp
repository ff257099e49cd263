/*
 * Compares two usage maps by key hash and value, and keeps the result as two sorted lists of
 * hashes that lookups search by bisection.
 */
#include "kube/core/model/UsageChange.h"

#include <algorithm>

namespace tolvik {

UsageChange UsageChange::of(const std::vector<std::string>& changed, const std::vector<std::string>& gone) {
    UsageChange change;
    for (const std::string& key : changed) change.m_changed.push_back(UsageMap::keyHash(key));
    for (const std::string& key : gone) change.m_gone.push_back(UsageMap::keyHash(key));
    // Needed by the binary searches in touches(); it also makes equality independent of the order
    // the keys were passed in. Repeated keys stay repeated and are counted each time.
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
    // Both maps keep each reading's key hash: the comparison hashes no key again.
    for (std::size_t i = 0; i < after.size(); ++i) {
        const ResourceUsage* last = before.findReadingOf(after, i);
        if (!last || !(*last == after.readings()[i])) change.m_changed.push_back(after.keyHashAt(i));
    }
    // The first pass cannot see removed keys. With before {a, b} and after {b, c}, it reports c,
    // and b only if its value differs; this one reports a.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!after.findReadingOf(before, i)) change.m_gone.push_back(before.keyHashAt(i));
    }
    change.sort();
    return change;
}

} // namespace tolvik
