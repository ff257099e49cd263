/*
 * Converts watch event types between stream text and enum; both functions must list the same words
 * for a type to survive the round trip.
 */
#include "kube/core/model/WatchEvent.h"

namespace tolvik {

std::optional<WatchEvent::EventType> WatchEvent::eventType(std::string_view text) noexcept {
    if (text == "ADDED") return EventType::added;
    if (text == "MODIFIED") return EventType::modified;
    if (text == "DELETED") return EventType::deleted;
    if (text == "BOOKMARK") return EventType::bookmark;
    if (text == "ERROR") return EventType::error;
    return std::nullopt;
}

// The views refer to string literals, so callers may keep them indefinitely.
std::string_view WatchEvent::rawValue(EventType type) noexcept {
    switch (type) {
    case EventType::added: return "ADDED";
    case EventType::modified: return "MODIFIED";
    case EventType::deleted: return "DELETED";
    case EventType::bookmark: return "BOOKMARK";
    case EventType::error: return "ERROR";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; eventType maps this
    // empty text to nullopt.
    return {};
}

} // namespace tolvik
