// YAML request bodies (application/yaml, application/apply-patch+yaml) as JSON values,
// with the YAML 1.1 scalar rules the API server's decoder follows (yes/no/on/off are
// booleans, ~ is null, 0x1F is a number). Only the first document is read.
//
//   Json object = yamlToJson("kind: ConfigMap\ndata:\n  a: '1'\n");   // throws ApiError 400
#pragma once

#include "sim/Json.h"

#include <string_view>

namespace tolvik::sim {

[[nodiscard]] Json yamlToJson(std::string_view text);

} // namespace tolvik::sim
