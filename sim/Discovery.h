// Discovery documents of the local API server: /version, aggregated discovery (apidiscovery
// v2 and v2beta1) and legacy discovery (APIVersions, APIGroupList, APIGroup,
// APIResourceList), and the OpenAPI v3 index and per group/version documents that kubectl
// reads for field validation. All are computed from the ResourceRegistry.
//
//   Json list = aggregatedDiscovery(registry, /*core=*/true, "v2");
#pragma once

#include "sim/Json.h"

#include <string>

namespace tolvik::sim {

class ResourceRegistry;

[[nodiscard]] Json versionInfo();
// `version` "v2" or "v2beta1".
[[nodiscard]] Json aggregatedDiscovery(const ResourceRegistry& registry, bool core, const std::string& version);
[[nodiscard]] Json apiVersions(const std::string& serverAddress);
[[nodiscard]] Json apiGroupList(const ResourceRegistry& registry);
// Null when the group is not served.
[[nodiscard]] Json apiGroup(const ResourceRegistry& registry, const std::string& group);
[[nodiscard]] Json apiResourceList(const ResourceRegistry& registry, const std::string& group,
                                   const std::string& version);

[[nodiscard]] Json openApiIndex(const ResourceRegistry& registry);
// `gvPath` "api/v1" or "apis/apps/v1"; null when not served.
[[nodiscard]] Json openApiDocument(const ResourceRegistry& registry, const std::string& gvPath);

} // namespace tolvik::sim
