// Typed reads of members inside one object of an object's JSON (a container, a condition,
// an owner reference): the same rules as the key-path reads of K8sObject. For the
// model's fact readers; not for screens.
#pragma once

#include "kube/core/model/AnyCodable.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvik::detail {

// The value along `path` inside `object`, each step through an object.
inline const AnyCodable* memberAt(const ObjectView& object, std::initializer_list<std::string_view> path) {
    const AnyCodable* current = nullptr;
    for (std::string_view key : path) {
        if (current == nullptr) {
            current = object.find(key);
        } else {
            if (!current->isObject()) return nullptr;
            current = current->asObject().find(key);
        }
        if (current == nullptr) return nullptr;
    }
    return current;
}

inline std::optional<std::string_view> stringMember(const ObjectView& object, std::initializer_list<std::string_view> path) {
    const AnyCodable* value = memberAt(object, path);
    return value ? value->stringValue() : std::nullopt;
}

// An integer, or a double truncated toward zero.
inline std::optional<std::int64_t> numberMember(const ObjectView& object, std::initializer_list<std::string_view> path) {
    const AnyCodable* value = memberAt(object, path);
    return value ? value->intValue() : std::nullopt;
}

// The first waiting reason among container statuses, in status order.
inline std::optional<std::string_view> firstWaitingReason(const std::vector<ObjectView>& statuses) {
    for (const ObjectView& status : statuses) {
        if (auto reason = stringMember(status, {"state", "waiting", "reason"})) return reason;
    }
    return std::nullopt;
}

// A waiting reason that means the container keeps failing (case-sensitive).
inline bool isFailingReason(std::string_view reason) {
    return reason.find("BackOff") != std::string_view::npos || reason.find("Err") != std::string_view::npos;
}

} // namespace tolvik::detail
