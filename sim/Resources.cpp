/*
 * Holds the set of served collections, built-in ones first and custom ones behind them, in one
 * vector of owning pointers. Lookups walk that vector from the front and hand out raw pointers
 * into it, so its order decides which match is found first and how groups are listed. Versions are
 * ranked by parsing their names when asked for, not when a type is added. Storing a definition
 * again goes through removal first: its old types move to a second vector, where lookups no longer
 * see them but their addresses stay good.
 */
#include "sim/Resources.h"

#include <algorithm>
#include <charconv>

namespace tolvik::sim {

namespace {
// The default that add() fills in when a type arrives without verbs. A type that allows less must
// bring its own list or have it overwritten afterwards, as namespaces and the reviews do.
const std::vector<std::string> kAllVerbs = {"create", "delete", "deletecollection", "get", "list", "patch",
                                            "update", "watch"};
const std::vector<std::string> kStatusVerbs = {"get", "patch", "update"};

// A status subresource carries the kind of its parent, so discovery publishes the parent's own
// group, version and kind for it.
SubresourceInfo statusOf(const std::string& group, const std::string& version, const std::string& kind) {
    return {"status", group, version, kind, kStatusVerbs};
}

// Scale is one shared kind whatever it scales: a deployment in group apps still answers with
// autoscaling/v1, which is what scaleOf in RestApi.cpp builds.
SubresourceInfo scaleSub() {
    return {"scale", "autoscaling", "v1", "Scale", kStatusVerbs};
}

// Kubernetes version order: v1 > v1beta2 > v1beta1 > v1alpha1 > anything else (by name).
struct VersionKey {
    int level;  // 3 GA, 2 beta, 1 alpha, 0 other
    // For v2beta3 major is 2 and minor is 3. A GA version such as v2 keeps minor at 0.
    int major;
    int minor;
    std::string name;
};

// Reads the digits after "v", then an optional beta or alpha with its own number. Input that does
// not fit this form falls back to level 0 with the whole name as its key: v1beta2 gives level 2,
// major 1, minor 2, while v1beta and v1beta2x both end at level 0.
VersionKey versionKey(const std::string& v) {
    VersionKey key{0, 0, 0, v};
    if (v.size() < 2 || v[0] != 'v') return key;
    std::size_t i = 1;
    int major = 0;
    // from_chars does not throw: no digits or a number too large for int show up in ec, and p
    // marks the first character it did not use.
    auto [p, ec] = std::from_chars(v.data() + 1, v.data() + v.size(), major);
    if (ec != std::errc() || p == v.data() + 1) return key;
    i = static_cast<std::size_t>(p - v.data());
    if (i == v.size()) return {3, major, 0, v};
    std::string rest = v.substr(i);
    int level = 0;
    std::size_t skip = 0;
    if (rest.rfind("beta", 0) == 0) {
        level = 2;
        skip = 4;
    } else if (rest.rfind("alpha", 0) == 0) {
        level = 1;
        skip = 5;
    } else {
        return key;
    }
    int minor = 0;
    auto [p2, ec2] = std::from_chars(rest.data() + skip, rest.data() + rest.size(), minor);
    // The second number must reach the end of the name, otherwise v1beta2x would rank as v1beta2.
    if (ec2 != std::errc() || p2 != rest.data() + rest.size()) return key;
    return {level, major, minor, v};
}

// Ordering for the sort in versionsOf: true when a is preferred, so larger numbers come first. v1
// and v01 give equal keys; neither is before the other, and the stable sort leaves them in
// registration order.
bool versionBefore(const std::string& a, const std::string& b) {
    auto ka = versionKey(a), kb = versionKey(b);
    if (ka.level != kb.level) return ka.level > kb.level;
    // Level 0 keys have no usable numbers, so the names decide, in ascending order.
    if (ka.level == 0) return ka.name < kb.name;
    if (ka.major != kb.major) return ka.major > kb.major;
    return ka.minor > kb.minor;
}

// Tolerates what a stored definition may hold: a missing value or a non-array gives an empty list,
// and elements that are not strings are skipped.
std::vector<std::string> stringsOf(const Json* value) {
    std::vector<std::string> out;
    if (value && value->is_array()) {
        for (const auto& v : *value)
            if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
}
} // namespace

// The pointer leads into this type's own vector, so it holds until that vector is changed.
// addBuiltins still edits the vectors after registering a type.
const SubresourceInfo* ResourceType::subresource(std::string_view name) const {
    for (const auto& s : subresources)
        if (s.name == name) return &s;
    return nullptr;
}

// Compares API verbs such as "deletecollection", exactly and in lower case, not HTTP methods.
bool ResourceType::hasVerb(std::string_view verb) const {
    return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

// Built-ins are in place before the first lookup can run. RestApi::evict relies on this when it
// uses the disruption budget type without a null check.
ResourceRegistry::ResourceRegistry() {
    addBuiltins();
}

ResourceRegistry::~ResourceRegistry() = default;

// Leaves verbs empty so that add() supplies the full set, and returns a mutable pointer so that
// addBuiltins can adjust verbs and subresources afterwards.
ResourceType* ResourceRegistry::addType(std::string group, std::string version, std::string plural,
                                        std::string singular, std::string kind, bool namespaced,
                                        std::vector<std::string> shortNames, std::vector<std::string> categories,
                                        bool status, bool scale, bool generation) {
    ResourceType t;
    t.group = std::move(group);
    t.version = std::move(version);
    t.kind = std::move(kind);
    t.plural = std::move(plural);
    t.singular = std::move(singular);
    t.namespaced = namespaced;
    t.shortNames = std::move(shortNames);
    t.categories = std::move(categories);
    t.hasStatus = status;
    t.hasGeneration = generation;
    if (scale) t.subresources.push_back(scaleSub());
    // Reads the fields of t because the parameters were moved from above. Status follows scale to
    // keep the subresources in name order.
    if (status) t.subresources.push_back(statusOf(t.group, t.version, t.kind));
    return &add(std::move(t));
}

// Each type gets its own heap allocation, so growth of the vector moves the owning pointers but
// not the types, and references already returned stay valid. Duplicates are not checked: find()
// returns the earlier entry.
ResourceType& ResourceRegistry::add(ResourceType type) {
    if (type.verbs.empty()) type.verbs = kAllVerbs;
    m_types.push_back(std::make_unique<ResourceType>(std::move(type)));
    return *m_types.back();
}

// Registration order is visible outside: groupVersions lists groups by first appearance, so the
// core types must stay at the top.
void ResourceRegistry::addBuiltins() {
    // Shorthand for the core group, whose name is empty and whose version is v1. It passes false
    // for scale and generation, so a core type gets neither from here.
    auto core = [&grouped = *this](std::string plural, std::string singular, std::string kind, bool namespaced,
                                   std::vector<std::string> shortNames, std::vector<std::string> categories,
                                   bool status) {
        return grouped.addType("", "v1", std::move(plural), std::move(singular), std::move(kind), namespaced,
                               std::move(shortNames), std::move(categories), status, false, false);
    };
    ResourceType* pods = core("pods", "pod", "Pod", true, {"po"}, {"all"}, true);
    // The assignment replaces the whole list, including the status entry addType had just put
    // there, which is why statusOf is repeated at the end.
    pods->subresources = {
        {"attach", "", "v1", "PodAttachOptions", {"create", "get"}},
        {"binding", "", "v1", "Binding", {"create"}},
        {"ephemeralcontainers", "", "v1", "Pod", kStatusVerbs},
        {"eviction", "policy", "v1", "Eviction", {"create"}},
        {"exec", "", "v1", "PodExecOptions", {"create", "get"}},
        {"log", "", "v1", "Pod", {"get"}},
        {"portforward", "", "v1", "PodPortForwardOptions", {"create", "get"}},
        {"proxy", "", "v1", "PodProxyOptions", {"create", "delete", "get", "patch", "update"}},
        statusOf("", "v1", "Pod"),
    };
    core("services", "service", "Service", true, {"svc"}, {"all"}, true);
    core("configmaps", "configmap", "ConfigMap", true, {"cm"}, {}, false);
    core("secrets", "secret", "Secret", true, {}, {}, false);
    core("persistentvolumeclaims", "persistentvolumeclaim", "PersistentVolumeClaim", true, {"pvc"}, {}, true);
    core("persistentvolumes", "persistentvolume", "PersistentVolume", false, {"pv"}, {}, true);
    ResourceType* nodes = core("nodes", "node", "Node", false, {"no"}, {}, true);
    // Inserted at the front so that proxy precedes the status entry already present.
    nodes->subresources.insert(nodes->subresources.begin(),
                               {"proxy", "", "v1", "NodeProxyOptions", {"create", "delete", "get", "patch", "update"}});
    ResourceType* namespaces = core("namespaces", "namespace", "Namespace", false, {"ns"}, {}, true);
    // The full set without deletecollection, so RestApi::resource answers a DELETE on the whole
    // namespaces collection with 405.
    namespaces->verbs = {"create", "delete", "get", "list", "patch", "update", "watch"};
    namespaces->subresources.insert(namespaces->subresources.begin(),
                                    {"finalize", "", "v1", "Namespace", {"update"}});
    core("endpoints", "endpoints", "Endpoints", true, {"ep"}, {}, false);
    core("events", "event", "Event", true, {"ev"}, {}, false);
    ResourceType* sa = core("serviceaccounts", "serviceaccount", "ServiceAccount", true, {"sa"}, {}, false);
    sa->subresources.push_back({"token", "authentication.k8s.io", "v1", "TokenRequest", {"create"}});

    // The last three flags are status, scale and generation. DaemonSet below passes false for
    // scale, since its pod count follows the nodes rather than a replica number.
    addType("apps", "v1", "deployments", "deployment", "Deployment", true, {"deploy"}, {"all"}, true, true, true);
    addType("apps", "v1", "replicasets", "replicaset", "ReplicaSet", true, {"rs"}, {"all"}, true, true, true);
    addType("apps", "v1", "statefulsets", "statefulset", "StatefulSet", true, {"sts"}, {"all"}, true, true, true);
    addType("apps", "v1", "daemonsets", "daemonset", "DaemonSet", true, {"ds"}, {"all"}, true, false, true);
    addType("batch", "v1", "jobs", "job", "Job", true, {}, {"all"}, true, false, true);
    addType("batch", "v1", "cronjobs", "cronjob", "CronJob", true, {"cj"}, {"all"}, true, false, true);
    addType("networking.k8s.io", "v1", "ingresses", "ingress", "Ingress", true, {"ing"}, {}, true, false, true);
    addType("networking.k8s.io", "v1", "networkpolicies", "networkpolicy", "NetworkPolicy", true, {"netpol"}, {},
            false, false, true);
    addType("discovery.k8s.io", "v1", "endpointslices", "endpointslice", "EndpointSlice", true, {}, {}, false, false,
            false);
    addType("storage.k8s.io", "v1", "storageclasses", "storageclass", "StorageClass", false, {"sc"}, {}, false,
            false, false);
    addType("autoscaling", "v2", "horizontalpodautoscalers", "horizontalpodautoscaler", "HorizontalPodAutoscaler",
            true, {"hpa"}, {"all"}, true, false, true);
    addType("policy", "v1", "poddisruptionbudgets", "poddisruptionbudget", "PodDisruptionBudget", true, {"pdb"}, {},
            true, false, true);
    addType("apiextensions.k8s.io", "v1", "customresourcedefinitions", "customresourcedefinition",
            "CustomResourceDefinition", false, {"crd", "crds"}, {"api-extensions"}, true, false, true);

    // These types accept create alone and store nothing. The verbs must be overwritten after
    // addType, because add() has already filled the empty list with the full set.
    for (auto [group, plural, singular, kind] :
         {std::tuple{"authentication.k8s.io", "selfsubjectreviews", "selfsubjectreview", "SelfSubjectReview"},
          std::tuple{"authorization.k8s.io", "selfsubjectaccessreviews", "selfsubjectaccessreview",
                     "SelfSubjectAccessReview"},
          std::tuple{"authorization.k8s.io", "selfsubjectrulesreviews", "selfsubjectrulesreview",
                     "SelfSubjectRulesReview"}}) {
        ResourceType* review = addType(group, "v1", plural, singular, kind, false, {}, {}, false, false, false);
        review->verbs = {"create"};
        review->review = true;
    }

    // Metrics reuse the plurals "nodes" and "pods" of the core group, so a lookup by plural is
    // unambiguous only together with the group. The verbs are set before add(), which then leaves
    // them alone.
    for (auto [plural, kind, namespaced] :
         {std::tuple{"nodes", "NodeMetrics", false}, std::tuple{"pods", "PodMetrics", true}}) {
        ResourceType t;
        t.group = "metrics.k8s.io";
        t.version = "v1beta1";
        t.plural = plural;
        t.singular = "";
        t.kind = kind;
        t.namespaced = namespaced;
        t.verbs = {"get", "list"};
        t.metrics = true;
        add(std::move(t));
    }
}

const ResourceType* ResourceRegistry::find(std::string_view group, std::string_view version,
                                           std::string_view plural) const {
    for (const auto& t : m_types)
        if (t->plural == plural && t->version == version && t->group == group) return t.get();
    return nullptr;
}

// Splits at the first slash: "apps/v1" gives group apps and version v1, while a bare "v1" leaves
// the group empty, which is the core group. Metrics types are passed over, so PodMetrics finds
// nothing here.
const ResourceType* ResourceRegistry::findKind(std::string_view apiVersion, std::string_view kind) const {
    std::string_view group, version = apiVersion;
    if (auto slash = apiVersion.find('/'); slash != std::string_view::npos) {
        group = apiVersion.substr(0, slash);
        version = apiVersion.substr(slash + 1);
    }
    for (const auto& t : m_types)
        if (t->kind == kind && t->version == version && t->group == group && !t->metrics) return t.get();
    return nullptr;
}

// Walks the versions in preference order on the outside, so a kind served as v1beta1 and v1
// resolves to v1 even if v1beta1 was registered first.
const ResourceType* ResourceRegistry::findByKindName(std::string_view group, std::string_view kind) const {
    auto versions = versionsOf(group);
    for (const auto& v : versions) {
        for (const auto& t : m_types)
            if (t->kind == kind && t->group == group && t->version == v) return t.get();
    }
    return nullptr;
}

std::vector<const ResourceType*> ResourceRegistry::all() const {
    std::vector<const ResourceType*> out;
    for (const auto& t : m_types) out.push_back(t.get());
    return out;
}

std::vector<const ResourceType*> ResourceRegistry::inGroupVersion(std::string_view group,
                                                                  std::string_view version) const {
    std::vector<const ResourceType*> out;
    for (const auto& t : m_types)
        if (t->group == group && t->version == version) out.push_back(t.get());
    return out;
}

// Collects the distinct groups by first appearance, then expands each with its ranked versions. A
// custom group therefore follows the built-in ones, unless it shares a name with one of them.
std::vector<GroupVersion> ResourceRegistry::groupVersions() const {
    std::vector<std::string> groups;
    for (const auto& t : m_types)
        if (std::find(groups.begin(), groups.end(), t->group) == groups.end()) groups.push_back(t->group);
    std::vector<GroupVersion> out;
    for (const auto& g : groups)
        for (const auto& v : versionsOf(g)) out.push_back({g, v});
    return out;
}

std::vector<std::string> ResourceRegistry::versionsOf(std::string_view group) const {
    std::vector<std::string> versions;
    for (const auto& t : m_types)
        if (t->group == group && std::find(versions.begin(), versions.end(), t->version) == versions.end())
            versions.push_back(t->version);
    std::stable_sort(versions.begin(), versions.end(), versionBefore);
    return versions;
}

// The old types are removed before the new definition is looked at, so a definition without spec,
// names or a versions array ends with nothing served for it.
void ResourceRegistry::addCustom(const Json& crd) {
    std::string name = str(crd, {"metadata", "name"});
    removeCustom(name);
    const Json* spec = at(crd, {"spec"});
    if (!spec) return;
    std::string group = str(*spec, {"group"});
    const Json* names = at(*spec, {"names"});
    const Json* versions = at(*spec, {"versions"});
    if (!names || !versions || !versions->is_array()) return;
    for (const auto& v : *versions) {
        // A version without the served field counts as served.
        if (!boolean(v, {"served"}, true)) continue;
        ResourceType t;
        t.group = group;
        t.version = str(v, {"name"});
        t.kind = str(*names, {"kind"});
        t.plural = str(*names, {"plural"});
        t.singular = str(*names, {"singular"});
        // A definition may leave out the singular; the lower-cased kind stands in, so CronTab
        // becomes crontab.
        if (t.singular.empty()) {
            t.singular = t.kind;
            std::transform(t.singular.begin(), t.singular.end(), t.singular.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        // A scope other than "Namespaced", including a missing one, makes the type cluster-scoped.
        t.namespaced = str(*spec, {"scope"}) == "Namespaced";
        t.shortNames = stringsOf(at(*names, {"shortNames"}));
        t.categories = stringsOf(at(*names, {"categories"}));
        t.verbs = kAllVerbs;
        t.custom = true;
        t.hasGeneration = true;
        t.crdName = name;
        if (const Json* cols = at(v, {"additionalPrinterColumns"}); cols && cols->is_array()) t.printerColumns = *cols;
        if (at(v, {"subresources", "scale"})) t.subresources.push_back(scaleSub());
        // Presence is what counts, so an empty object turns status on. The flag and the
        // subresource entry must be set together: one governs writes to the main endpoint, the
        // other opens the status path.
        if (at(v, {"subresources", "status"})) {
            t.hasStatus = true;
            t.subresources.push_back(statusOf(t.group, t.version, t.kind));
        }
        // Skips just this version; the remaining ones are still registered.
        if (t.version.empty() || t.plural.empty() || t.kind.empty()) continue;
        add(std::move(t));
    }
}

void ResourceRegistry::removeCustom(std::string_view crdName) {
    // Types are retired rather than freed: watches and requests in flight may still point at them.
    auto split = std::stable_partition(m_types.begin(), m_types.end(),
                                       [&](const auto& t) { return !(t->custom && t->crdName == crdName); });
    // Moving the unique_ptr hands over ownership without moving the type itself, so pointers held
    // elsewhere keep working.
    for (auto it = split; it != m_types.end(); ++it) m_retired.push_back(std::move(*it));
    // The moved-from slots are null and must go, since the lookups dereference every entry. The
    // stable partition has kept the order of the types that remain.
    m_types.erase(split, m_types.end());
}

} // namespace tolvik::sim
