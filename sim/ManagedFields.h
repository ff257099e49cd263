// metadata.managedFields as the API server writes them: field sets in the FieldsV1 form
// ("f:spec": {"f:replicas": {}}, list items as "k:{...}" by merge key, "v:..." for sets of
// scalars), one entry per manager, operation and subresource; and server-side apply with
// its ownership conflicts.
//
//   Json next = ...;                            // the object after a write
//   recordUpdate(next, &live, "kubectl-edit", "apps/v1", "", "Deployment");
//   Json merged = applyConfiguration(&live, config, "kubectl", force, "apps/v1", "Deployment");
#pragma once

#include "sim/Json.h"

#include <string>
#include <string_view>

namespace tolvik::sim {

// The FieldsV1 set of an object, without the server-owned metadata. `subresource` "status"
// keeps only status; "" leaves status out when `statusSeparate` (types with a status subresource).
[[nodiscard]] Json fieldSetOf(const Json& object, std::string_view kind, std::string_view subresource,
                              bool statusSeparate);

// Updates newObject.metadata.managedFields for an Update operation by `manager` that turned
// `previous` (null on create) into `newObject`.
void recordUpdate(Json& newObject, const Json* previous, const std::string& manager, const std::string& apiVersion,
                  const std::string& subresource, std::string_view kind, bool statusSeparate);

// Server-side apply of `config` over `live` (null: the object is created). Returns the new
// object with its managedFields. Throws ApiError 409 on conflicts when not forced.
[[nodiscard]] Json applyConfiguration(const Json* live, const Json& config, const std::string& manager, bool force,
                                      const std::string& apiVersion, std::string_view kind, bool statusSeparate);

// The manager name of a request without fieldManager: the User-Agent up to its first '/'.
[[nodiscard]] std::string managerFromUserAgent(std::string_view userAgent);

} // namespace tolvik::sim
