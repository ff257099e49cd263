// Resource kinds and references: where a collection lives on the API server and how the
// interface shows it.
//
// ResourceKind is the fixed table of the 19 built-in kinds, in sidebar order. A
// ResourceRef addresses one collection (API root and plural) and carries its label,
// symbol and the action flags the menus are driven by; it is made from a built-in kind
// or from a custom resource definition (CRDInfo). ResourceKindLookup maps a manifest's
// kind and apiVersion to a reference.
//
//   ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
//   auto ref = ResourceKindLookup::resolve("deployment", "apps/v1", crds);   // deployments
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

enum class ResourceKind : std::uint8_t {
    pods,
    deployments,
    replicaSets,
    statefulSets,
    daemonSets,
    jobs,
    cronJobs,
    services,
    ingresses,
    configMaps,
    secrets,
    persistentVolumeClaims,
    persistentVolumes,
    storageClasses,
    networkPolicies,
    horizontalPodAutoscalers,
    nodes,
    namespaces,
    events,
};

struct ResourceRef;

// The facts of the built-in kinds. Every function is pure; labels of "Volume Claims" and
// "HPAs" are read through the localisation each time.
namespace ResourceKinds {

// The 19 kinds in table order.
[[nodiscard]] const std::array<ResourceKind, 19>& allCases() noexcept;
// The kind whose case name (its raw value and id, e.g. "replicaSets") equals `text`
// exactly; nothing for any other text.
[[nodiscard]] std::optional<ResourceKind> fromRawValue(std::string_view text) noexcept;
[[nodiscard]] std::string_view rawValue(ResourceKind kind) noexcept;
[[nodiscard]] std::string label(ResourceKind kind);
[[nodiscard]] std::string_view kindName(ResourceKind kind) noexcept;  // the Kubernetes "kind"
[[nodiscard]] std::string_view symbol(ResourceKind kind) noexcept;
[[nodiscard]] std::string_view plural(ResourceKind kind) noexcept;
[[nodiscard]] std::string_view apiRoot(ResourceKind kind) noexcept;
[[nodiscard]] bool isNamespaced(ResourceKind kind) noexcept;
[[nodiscard]] bool isScalable(ResourceKind kind) noexcept;
[[nodiscard]] bool isDeletable(ResourceKind kind) noexcept;
[[nodiscard]] bool isCordonable(ResourceKind kind) noexcept;
// The reference of a built-in kind, its label in the language in effect now.
[[nodiscard]] ResourceRef ref(ResourceKind kind);

} // namespace ResourceKinds

// One collection on the API server; a value with mutable fields.
struct ResourceRef {
    std::string apiRoot;  // "/api/v1", "/apis/apps/v1", ...; no trailing slash
    std::string plural;   // the collection's path segment
    std::string label;
    std::string symbol;
    bool isNamespaced = false;
    bool isScalable = false;
    bool isDeletable = false;
    bool isCordonable = false;
    std::optional<ResourceKind> builtin;  // the built-in kind it was made from

    // apiRoot "/" plural; two references with one id can differ in other fields.
    [[nodiscard]] std::string id() const { return apiRoot + "/" + plural; }
    // The apiVersion of the collection's objects as manifests write it: "v1" for the core
    // root "/api/v1", group "/" version for "/apis/<group>/<version>"; empty for any other root.
    [[nodiscard]] std::string apiVersion() const;
    // Their kind: the built-in kind's Kubernetes kind, else the label (a custom resource's
    // reference is labelled with its kind).
    [[nodiscard]] std::string kind() const;

    friend bool operator==(const ResourceRef&, const ResourceRef&) = default;
};

// One custom resource definition read from the cluster.
struct CRDInfo {
    std::string group;
    std::string version;
    std::string plural;
    std::string kind;
    bool namespaced = false;

    // "/apis/" group "/" version, the CRD's plural, its kind as label (not localised),
    // the puzzle-piece symbol; deletable, never scalable or cordonable.
    [[nodiscard]] ResourceRef ref() const;

    friend bool operator==(const CRDInfo&, const CRDInfo&) = default;
};

namespace ResourceKindLookup {

// The built-in kind whose Kubernetes kind equals `kind` ignoring case (the apiVersion is
// not consulted for them); else the first CRD whose kind equals `kind` ignoring case and
// whose group "/" version equals `apiVersion` exactly; else nothing.
[[nodiscard]] std::optional<ResourceRef> resolve(std::string_view kind, std::string_view apiVersion, const std::vector<CRDInfo>& crds);

} // namespace ResourceKindLookup

} // namespace tolvik

template <>
struct std::hash<tolvik::ResourceRef> {
    std::size_t operator()(const tolvik::ResourceRef& ref) const noexcept;
};
