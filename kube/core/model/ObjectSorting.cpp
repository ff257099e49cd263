/*
 * Orders objects by one column, with name and namespace settling ties. Each object is first
 * reduced to a key holding the column's value and its tie-break texts. Single comparisons and the
 * insertion search compare these keys directly, while the full sort replaces texts with integer
 * ranks before comparing. Both routes must define the same order, because the binary search relies
 * on a list the full sort produced. A change to one comparison therefore needs the same change in
 * the other.
 */
#include "kube/core/model/ObjectSorting.h"

#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/ResourceKind.h"
#include "kube/core/model/TextPrefix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // The name and namespace are views that own nothing, so the text behind them must outlive the
    // key.
    std::string_view name;
    std::string_view ns;
    // Filled only when sorting by status, and owned by the key.
    std::string status;
    // Stays 0 for name and status until sortedOrder puts a rank here.
    double number = 0;
};

// An object without a reading gets -1, which keeps it apart from one that really uses 0.
double usageValue(const K8sObject& object, const UsageMap& usage, bool cpu) {
    const ResourceUsage* found = usage.find(usageKey(object));
    if (!found) return -1;
    const double value = cpu ? found->cpuCores : found->memoryBytes;
    return std::isnan(value) ? -1 : value;  // a NaN reading would break the order
}

// Name and namespace are filled for every column because ties need them; of the column values only
// the requested one is computed.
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
        // Negative infinity is below every real time, so undated objects come last when the newest
        // are first.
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
    // This relies on numbers not being NaN: a NaN would give 1 whichever side it stood on, and
    // sorting needs a consistent order.
    default: return a.number < b.number ? -1 : (a.number == b.number ? 0 : 1);
    }
}

bool keyPrecedes(const Key& a, const Key& b, const ObjectSortOrder& order) {
    const int c = compareColumn(a, b, order.column);
    // The direction flips only the column result. Two pods with 3 restarts each, "a" and "b", show
    // "a" first both ways.
    if (c != 0) return order.ascending ? c < 0 : c > 0;
    if (a.name != b.name) return a.name < b.name;
    return a.ns < b.ns;
}

} // namespace

// Gives "default/web", or "/node-1" without a namespace; the usage map must be keyed the same way
// for lookups to hit.
std::string usageKey(const K8sObject& object) {
    std::string key(object.namespaceName().value_or(""));
    key += '/';
    key += object.name();
    return key;
}

// Builds both keys afresh on every call, so sorting many objects is better left to sortedOrder.
bool precedes(const K8sObject& a, const K8sObject& b, const ObjectSortOrder& order, const ResourceRef& ref, const UsageMap& usage) {
    return keyPrecedes(keyOf(a, order.column, ref, usage), keyOf(b, order.column, ref, usage), order);
}

namespace {

using detail::compareText;
using detail::TextPrefix;

// For the pairs (api, x), (api, y) and (web, x) the name ranks are 0, 0, 1 and the tie-break ranks
// 0, 1, 2.
struct Ranks {
    std::vector<std::uint32_t> name;      // by name alone: equal names share a rank
    std::vector<std::uint32_t> tieBreak;  // by name, then namespace: equal pairs share a rank
};

// The ranks of each object's name and of its tie-break pair.
Ranks nameRanks(const std::vector<Key>& keys) {
    std::vector<TextPrefix> names;
    names.reserve(keys.size());
    for (const Key& key : keys) names.emplace_back(key.name);
    // This must order names as keyPrecedes does, or the full sort and the insertion search would
    // disagree.
    auto compareNames = [&](std::size_t x, std::size_t y) { return compareText(names[x], keys[x].name, names[y], keys[y].name); };
    auto compare = [&](std::size_t x, std::size_t y) {
        if (const int c = compareNames(x, y); c != 0) return c;
        return keys[x].ns < keys[y].ns ? -1 : (keys[x].ns == keys[y].ns ? 0 : 1);
    };
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    // An unstable sort is enough, since equal pairs receive the same rank whatever their order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return compare(x, y) < 0; });
    Ranks ranks{std::vector<std::uint32_t>(keys.size()), std::vector<std::uint32_t>(keys.size())};
    std::uint32_t name = 0, pair = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) {
            const int c = compareNames(order[i - 1], order[i]);
            if (c != 0) ++name;
            // A new name starts a new pair even when the namespace stays the same.
            if (c != 0 || keys[order[i - 1]].ns != keys[order[i]].ns) ++pair;
        }
        ranks.name[order[i]] = name;
        ranks.tieBreak[order[i]] = pair;
    }
    return ranks;
}

