// The order of the object list: six sortable columns, the default order of each kind,
// header clicks, the comparison of two objects, a full sort and the insertion point of a
// watched object in an already sorted list.
//
//   auto order = ObjectSortOrder::defaultFor(ref);             // name ascending
//   auto rows = ObjectSorting::sorted(objects, order, ref, usage);
//   rows.insert(rows.begin() + ObjectSorting::insertionIndex(obj, rows, order, ref, usage), obj);
//
// Keys are computed from the raw JSON; a full sort computes each object's key once,
// which gives exactly the order of comparing keys afresh each time.
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceUsage.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvik {

struct ResourceRef;

enum class SortColumn { name, status, cpu, memory, restarts, age };

struct ObjectSortOrder {
    SortColumn column = SortColumn::name;
    bool ascending = true;

    // Age descending (newest first) for events, name ascending for every other kind.
    [[nodiscard]] static ObjectSortOrder defaultFor(const ResourceRef& ref);
    // The same column inverts the direction; another column starts ascending for name and
    // status, descending (largest, newest first) for cpu, memory, restarts and age.
    [[nodiscard]] ObjectSortOrder toggled(SortColumn to) const;

    friend bool operator==(const ObjectSortOrder&, const ObjectSortOrder&) = default;
};

namespace ObjectSorting {

// Namespace (empty when none) "/" name: the object's key in the usage map.
[[nodiscard]] std::string usageKey(const K8sObject& object);

// True when `a` comes strictly before `b`. Equal column keys are ordered by name, then
// namespace, both ascending whatever the direction. Missing usage and restart counts
// count as -1, a missing creation time as the distant past. Texts compare by bytes.
[[nodiscard]] bool precedes(const K8sObject& a, const K8sObject& b, const ObjectSortOrder& order, const ResourceRef& ref,
                            const UsageMap& usage);

// The order of a stable sort by `precedes`: the indexes of `objects`, the first object's
// first. Costs what sorted() does, without copying an object.
[[nodiscard]] std::vector<std::size_t> sortedOrder(const std::vector<const K8sObject*>& objects, const ObjectSortOrder& order,
                                                   const ResourceRef& ref, const UsageMap& usage);

// A stable sort by `precedes`.
[[nodiscard]] std::vector<K8sObject> sorted(const std::vector<K8sObject>& objects, const ObjectSortOrder& order,
                                            const ResourceRef& ref, const UsageMap& usage);

// Where `object` goes in `sortedObjects` (sorted by the same order): before the first
// element that does not precede it. Costs a logarithmic number of comparisons.
[[nodiscard]] std::size_t insertionIndex(const K8sObject& object, const std::vector<K8sObject>& sortedObjects,
                                         const ObjectSortOrder& order, const ResourceRef& ref, const UsageMap& usage);

} // namespace ObjectSorting

} // namespace tolvik
