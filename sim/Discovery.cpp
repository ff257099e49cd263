/*
 * Turns the registry's resource types into the JSON by which Kubernetes clients learn what a
 * server offers. The functions hold no state: apart from versionInfo() and apiVersions(), each
 * walks the registry anew on every call. The aggregated form nests groups, versions and resources
 * in one document, while the legacy form spreads the same data over a group list, a single group
 * and a resource list. openApiIndex() builds each group/version document through openApiDocument()
 * and hashes it into the URL it lists. Where a lookup finds nothing to serve, the result is a null
 * Json, which the caller has to turn into its own answer.
 */
#include "sim/Discovery.h"

#include "sim/Resources.h"

#include <QCryptographicHash>

namespace tolvik::sim {

namespace {

Json responseKind(const std::string& group, const std::string& version, const std::string& kind) {
    return {{"group", group}, {"version", version}, {"kind", kind}};
}

// Depends only on the type's group, resource and kind, so the value stays the same across runs and
// versions. The first 8 digest bytes become 12 Base64 characters, the last one a "=" pad.
std::string storageHash(const ResourceType& t) {
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(t.groupResource() + "/" + t.kind),
                                                 QCryptographicHash::Sha256);
    return digest.left(8).toBase64().toStdString();
}

// Gives "api/v1" for the empty (core) group and "apis/apps/v1" for a named one, without a leading
// slash. openApiDocument() takes exactly this form apart again, so the two must change together.
std::string gvPathOf(const std::string& group, const std::string& version) {
    return group.empty() ? "api/" + version : "apis/" + group + "/" + version;
}

} // namespace

Json versionInfo() {
    // openApiDocument() repeats "v1.32.2" in its info block; keep both equal when raising the
    // version.
    return {{"major", "1"},
            {"minor", "32"},
            {"gitVersion", "v1.32.2"},
            {"gitCommit", "67a30c0adcf52bd3f56ff0893ce19966be12991f"},
            {"gitTreeState", "clean"},
            {"buildDate", "2025-02-12T21:19:47Z"},
            {"goVersion", "go1.23.6"},
            {"compiler", "gc"},
            {"platform", "linux/amd64"}};
}

// `version` only ends up in the apiVersion line; the items are built the same way for "v2" and
// "v2beta1". With no matching group the result is a list with empty items, not null.
Json aggregatedDiscovery(const ResourceRegistry& registry, bool core, const std::string& version) {
    Json items = Json::array();
    std::vector<std::string> groups;
    for (const auto& gv : registry.groupVersions()) {
        // The core group is the one with an empty name: core=true keeps only that group,
        // core=false only the named ones.
        if (core != gv.group.empty()) continue;
        // groupVersions() has one entry per version, so a group with v1 and v2 turns up twice. The
        // linear search keeps the order of first appearance, which a set would lose.
        if (std::find(groups.begin(), groups.end(), gv.group) == groups.end()) groups.push_back(gv.group);
    }
    for (const auto& group : groups) {
        Json versions = Json::array();
        for (const auto& v : registry.versionsOf(group)) {
            Json resources = Json::array();
            for (const ResourceType* t : registry.inGroupVersion(group, v)) {
                Json r = {{"resource", t->plural},
                          {"responseKind", responseKind(t->group, t->version, t->kind)},
                          {"scope", t->namespaced ? "Namespaced" : "Cluster"},
                          {"singularResource", t->singular},
                          {"verbs", t->verbs}};
                // Optional keys are left out when empty rather than written as empty arrays.
                if (!t->shortNames.empty()) r["shortNames"] = t->shortNames;
                if (!t->categories.empty()) r["categories"] = t->categories;
                if (!t->subresources.empty()) {
                    Json subs = Json::array();
                    // A subresource carries its own group, version and kind, since these may
                    // differ from those of its parent.
                    for (const auto& s : t->subresources)
                        subs.push_back({{"subresource", s.name},
                                        {"responseKind", responseKind(s.group, s.version, s.kind)},
                                        {"verbs", s.verbs}});
                    r["subresources"] = subs;
                }
                resources.push_back(std::move(r));
            }
            versions.push_back({{"version", v}, {"resources", resources}, {"freshness", "Current"}});
        }
        // For the core group the name is the empty string, so core=true yields at most one item.
        items.push_back({{"metadata", {{"name", group}, {"creationTimestamp", nullptr}}}, {"versions", versions}});
    }
    return {{"kind", "APIGroupDiscoveryList"},
            {"apiVersion", "apidiscovery.k8s.io/" + version},
            {"metadata", Json::object()},
            {"items", items}};
}

