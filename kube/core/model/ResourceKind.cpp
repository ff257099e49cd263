/*
 * Answers from one constant table what the built-in kinds are called, where the API server has
 * them and how they are shown, and builds the references the rest of the program addresses
 * collections with. An enumerator's value is its row number, so the enumeration and the table must
 * keep the same order. A reference comes either from a table row or from a custom resource
 * definition, and its builtin field tells the two apart afterwards. Looking up a manifest's kind
 * tries the table first and the definitions second.
 */
#include "kube/core/model/ResourceKind.h"

#include "kube/core/l10n/L10n.h"
#include "kube/core/model/TextCase.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tolvik {

namespace {

// The views point at string literals, so those handed out by the accessors below stay valid for
// the whole run. localisedLabel marks a label that is also the key of a translation.
struct KindFacts {
    std::string_view rawValue;
    std::string_view label;
    bool localisedLabel;
    std::string_view kindName;
    std::string_view symbol;
    std::string_view plural;
    std::string_view apiRoot;
};

// Table order is the kinds' order.
constexpr KindFacts kFacts[] = {
    {"pods", "Pods", false, "Pod", "shippingbox", "pods", "/api/v1"},
    {"deployments", "Deployments", false, "Deployment", "square.stack.3d.up", "deployments", "/apis/apps/v1"},
    {"replicaSets", "ReplicaSets", false, "ReplicaSet", "square.on.square", "replicasets", "/apis/apps/v1"},
    {"statefulSets", "StatefulSets", false, "StatefulSet", "square.stack.3d.down.right", "statefulsets", "/apis/apps/v1"},
    {"daemonSets", "DaemonSets", false, "DaemonSet", "circle.hexagongrid", "daemonsets", "/apis/apps/v1"},
    {"jobs", "Jobs", false, "Job", "checkmark.circle", "jobs", "/apis/batch/v1"},
    {"cronJobs", "CronJobs", false, "CronJob", "clock.arrow.2.circlepath", "cronjobs", "/apis/batch/v1"},
    {"services", "Services", false, "Service", "network", "services", "/api/v1"},
    {"ingresses", "Ingresses", false, "Ingress", "arrow.down.right.circle", "ingresses", "/apis/networking.k8s.io/v1"},
    {"configMaps", "ConfigMaps", false, "ConfigMap", "doc.text", "configmaps", "/api/v1"},
    {"secrets", "Secrets", false, "Secret", "key", "secrets", "/api/v1"},
    {"persistentVolumeClaims", "Volume Claims", true, "PersistentVolumeClaim", "externaldrive", "persistentvolumeclaims", "/api/v1"},
    {"persistentVolumes", "PersistentVolumes", false, "PersistentVolume", "internaldrive", "persistentvolumes", "/api/v1"},
    {"storageClasses", "StorageClasses", false, "StorageClass", "cylinder", "storageclasses", "/apis/storage.k8s.io/v1"},
    {"networkPolicies", "NetworkPolicies", false, "NetworkPolicy", "shield", "networkpolicies", "/apis/networking.k8s.io/v1"},
    {"horizontalPodAutoscalers", "HPAs", true, "HorizontalPodAutoscaler", "arrow.up.arrow.down.circle", "horizontalpodautoscalers", "/apis/autoscaling/v2"},
    {"nodes", "Nodes", false, "Node", "server.rack", "nodes", "/api/v1"},
    {"namespaces", "Namespaces", false, "Namespace", "square.grid.3x3", "namespaces", "/api/v1"},
    {"events", "Events", false, "Event", "bell", "events", "/api/v1"},
};
// This catches a missing or extra row but not two rows in the wrong order, which would silently
// give one kind the facts of another.
static_assert(std::size(kFacts) == 19);

// There is no range check: the kind must be one of the enumerators.
const KindFacts& facts(ResourceKind kind) { return kFacts[static_cast<std::size_t>(kind)]; }

} // namespace

