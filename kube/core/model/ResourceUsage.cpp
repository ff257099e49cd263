/*
 * Holds usage readings in a vector and finds them by namespace and name through an open-addressing
 * hash table. The constructor takes the readings and index() builds the table: a slot holds a
 * reading's position plus one, or 0 when empty, and m_hashes runs parallel to the readings. Any
 * change to the readings must be followed by index(), or slots and hashes point at the wrong
 * entries. When a key repeats, the last reading wins.
 */
#include "kube/core/model/ResourceUsage.h"

#include <bit>
#include <stdexcept>

namespace tolvik {

namespace {

// FNV-1a over the key's bytes, fed in pieces so that a reading's key need not be built.
// The table takes its low bits, which FNV leaves weak, so they are mixed with the rest.
struct KeyHash {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    // Feeding "a", "/" and "b" gives the same value as feeding "a/b", so the hash of a key text
    // equals that of the reading it names.
    KeyHash& add(std::string_view text) {
        for (const char c : text) {
            value ^= static_cast<unsigned char>(c);
            value *= 0x100000001b3ULL;
        }
        return *this;
    }
    [[nodiscard]] std::uint64_t mixed() const {
        std::uint64_t h = value ^ (value >> 32);
        h *= 0x9e3779b97f4a7c15ULL;
        return h ^ (h >> 29);
    }
};

// A reading without a namespace and one with an empty namespace share the same key, "/" followed
// by the name.
std::string_view namespaceOf(const ResourceUsage& reading) {
    return reading.namespaceName ? std::string_view(*reading.namespaceName) : std::string_view();
}

std::uint64_t hashOf(std::string_view ns, std::string_view name) { return KeyHash().add(ns).add("/").add(name).mixed(); }

} // namespace

UsageMap::UsageMap(std::vector<ResourceUsage> readings) : m_readings(std::move(readings)) { index(); }

void UsageMap::index() {
    const std::size_t count = m_readings.size();
    // A power of two lets a mask replace the modulo, and at least twice the count leaves empty
    // slots, without which the probe loops would not end. Ten readings need 20, rounded up to 32.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count * 2));
    m_slots.assign(capacity, 0);
    m_hashes.resize(count);
    bool repeated = false;
    for (std::size_t i = 0; i < count; ++i) {
        const ResourceUsage& reading = m_readings[i];
        const std::uint64_t hash = hashOf(namespaceOf(reading), reading.name);
        m_hashes[i] = hash;
        for (std::size_t at = hash & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
            const std::uint32_t slot = m_slots[at];
            if (slot == 0) {
                m_slots[at] = std::uint32_t(i + 1);
                break;
            }
            const ResourceUsage& held = m_readings[slot - 1];
            // The stored hash is compared first because it is cheap; the names still decide, as
            // different keys can share a hash.
            if (m_hashes[slot - 1] == hash && held.name == reading.name && namespaceOf(held) == namespaceOf(reading)) {
                m_slots[at] = std::uint32_t(i + 1);  // the later reading holds
                repeated = true;
                break;
            }
        }
    }
    // Without repeats the table is already complete.
    if (!repeated) return;
    // Keep only the readings the table points at, in the order read, and index those.
    std::vector<bool> held(count);
    for (const std::uint32_t slot : m_slots) {
        if (slot != 0) held[slot - 1] = true;
    }
    std::vector<ResourceUsage> kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (held[i]) kept.push_back(std::move(m_readings[i]));
    }
    m_readings = std::move(kept);
    // Positions have shifted, so the table is rebuilt. No repeats remain, so this second run
    // returns early and the recursion goes one level deep. Readings A, B, A leave B and the later
    // A.
    index();
}

const ResourceUsage* UsageMap::find(std::string_view key) const {
    // Neither a namespace nor a name holds a "/": the first one ends the namespace.
    const std::size_t slash = key.find('/');
    // A key without a slash finds nothing; a reading without a namespace is found under "/name".
    if (slash == std::string_view::npos) return nullptr;
    const std::string_view ns = key.substr(0, slash), name = key.substr(slash + 1);
    return find(hashOf(ns, name), ns, name);
}

const ResourceUsage& UsageMap::at(std::string_view key) const {
    if (const ResourceUsage* found = find(key)) return *found;
    throw std::out_of_range("no usage reading under " + std::string(key));
}

// The order of the readings does not matter. Keys are unique within a map, so with equal sizes
// checking one direction is enough.
bool operator==(const UsageMap& a, const UsageMap& b) {
    if (a.size() != b.size()) return false;
    for (const ResourceUsage& reading : a.readings()) {
        const ResourceUsage* other = b.find(reading);
        if (!other || !(*other == reading)) return false;
    }
    return true;
}

std::uint64_t UsageMap::keyHash(std::string_view key) { return KeyHash().add(key).mixed(); }

std::uint64_t UsageMap::keyHash(const ResourceUsage& reading) { return hashOf(namespaceOf(reading), reading.name); }

// Reuses the hash the other map has stored, which works because both compute it the same way. The
// index must be below the other map's size.
const ResourceUsage* UsageMap::findReadingOf(const UsageMap& other, std::size_t index) const {
    const ResourceUsage& reading = other.m_readings[index];
    return find(other.m_hashes[index], namespaceOf(reading), reading.name);
}

const ResourceUsage* UsageMap::find(const ResourceUsage& reading) const {
    return find(hashOf(namespaceOf(reading), reading.name), namespaceOf(reading), reading.name);
}

const ResourceUsage* UsageMap::find(std::uint64_t hash, std::string_view ns, std::string_view name) const {
    // Without a table the mask below would wrap around to the largest value and the probe would
    // read outside the slots.
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = m_slots[at];
        // Slots are never emptied one by one, so an empty slot proves the key is absent.
        if (slot == 0) return nullptr;
        const ResourceUsage& held = m_readings[slot - 1];
        // The pointer leads into the map's own vector, so it must not be used after the map is
        // changed or destroyed.
        if (m_hashes[slot - 1] == hash && held.name == name && namespaceOf(held) == ns) return &held;
    }
}

} // namespace tolvik