Json apiVersions(const std::string& serverAddress) {
    // Covers the core group only, whose single version is "v1"; named groups are listed by
    // apiGroupList(). The one CIDR matches any IPv4 client, so each is pointed to the same
    // address.
    return {{"kind", "APIVersions"},
            {"versions", {"v1"}},
            {"serverAddressByClientCIDRs", {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", serverAddress}}}}};
}

Json apiGroup(const ResourceRegistry& registry, const std::string& group) {
    auto versions = registry.versionsOf(group);
    // The core group gives null even when it has versions, because it belongs to apiVersions().
    // Past this check the version list has at least one entry, which list[0] below relies on.
    if (group.empty() || versions.empty()) return nullptr;
    Json list = Json::array();
    for (const auto& v : versions) list.push_back({{"groupVersion", group + "/" + v}, {"version", v}});
    // The preferred version is the first one versionsOf() returns, so the registry's order decides
    // it.
    return {{"kind", "APIGroup"},
            {"apiVersion", "v1"},
            {"name", group},
            {"versions", list},
            {"preferredVersion", list[0]}};
}

// Reuses apiGroup() for each named group, once per group however many versions it has.
Json apiGroupList(const ResourceRegistry& registry) {
    Json groups = Json::array();
    std::vector<std::string> seen;
    for (const auto& gv : registry.groupVersions()) {
        if (gv.group.empty() || std::find(seen.begin(), seen.end(), gv.group) != seen.end()) continue;
        seen.push_back(gv.group);
        // Needs an object here, not null: a group named by groupVersions() must also have versions
        // in versionsOf().
        Json g = apiGroup(registry, gv.group);
        // Groups nested in the list go without kind and apiVersion, which only the enclosing
        // document carries.
        g.erase("kind");
        g.erase("apiVersion");
        groups.push_back(std::move(g));
    }
    return {{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", groups}};
}

// Lists each type followed by its subresources as flat entries, for example "pods" and then
// "pods/log". Null when the group/version has no types.
Json apiResourceList(const ResourceRegistry& registry, const std::string& group, const std::string& version) {
    auto types = registry.inGroupVersion(group, version);
    if (types.empty()) return nullptr;
    Json resources = Json::array();
    for (const ResourceType* t : types) {
        Json r = {{"name", t->plural},
                  {"singularName", t->singular},
                  {"namespaced", t->namespaced},
                  {"kind", t->kind},
                  {"verbs", t->verbs}};
        if (!t->shortNames.empty()) r["shortNames"] = t->shortNames;
        if (!t->categories.empty()) r["categories"] = t->categories;
        // Metrics and review types get no storage hash.
        if (!t->metrics && !t->review) r["storageVersionHash"] = storageHash(*t);
        resources.push_back(std::move(r));
        for (const auto& s : t->subresources) {
            Json sub = {{"name", t->plural + "/" + s.name},
                        {"singularName", ""},
                        {"namespaced", t->namespaced},
                        {"kind", s.kind},
                        {"verbs", s.verbs}};
            // Group and version are written only where they differ from the parent's; without them
            // a reader takes those of the list. A scale subresource of autoscaling/v1 under
            // apps/v1 needs them.
            if (s.group != t->group || s.version != t->version) {
                sub["group"] = s.group;
                sub["version"] = s.version;
            }
            resources.push_back(std::move(sub));
        }
    }
    return {{"kind", "APIResourceList"},
            {"apiVersion", "v1"},
            {"groupVersion", group.empty() ? version : group + "/" + version},
            {"resources", resources}};
}

// Costs a full build and dump of each group/version document per call, as the hash is taken over
// the content.
Json openApiIndex(const ResourceRegistry& registry) {
    Json paths = Json::object();
    for (const auto& gv : registry.groupVersions()) {
        std::string path = gvPathOf(gv.group, gv.version);
        Json doc = openApiDocument(registry, path);
        // The hash in the URL changes whenever the document does, so a client may cache by URL.
        // SHA-512 gives 64 bytes, hence 128 hex digits, and left(128) keeps them all.
        std::string hash = QCryptographicHash::hash(QByteArray::fromStdString(doc.dump()), QCryptographicHash::Sha512)
                               .toHex()
                               .toUpper()
                               .left(128)
                               .toStdString();
        paths[path] = {{"serverRelativeURL", "/openapi/v3/" + path + "?hash=" + hash}};
    }
    return {{"paths", paths}};
}

Json openApiDocument(const ResourceRegistry& registry, const std::string& gvPath) {
    std::string group, version;
    // "apis/..." does not match here, since its fourth character is "s" and not a slash, so the
    // order of the two tests is free.
    if (gvPath.rfind("api/", 0) == 0) {
        version = gvPath.substr(4);
    } else if (gvPath.rfind("apis/", 0) == 0) {
        std::string rest = gvPath.substr(5);
        // Splits at the first slash: "apis/apps/v1" gives group "apps" and version "v1". Without a
        // second slash there is no version to look up.
        auto slash = rest.find('/');
        if (slash == std::string::npos) return nullptr;
        group = rest.substr(0, slash);
        version = rest.substr(slash + 1);
    } else {
        return nullptr;
    }
    auto types = registry.inGroupVersion(group, version);
    if (types.empty()) return nullptr;
    // Shared by the create, replace and patch operations below; a client finds out here that the
    // server can validate fields itself.
    Json fieldValidation = {{"name", "fieldValidation"},
                            {"in", "query"},
                            {"description",
                             "fieldValidation instructs the server on how to handle objects in the request "
                             "(POST/PUT/PATCH) containing unknown or duplicate fields. Valid values are: - Ignore - "
                             "Warn (default) - Strict"},
                            {"schema", {{"type", "string"}, {"uniqueItems", true}}}};
    auto param = [](const char* name, const char* type) {
        return Json{{"name", name}, {"in", "query"}, {"schema", {{"type", type}, {"uniqueItems", true}}}};
    };
    Json paths = Json::object();
    // No schemas: kubectl then computes strategic merge patches from its built-in types.
    Json schemas = Json::object();
    for (const ResourceType* t : types) {
        Json gvk = {{"group", t->group}, {"version", t->version}, {"kind", t->kind}};
        // For example "/apis/apps/v1/namespaces/{namespace}/deployments" for a namespaced type and
        // "/api/v1/nodes" for a cluster-wide one. The braces are literal OpenAPI path parameters.
        std::string base = "/" + gvPath + (t->namespaced ? "/namespaces/{namespace}/" : "/") + t->plural;
        Json ok = {{"200", {{"description", "OK"}}}};
        // Metrics types are described as list only, with no path for a single object. This test
        // comes first, so a type that is also a review would be treated as metrics.
        if (t->metrics) {
            paths[base] = {{"get", {{"x-kubernetes-action", "list"}, {"x-kubernetes-group-version-kind", gvk},
                                    {"responses", ok}}}};
            continue;
        }
        // Reviews are only ever posted: no list, and no path with a name.
        if (t->review) {
            paths[base] = {{"post", {{"operationId", "create" + t->kind}, {"x-kubernetes-action", "post"},
                                     {"x-kubernetes-group-version-kind", gvk},
                                     {"parameters", Json::array({param("dryRun", "string"),
                                                                 param("fieldManager", "string"), fieldValidation})},
                                     {"responses", ok}}}};
            continue;
        }
        paths[base] = {
            {"get", {{"operationId", "list" + t->kind}, {"x-kubernetes-action", "list"},
                     {"x-kubernetes-group-version-kind", gvk},
                     {"parameters", Json::array({param("labelSelector", "string"), param("fieldSelector", "string"),
                                                 param("limit", "integer"), param("watch", "boolean")})},
                     {"responses", ok}}},
            {"post", {{"operationId", "create" + t->kind}, {"x-kubernetes-action", "post"},
                      {"x-kubernetes-group-version-kind", gvk},
                      {"parameters", Json::array({param("dryRun", "string"), param("fieldManager", "string"),
                                                  fieldValidation})},
                      {"responses", ok}}}};
        // Operations on one object sit under its name. Only patch also offers "force", next to the
        // parameters it shares with put.
        paths[base + "/{name}"] = {
            {"get", {{"operationId", "read" + t->kind}, {"x-kubernetes-action", "get"},
                     {"x-kubernetes-group-version-kind", gvk}, {"responses", ok}}},
            {"put", {{"operationId", "replace" + t->kind}, {"x-kubernetes-action", "put"},
                     {"x-kubernetes-group-version-kind", gvk},
                     {"parameters", Json::array({param("dryRun", "string"), param("fieldManager", "string"),
                                                 fieldValidation})},
                     {"responses", ok}}},
            {"patch", {{"operationId", "patch" + t->kind}, {"x-kubernetes-action", "patch"},
                       {"x-kubernetes-group-version-kind", gvk},
                       {"parameters", Json::array({param("dryRun", "string"), param("fieldManager", "string"),
                                                   fieldValidation, param("force", "boolean")})},
                       {"responses", ok}}},
            {"delete", {{"operationId", "delete" + t->kind}, {"x-kubernetes-action", "delete"},
                        {"x-kubernetes-group-version-kind", gvk}, {"responses", ok}}}};
    }
    return {{"openapi", "3.0.0"},
            {"info", {{"title", "Kubernetes"}, {"version", "v1.32.2"}}},
            {"paths", paths},
            {"components", {{"schemas", schemas}}}};
}

} // namespace tolvik::sim
