// The label selector text of a selector object: its string entries as key=value, sorted
// by byte order and joined by commas. Nothing when the value is absent, not an object or
// empty; the empty text when no entry holds a string.
//
//   selectorText(obj.value({"spec", "selector"}))   // "app=web,tier=fe"
#pragma once

#include "kube/core/model/AnyCodable.h"

#include <optional>
#include <string>

namespace tolvik {

[[nodiscard]] std::optional<std::string> selectorText(const AnyCodable* selector);

} // namespace tolvik
