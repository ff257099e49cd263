// StrictJson: the JSON an AI tool writes (its reply, its events, the action object), read
// exactly as JSON is defined: a raw control character inside a string, an unknown escape,
// text after the value or a top level that is not an object gives nothing.
//
// Plain functions over the project's own JSON reader; nothing is kept.
//
//   if (std::optional<AnyCodable> reply = strictJsonObject(output))
//       std::optional<QString> result = jsonStringMember(*reply, "result");
#pragma once

#include "kube/core/model/AnyCodable.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tolvik {

// The object that `text` is, whole; none when it is not exactly one valid JSON object.
[[nodiscard]] std::optional<AnyCodable> strictJsonObject(const QString& text);
// The member `name` of `object` when it is a string; none when missing or of another type.
[[nodiscard]] std::optional<QString> jsonStringMember(const AnyCodable& object, std::string_view name);

} // namespace tolvik