namespace ResourceKinds {

const std::array<ResourceKind, 19>& allCases() noexcept {
    // Built at compile time by casting 0 to 18, which relies on the enumerators being consecutive
    // and starting at 0. A new kind means changing the 19 here, in the header and in the assertion
    // above.
    static constexpr std::array<ResourceKind, 19> all = [] {
        std::array<ResourceKind, 19> kinds{};
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = static_cast<ResourceKind>(i);
        return kinds;
    }();
    return all;
}

std::optional<ResourceKind> fromRawValue(std::string_view text) noexcept {
    for (ResourceKind kind : allCases()) {
        if (facts(kind).rawValue == text) return kind;
    }
    return std::nullopt;
}

std::string_view rawValue(ResourceKind kind) noexcept { return facts(kind).rawValue; }

std::string label(ResourceKind kind) {
    const KindFacts& f = facts(kind);
    return f.localisedLabel ? L10n::t(f.label) : std::string(f.label);
}

std::string_view kindName(ResourceKind kind) noexcept { return facts(kind).kindName; }
std::string_view symbol(ResourceKind kind) noexcept { return facts(kind).symbol; }
std::string_view plural(ResourceKind kind) noexcept { return facts(kind).plural; }
std::string_view apiRoot(ResourceKind kind) noexcept { return facts(kind).apiRoot; }

// The cluster-wide kinds are the exceptions listed, so a newly added kind counts as namespaced
// until it is named here. isDeletable works the same way, while isScalable and isCordonable list
// the kinds that qualify.
bool isNamespaced(ResourceKind kind) noexcept {
    return kind != ResourceKind::persistentVolumes && kind != ResourceKind::storageClasses && kind != ResourceKind::nodes &&
           kind != ResourceKind::namespaces;
}

bool isScalable(ResourceKind kind) noexcept {
    return kind == ResourceKind::deployments || kind == ResourceKind::replicaSets || kind == ResourceKind::statefulSets;
}

bool isDeletable(ResourceKind kind) noexcept {
    return kind != ResourceKind::nodes && kind != ResourceKind::namespaces && kind != ResourceKind::events;
}

bool isCordonable(ResourceKind kind) noexcept { return kind == ResourceKind::nodes; }

ResourceRef ref(ResourceKind kind) {
    const KindFacts& f = facts(kind);
    // The values are matched to fields by position. The four flags are all bool, so swapping two
    // would still compile.
    return ResourceRef{std::string(f.apiRoot), std::string(f.plural), label(kind), std::string(f.symbol),
                       isNamespaced(kind), isScalable(kind), isDeletable(kind), isCordonable(kind), kind};
}

} // namespace ResourceKinds

std::string ResourceRef::apiVersion() const {
    // One segment after the core root's prefix, group and version after the groups' prefix.
    constexpr std::pair<std::string_view, std::ptrdiff_t> kRoots[] = {{"/api/", 0}, {"/apis/", 1}};
    // "/api/v1" leaves "v1" with no slash and "/apis/apps/v1" leaves "apps/v1" with one, as each
    // prefix requires. "/apis/" roots do not match "/api/", because an "s" stands where that
    // prefix has its slash.
    for (const auto& [prefix, slashes] : kRoots) {
        if (!std::string_view(apiRoot).starts_with(prefix)) continue;
        const std::string rest = apiRoot.substr(prefix.size());
        // The emptiness test must come first, as front and back need a character. The edge tests
        // reject "/apis/apps/", whose rest "apps/" has the right number of slashes but no version.
        if (!rest.empty() && rest.front() != '/' && rest.back() != '/' && std::count(rest.begin(), rest.end(), '/') == slashes) return rest;
    }
    return {};
}

// A built-in label is display text, plural and sometimes translated, so the kind is taken from the
// table instead.
std::string ResourceRef::kind() const { return builtin ? std::string(ResourceKinds::kindName(*builtin)) : label; }

ResourceRef CRDInfo::ref() const {
    // The empty builtin is what later sends such a reference to customSummary and makes kind()
    // return the label.
    return ResourceRef{"/apis/" + group + "/" + version, plural, kind, "puzzlepiece.extension", namespaced, false, true, false, std::nullopt};
}

namespace ResourceKindLookup {

std::optional<ResourceRef> resolve(std::string_view kind, std::string_view apiVersion, const std::vector<CRDInfo>& crds) {
    for (ResourceKind builtin : ResourceKinds::allCases()) {
        if (equalIgnoringCase(ResourceKinds::kindName(builtin), kind)) return ResourceKinds::ref(builtin);
    }
    for (const CRDInfo& crd : crds) {
        // The parts are compared in place without joining them. The length test must precede the
        // others, as it keeps the index and both substr calls in range: group "tools" and version
        // "v1" need 5 + 1 + 2 = 8 characters, with the slash at index 5.
        if (equalIgnoringCase(crd.kind, kind) && apiVersion.size() == crd.group.size() + 1 + crd.version.size() &&
            apiVersion.substr(0, crd.group.size()) == crd.group && apiVersion[crd.group.size()] == '/' &&
            apiVersion.substr(crd.group.size() + 1) == crd.version) {
            return crd.ref();
        }
    }
    return std::nullopt;
}

} // namespace ResourceKindLookup

} // namespace tolvik

// Covers the same fields as the defaulted equality, so equal references hash alike. A field that
// equality ignored must not be added here.
std::size_t std::hash<tolvik::ResourceRef>::operator()(const tolvik::ResourceRef& ref) const noexcept {
    std::size_t h = std::hash<std::string>{}(ref.apiRoot);
    auto combine = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    combine(std::hash<std::string>{}(ref.plural));
    combine(std::hash<std::string>{}(ref.label));
    combine(std::hash<std::string>{}(ref.symbol));
    // The flags are packed into one number with a bit each: namespaced and deletable alone give 1
    // + 4 = 5.
    combine((ref.isNamespaced ? 1u : 0u) | (ref.isScalable ? 2u : 0u) | (ref.isDeletable ? 4u : 0u) | (ref.isCordonable ? 8u : 0u));
    // Adding 1 keeps pods, whose value is 0, apart from a reference without a built-in kind.
    combine(ref.builtin ? static_cast<std::size_t>(*ref.builtin) + 1 : 0);
    return h;
}
