// ResourceRegistry: every collection the local API server serves, built-in and custom.
//
// A ResourceType names a collection (group, version, plural), its kind and scope, the
// facts discovery publishes (verbs, short names, categories, subresources) and how writes
// treat it (status subresource, generation). Custom resources are added and removed as
// CustomResourceDefinitions are stored.
//
//   const ResourceType* pods = registry.find("", "v1", "pods");
//   const ResourceType* web = registry.findKind("apps/v1", "Deployment");
//
// Pointers stay valid as long as the registry lives (removed custom types are retired, not freed).
#pragma once

#include "sim/Json.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvik::sim {

struct SubresourceInfo {
    std::string name;
    std::string group;
    std::string version;
    std::string kind;
    std::vector<std::string> verbs;
};

struct ResourceType {
    std::string group;
    std::string version;
    std::string kind;
    std::string plural;
    std::string singular;
    bool namespaced = true;
    std::vector<std::string> shortNames;
    std::vector<std::string> categories;
    std::vector<std::string> verbs;
    std::vector<SubresourceInfo> subresources;
    bool hasStatus = false;      // writes to the main endpoint keep the stored status
    bool hasGeneration = false;  // metadata.generation counts changes outside metadata and status
    bool custom = false;         // served for a CustomResourceDefinition
    bool metrics = false;        // metrics.k8s.io: computed, read-only
    bool review = false;         // create-only, answered at once and never stored (access and identity reviews)
    std::string crdName;         // for custom resources
    Json printerColumns = Json::array();  // additionalPrinterColumns of a custom resource

    [[nodiscard]] std::string apiVersion() const { return group.empty() ? version : group + "/" + version; }
    // "configmaps" or "deployments.apps": the name used in error messages.
    [[nodiscard]] std::string groupResource() const { return group.empty() ? plural : plural + "." + group; }
    [[nodiscard]] std::string basePath() const {
        return group.empty() ? "/api/" + version : "/apis/" + group + "/" + version;
    }
    [[nodiscard]] std::string listKind() const { return kind + "List"; }
    [[nodiscard]] const SubresourceInfo* subresource(std::string_view name) const;
    [[nodiscard]] bool hasVerb(std::string_view verb) const;
};

// One served group/version, in discovery order.
struct GroupVersion {
    std::string group;
    std::string version;
};

class ResourceRegistry {
public:
    ResourceRegistry();
    ~ResourceRegistry();
    ResourceRegistry(const ResourceRegistry&) = delete;
    ResourceRegistry& operator=(const ResourceRegistry&) = delete;

    [[nodiscard]] const ResourceType* find(std::string_view group, std::string_view version,
                                           std::string_view plural) const;
    [[nodiscard]] const ResourceType* findKind(std::string_view apiVersion, std::string_view kind) const;
    [[nodiscard]] const ResourceType* findByKindName(std::string_view group, std::string_view kind) const;
    [[nodiscard]] std::vector<const ResourceType*> all() const;
    [[nodiscard]] std::vector<const ResourceType*> inGroupVersion(std::string_view group,
                                                                  std::string_view version) const;
    // Served group/versions: the core group first, then groups in registration order.
    [[nodiscard]] std::vector<GroupVersion> groupVersions() const;
    // Versions of a group, preferred first.
    [[nodiscard]] std::vector<std::string> versionsOf(std::string_view group) const;

    // Registers the served versions of a stored CustomResourceDefinition (replacing earlier ones).
    void addCustom(const Json& crd);
    void removeCustom(std::string_view crdName);

private:
    void addBuiltins();
    ResourceType& add(ResourceType type);
    ResourceType* addType(std::string group, std::string version, std::string plural, std::string singular,
                          std::string kind, bool namespaced, std::vector<std::string> shortNames,
                          std::vector<std::string> categories, bool status, bool scale, bool generation);

    std::vector<std::unique_ptr<ResourceType>> m_types;
    std::vector<std::unique_ptr<ResourceType>> m_retired;
};

} // namespace tolvik::sim
