// YAML 1.1 scalar resolution, shared by the loader and the dumper (machinery of the YAML
// layer; callers use Yaml.h). Pure functions of the text.
//
//   detail::resolvePlain("0644").integer == 420
#pragma once

#include "kube/core/yaml/Yaml.h"

#include <optional>
#include <string_view>

namespace tolvik::yaml::detail {

// The node a plain, untagged scalar stands for (kind and value; `text` set to `text`).
[[nodiscard]] Node resolvePlain(std::string_view text);

// The typed readers behind resolvePlain, also used for explicit tags. Each gives nothing
// when the text is not of its type.
[[nodiscard]] bool isNull(std::string_view text);
[[nodiscard]] std::optional<bool> readBool(std::string_view text);
// Int, or Float for an integer outside int64.
[[nodiscard]] std::optional<Node> readInt(std::string_view text);
[[nodiscard]] std::optional<double> readFloat(std::string_view text);
[[nodiscard]] bool isTimestamp(std::string_view text);
// Base64 with optional whitespace and line breaks between the groups.
[[nodiscard]] bool isBase64(std::string_view text);

// True when a String with this text must not be written plain: it would read back as
// another type here, or in the YAML readers the written text usually goes to (single
// y/n letters, exponents without a dot, 0o octal, timestamps with fields out of range,
// the merge and value keys `<<` and `=`, 0x and 0b followed by underscores alone).
[[nodiscard]] bool needsQuotes(std::string_view text);

} // namespace tolvik::yaml::detail
