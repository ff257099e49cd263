// ObjectEvents: the pure rules of the Events tab: the field selector that narrows the
// events to the selected object, the client-side name filter with the newest-first order,
// what one event card shows, and the compact age text.
//
//   auto selector = ObjectEvents::fieldSelector(pod);   // "involvedObject.name=web-1,involvedObject.namespace=shop"
//   auto shown = ObjectEvents::filterAndSort(std::move(items), pod.name());
//   ObjectEvents::Card card = ObjectEvents::card(shown[0], now);
#pragma once

#include "kube/core/model/K8sObject.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::ObjectEvents {

// The name term (when the name holds neither "=" nor ",") and the namespace term (when the
// object has a namespace holding neither), joined by ","; nothing without a term.
[[nodiscard]] std::optional<std::string> fieldSelector(const K8sObject& object);

// Drops the events whose involvedObject names another object, then sorts newest first
// (stable; undated events last, in the server's order).
[[nodiscard]] std::vector<K8sObject> filterAndSort(std::vector<K8sObject> events, std::string_view objectName);

struct Card {
    bool warning = false;                // type exactly "Warning"
    std::string reason;                  // "—" without event facts
    std::optional<std::int64_t> repeats; // the count when 2 or more: the "×N" badge
    std::optional<std::string> age;      // compact age of the creation time
    std::string message;
    friend bool operator==(const Card&, const Card&) = default;
};
[[nodiscard]] Card card(const K8sObject& event, K8sObject::Timestamp now);

} // namespace tolvik::ObjectEvents

namespace tolvik {

// The time from `then` to `now` in whole seconds: "0s" below 0, then "<s>s" below a minute,
// "<m>m" below an hour, "<h>h" below 48 hours, else "<d>d".
[[nodiscard]] std::string compactAge(K8sObject::Timestamp then, K8sObject::Timestamp now);

} // namespace tolvik
