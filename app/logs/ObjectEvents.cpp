/*
 * Pure functions that turn K8sObject values into a request selector, a filtered and ordered list,
 * and the content of one card. They hold no state. The name check here is the one that always
 * runs, as the selector may lack its name term.
 */
#include "app/logs/ObjectEvents.h"
#include "app/common/ObjectRowCells.h"

#include <algorithm>

namespace tolvik {

// The casts pick the overload for system_clock time points; without them the call would come back
// to this function without end.
std::string compactAge(K8sObject::Timestamp then, K8sObject::Timestamp now) {
    return compactAge(std::chrono::system_clock::time_point(then), std::chrono::system_clock::time_point(now));
}

namespace ObjectEvents {

namespace {
// Both characters are syntax in a field selector, so a value holding one would be read as further
// terms.
bool plainValue(std::string_view v) { return v.find('=') == std::string_view::npos && v.find(',') == std::string_view::npos; }
} // namespace

std::optional<std::string> fieldSelector(const K8sObject& object) {
    std::string terms;
    if (plainValue(object.name())) terms = "involvedObject.name=" + std::string(object.name());
    if (const auto ns = object.namespaceName(); ns && plainValue(*ns)) {
        if (!terms.empty()) terms += ",";
        terms += "involvedObject.namespace=" + std::string(*ns);
    }
    if (terms.empty()) return std::nullopt;
    return terms;
}

std::vector<K8sObject> filterAndSort(std::vector<K8sObject> events, std::string_view objectName) {
    // Only an event that names another object goes; one without involvedObject, or without a name
    // in it, stays.
    std::erase_if(events, [&](const K8sObject& e) {
        const auto involved = e.object({"involvedObject"});
        if (!involved) return false;
        const auto name = e.string({"involvedObject", "name"});
        return name && *name != objectName;
    });
    std::stable_sort(events.begin(), events.end(), [](const K8sObject& a, const K8sObject& b) {
        const auto ta = a.creationTimestamp(), tb = b.creationTimestamp();
        // Two undated events compare as equal, which keeps the ordering strict and leaves them as
        // they came.
        if (!tb) return bool(ta);
        if (!ta) return false;
        return *ta > *tb;
    });
    return events;
}

Card card(const K8sObject& event, K8sObject::Timestamp now) {
    Card c;
    const auto info = event.eventInfo();
    c.warning = info && info->type == "Warning";
    c.reason = info ? info->reason : "—";
    if (info && info->count >= 2) c.repeats = info->count;
    if (const auto created = event.creationTimestamp()) c.age = compactAge(*created, now);
    if (info) c.message = info->message;
    return c;
}

} // namespace ObjectEvents

} // namespace tolvik
