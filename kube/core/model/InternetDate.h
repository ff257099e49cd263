// The strict internet date-time form the API server writes: 2024-05-01T12:00:00Z or
// 2024-05-01T14:00:00+02:00. Anything else (fractional seconds, a missing zone, a date
// alone, lower-case letters, an impossible day) is no date.
//
//   auto when = parseInternetDateTime("2024-05-01T12:00:00Z");   // sys_seconds
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tolvik {

[[nodiscard]] std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view text) noexcept;

} // namespace tolvik
