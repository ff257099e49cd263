// UsageChange: what one metrics reading changed against the previous one.
//
// The metrics poll reads every pod's or node's usage at once; most readings of a quiet
// cluster repeat the last ones. The change names only the entries that are new or read
// differently, and the keys no longer reported, so that whoever shows usage redraws only
// those. Pure values; built wherever the readings are decoded.
//
//   UsageMap next = usageMap(std::move(readings));
//   UsageChange change = usageChange(previous, next);   // changed: new or different; gone: keys
#pragma once

#include "kube/core/model/ResourceUsage.h"

#include <string>
#include <vector>

namespace tolvik {

struct UsageChange {
    std::vector<std::string> changed;  // keys new in the reading, or read differently
    std::vector<std::string> gone;     // keys of the previous reading absent from this one

    [[nodiscard]] bool empty() const { return changed.empty() && gone.empty(); }
    friend bool operator==(const UsageChange&, const UsageChange&) = default;
};

// The readings by ResourceUsage::key(); of two readings under one key the later wins.
[[nodiscard]] UsageMap usageMap(std::vector<ResourceUsage> readings);

// The keys of `after` that `before` lacks or holds another value for, and the keys of
// `before` that `after` lacks; both in byte order of the key.
[[nodiscard]] UsageChange usageChange(const UsageMap& before, const UsageMap& after);

} // namespace tolvik
