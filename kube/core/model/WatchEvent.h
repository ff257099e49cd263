// WatchEvent: one decoded line of a watch stream: what happened and, when the line
// carried a readable object, that object. Bookmark and error events arrive without one.
//
//   if (auto event = decodeEvent(line)) switch (event->type) { ... }   // ObjectDecoding.h
#pragma once

#include "kube/core/model/K8sObject.h"

#include <optional>
#include <string_view>

namespace tolvik {

struct WatchEvent {
    enum class EventType { added, modified, deleted, bookmark, error };

    // The type whose text ("ADDED", "MODIFIED", "DELETED", "BOOKMARK", "ERROR") equals
    // `text` exactly; nothing for any other text.
    [[nodiscard]] static std::optional<EventType> eventType(std::string_view text) noexcept;
    [[nodiscard]] static std::string_view rawValue(EventType type) noexcept;

    EventType type;
    std::optional<K8sObject> object;
};

} // namespace tolvik