// Status texts as numbers in their byte order (few distinct texts among many objects).
void rankStatuses(std::vector<Key>& keys) {
    std::vector<std::string_view> texts;
    texts.reserve(keys.size());
    for (const Key& key : keys) texts.push_back(key.status);
    std::sort(texts.begin(), texts.end());
    // std::unique drops only neighbouring duplicates, so the sort above has to come first.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (Key& key : keys) {
        // Each text is in the list, so the search finds its exact place: Pending, Running, Running
        // become 0, 1, 1.
        key.number = static_cast<double>(std::lower_bound(texts.begin(), texts.end(), std::string_view(key.status)) - texts.begin());
    }
}

} // namespace

std::vector<std::size_t> sortedOrder(const std::vector<const K8sObject*>& objects, const ObjectSortOrder& order,
                                     const ResourceRef& ref, const UsageMap& usage) {
    // Each key is computed once; texts become ranks so the sort compares numbers. The
    // order is the one precedes() defines.
    std::vector<Key> keys;
    keys.reserve(objects.size());
    for (const K8sObject* object : objects) keys.push_back(keyOf(*object, order.column, ref, usage));
    // Needed for every column, because equal column values fall back to the tie-break rank.
    const Ranks ranks = nameRanks(keys);
    if (order.column == SortColumn::status) rankStatuses(keys);
    // The name rank is used here, not the tie-break rank, so that a descending sort still lists
    // equal names by ascending namespace.
    if (order.column == SortColumn::name) {
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i].number = ranks.name[i];
    }
    std::vector<std::size_t> indices(objects.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    // Objects equal in both numbers keep their input order.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t x, std::size_t y) {
        if (keys[x].number != keys[y].number) return order.ascending ? keys[x].number < keys[y].number : keys[x].number > keys[y].number;
        return ranks.tieBreak[x] < ranks.tieBreak[y];
    });
    return indices;
}

std::vector<K8sObject> sorted(const std::vector<K8sObject>& objects, const ObjectSortOrder& order, const ResourceRef& ref,
                              const UsageMap& usage) {
    std::vector<const K8sObject*> handles;
    handles.reserve(objects.size());
    for (const K8sObject& object : objects) handles.push_back(&object);
    std::vector<K8sObject> result;
    result.reserve(objects.size());
    for (std::size_t i : sortedOrder(handles, order, ref, usage)) result.push_back(objects[i]);
    return result;
}

// The list must have been sorted with the same order, ref and usage values; readings that changed
// since can lead the search astray.
std::size_t insertionIndex(const K8sObject& object, const std::vector<K8sObject>& sortedObjects, const ObjectSortOrder& order,
                           const ResourceRef& ref, const UsageMap& usage) {
    const Key key = keyOf(object, order.column, ref, usage);
    std::size_t lo = 0, hi = sortedObjects.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        // An equal element does not precede the key, so the search moves left and the object lands
        // before its equals. Inserting "d" into a, c, e: "c" precedes it, so lo becomes 2; "e"
        // does not, so hi becomes 2, the result.
        if (keyPrecedes(keyOf(sortedObjects[mid], order.column, ref, usage), key, order)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

} // namespace ObjectSorting

} // namespace tolvik
