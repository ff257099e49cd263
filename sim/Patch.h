// The patch formats the local API server accepts: JSON merge patch (RFC 7386), JSON patch
// (RFC 6902) and strategic merge patch with the directives and merge keys of the built-in
// types.
//
//   Json out = strategicMerge(live, patch, "Deployment");   // throws ApiError on bad directives
//   Json out = jsonPatch(live, ops);                         // throws ApiError 422 on a failed op
#pragma once

#include "sim/Json.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvik::sim {

[[nodiscard]] Json mergePatch(const Json& target, const Json& patch);
[[nodiscard]] Json jsonPatch(const Json& target, const Json& operations);
// `kind` selects merge keys that depend on the object (Service ports merge by "port").
[[nodiscard]] Json strategicMerge(const Json& target, const Json& patch, std::string_view kind);

// The merge key of a list field in a strategic merge (or server-side apply): empty when
// the list is atomic. `path` is the chain of member names from the object root (list
// indices left out), for example {"spec", "template", "spec", "containers"}.
[[nodiscard]] std::string mergeKeyFor(std::string_view kind, const std::vector<std::string>& path);
// Lists of scalars that merge as sets (finalizers).
[[nodiscard]] bool isMergedScalarList(const std::vector<std::string>& path);

} // namespace tolvik::sim
