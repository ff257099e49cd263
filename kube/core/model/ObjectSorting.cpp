#include "kube/core/model/ObjectSorting.h"

#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/ResourceKind.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvik {

ObjectSortOrder ObjectSortOrder::defaultFor(const ResourceRef& ref) {
    if (ref.builtin == ResourceKind::events) return {SortColumn::age, false};
    return {SortColumn::name, true};
}

ObjectSortOrder ObjectSortOrder::toggled(SortColumn to) const {
    if (to == column) return {column, !ascending};
    return {to, to == SortColumn::name || to == SortColumn::status};
}

namespace ObjectSorting {

namespace {

// The column key of one object. Texts for name and status, a number for the others.
struct Key {
    std::string_view name;
    std::string_view ns;
    std::string status;
    double number = 0;
};

double usageValue(const K8sObject& object, const UsageMap& usage, bool cpu) {
    const auto found = usage.find(usageKey(object));
    if (found == usage.end()) return -1;
    const double value = cpu ? found->second.cpuCores : found->second.memoryBytes;
    return std::isnan(value) ? -1 : value;  // a NaN reading would break the order
}

Key keyOf(const K8sObject& object, SortColumn column, const ResourceRef& ref, const UsageMap& usage) {
    Key key{object.name(), object.namespaceName().value_or(""), {}, 0};
    switch (column) {
    case SortColumn::name: break;
    case SortColumn::status: key.status = object.summary(ref).text; break;
    case SortColumn::cpu: key.number = usageValue(object, usage, true); break;
    case SortColumn::memory: key.number = usageValue(object, usage, false); break;
    case SortColumn::restarts: key.number = static_cast<double>(object.restartCount().value_or(-1)); break;
    case SortColumn::age: {
        const auto created = object.creationTimestamp();
        key.number = created ? static_cast<double>(created->time_since_epoch().count()) : -std::numeric_limits<double>::infinity();
        break;
    }
    }
    return key;
}

// -1, 0 or 1 as the column keys compare.
int compareColumn(const Key& a, const Key& b, SortColumn column) {
    switch (column) {
    case SortColumn::name: return a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
    case SortColumn::status: return a.status.compare(b.status) < 0 ? -1 : (a.status == b.status ? 0 : 1);
    default: return a.number < b.number ? -1 : (a.number == b.number ? 0 : 1);
    }
}

bool keyPrecedes(const Key& a, const Key& b, const ObjectSortOrder& order) {
    const int c = compareColumn(a, b, order.column);
    if (c != 0) return order.ascending ? c < 0 : c > 0;
    if (a.name != b.name) return a.name < b.name;
    return a.ns < b.ns;
}

} // namespace

std::string usageKey(const K8sObject& object) {
    std::string key(object.namespaceName().value_or(""));
    key += '/';
    key += object.name();
    return key;
}

bool precedes(const K8sObject& a, const K8sObject& b, const ObjectSortOrder& order, const ResourceRef& ref, const UsageMap& usage) {
    return keyPrecedes(keyOf(a, order.column, ref, usage), keyOf(b, order.column, ref, usage), order);
}

std::vector<K8sObject> sorted(const std::vector<K8sObject>& objects, const ObjectSortOrder& order, const ResourceRef& ref,
                              const UsageMap& usage) {
    std::vector<Key> keys;
    keys.reserve(objects.size());
    for (const K8sObject& object : objects) keys.push_back(keyOf(object, order.column, ref, usage));
    std::vector<std::size_t> indices(objects.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t x, std::size_t y) { return keyPrecedes(keys[x], keys[y], order); });
    std::vector<K8sObject> result;
    result.reserve(objects.size());
    for (std::size_t i : indices) result.push_back(objects[i]);
    return result;
}

std::size_t insertionIndex(const K8sObject& object, const std::vector<K8sObject>& sortedObjects, const ObjectSortOrder& order,
                           const ResourceRef& ref, const UsageMap& usage) {
    const Key key = keyOf(object, order.column, ref, usage);
    std::size_t lo = 0, hi = sortedObjects.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (keyPrecedes(keyOf(sortedObjects[mid], order.column, ref, usage), key, order)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

} // namespace ObjectSorting

} // namespace tolvik
