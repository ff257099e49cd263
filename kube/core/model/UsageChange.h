// UsageChange: what one metrics reading changed against the previous one.
//
// The metrics poll reads every pod's or node's usage at once; most readings of a quiet
// cluster repeat the last ones. The change names only the entries that are new or read
// differently, and the keys no longer reported, so that whoever shows usage redraws only
// those. It names them by their key hashes (UsageMap::keyHash): a reading of 50k pods that
// all read differently is one array of numbers, not 50k key strings sorted on the usage
// thread and freed on the main one. Pure values; built wherever the readings are decoded.
//
//   UsageMap next = usageMap(std::move(readings));
//   UsageChange change = usageChange(previous, next);
//   if (change.touches("shop/web-1")) ...              // new, read differently, or gone
#pragma once

#include "kube/core/model/ResourceUsage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

class UsageChange {
public:
    UsageChange() = default;
    // The change naming these keys as new or read differently, and these as gone.
    [[nodiscard]] static UsageChange of(const std::vector<std::string>& changed, const std::vector<std::string>& gone);

    // Whether the entry under `key` is new, read differently or gone. A key sharing its
    // 64-bit hash with such an entry's answers the same (at worst, a row drawn again).
    [[nodiscard]] bool touches(std::string_view key) const;
    [[nodiscard]] std::size_t changedCount() const { return m_changed.size(); }
    [[nodiscard]] std::size_t goneCount() const { return m_gone.size(); }
    [[nodiscard]] bool empty() const { return m_changed.empty() && m_gone.empty(); }
    friend bool operator==(const UsageChange&, const UsageChange&) = default;

private:
    friend UsageChange usageChange(const UsageMap& before, const UsageMap& after);
    void sort();

    std::vector<std::uint64_t> m_changed; // key hashes, ascending
    std::vector<std::uint64_t> m_gone;
};

// The readings by ResourceUsage::key(); of two readings under one key the later wins.
[[nodiscard]] UsageMap usageMap(std::vector<ResourceUsage> readings);

// The entries of `after` that `before` lacks or holds another value for, and the keys of
// `before` that `after` lacks.
[[nodiscard]] UsageChange usageChange(const UsageMap& before, const UsageMap& after);

} // namespace tolvik
