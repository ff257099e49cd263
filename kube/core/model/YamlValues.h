// Conversions between the YAML layer's tree and AnyCodable used by the manifest code.
// Machinery; screens use AnyCodable::fromYaml and foundationValue.
#pragma once

#include "kube/core/model/AnyCodable.h"

namespace tolvik::yaml {
struct Node;
}

namespace tolvik::detail {

// What a YAML timestamp or !!binary scalar becomes: null (the dynamic value's own rule),
// or its source text (manifests being created: the user's data is kept).
enum class YamlDates { null, keepText };

[[nodiscard]] AnyCodable fromYaml(const yaml::Node& node, YamlDates dates);

// True when every key of the mapping is a string.
[[nodiscard]] bool hasOnlyStringKeys(const yaml::Node& mapping);

} // namespace tolvik::detail
