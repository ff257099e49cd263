// ResourceUsage: the measured CPU and memory of one pod or node, as the metrics API
// reports them. The cluster session keeps the latest readings in a UsageMap keyed by
// `key()`; objects are looked up there by the same rule (ObjectSorting::usageKey).
//
//   UsageMap usage({u});                            // found under "shop/web-1", or "/node-a" for a node
//   if (const ResourceUsage* r = usage.find("shop/web-1")) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The readings by key, as the cluster session keeps them: looked up for every visible row
// and sorted object, and rebuilt from each metrics reading on the usage thread. The
// readings lie in one array in the order read and a flat table of their key hashes points
// into it, so a reading of 50k pods is a few blocks of memory and a lookup a probe or two
// instead of a node, a key and a chain for every entry. Of two readings under one key the
// later holds.
class UsageMap {
public:
    UsageMap() = default;
    explicit UsageMap(std::vector<ResourceUsage> readings);

    // The reading under `key` ("shop/web-1", "/node-a"), or null.
    [[nodiscard]] const ResourceUsage* find(std::string_view key) const;
    // The reading under the same key as `reading`, or null.
    [[nodiscard]] const ResourceUsage* find(const ResourceUsage& reading) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The reading under `key`; throws std::out_of_range when there is none.
    [[nodiscard]] const ResourceUsage& at(std::string_view key) const;

    // One reading per key, in the order read.
    [[nodiscard]] const std::vector<ResourceUsage>& readings() const { return m_readings; }
    [[nodiscard]] std::size_t size() const { return m_readings.size(); }
    [[nodiscard]] bool empty() const { return m_readings.empty(); }

    // The same readings under the same keys, in whatever order they were read.
    friend bool operator==(const UsageMap& a, const UsageMap& b);

    // The 64-bit hash the table files a key under: of "shop/web-1", or of a reading's key
    // without building it.
    [[nodiscard]] static std::uint64_t keyHash(std::string_view key);
    [[nodiscard]] static std::uint64_t keyHash(const ResourceUsage& reading);
    // The key hash of the reading at `index` of readings(), as the table keeps it.
    [[nodiscard]] std::uint64_t keyHashAt(std::size_t index) const { return m_hashes[index]; }
    // The reading under the key of `other`'s reading at `index`, found by the hash `other`
    // keeps for it; null when there is none. Comparing two maps hashes no key again.
    [[nodiscard]] const ResourceUsage* findReadingOf(const UsageMap& other, std::size_t index) const;

private:
    void index();
    [[nodiscard]] const ResourceUsage* find(std::uint64_t hash, std::string_view ns, std::string_view name) const;

    std::vector<ResourceUsage> m_readings;
    std::vector<std::uint64_t> m_hashes;  // of each reading's key
    std::vector<std::uint32_t> m_slots;   // reading index + 1, 0 when free; a power of two long
};

} // namespace tolvik
