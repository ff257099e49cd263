/*
 * Reads from an object's JSON the names of other objects it is linked to: the pods it selects, its
 * owners, the services an ingress routes to, and the config maps, secrets and node a pod uses.
 * Nothing is fetched here, and the results are owned copies that do not depend on the object
 * staying alive. Entries that lack a needed name are skipped, so a partly filled object still
 * gives its remaining links. Services and configs are listed once each in the order first met,
 * whereas owners keep their repeats.
 */
#include "kube/core/model/RelatedObjects.h"

#include "kube/core/model/ObjectMembers.h"
#include "kube/core/model/SelectorText.h"

#include <algorithm>

namespace tolvik {

using detail::stringMember;

std::optional<RelatedObject::Relation> RelatedObject::relationFromRawValue(std::string_view rawValue) noexcept {
    if (rawValue == "owner") return Relation::owner;
    if (rawValue == "child") return Relation::child;
    if (rawValue == "peer") return Relation::peer;
    return std::nullopt;
}

std::string_view RelatedObject::rawValue(Relation relation) noexcept {
    switch (relation) {
    case Relation::owner: return "owner";
    case Relation::child: return "child";
    case Relation::peer: return "peer";
    }
    return {};
}

namespace RelatedObjects {

std::optional<std::string> podSelector(const K8sObject& object, const ResourceRef& ref) {
    if (ref.builtin == ResourceKind::services) return selectorText(object.value({"spec", "selector"}));
    // This test comes before the labels are read. Returning only "app=web" for a selector that
    // also has expressions would match more pods than the object really selects.
    if (object.value({"spec", "selector", "matchExpressions"})) return std::nullopt;
    return selectorText(object.value({"spec", "selector", "matchLabels"}));
}

std::vector<OwnerReference> ownerReferences(const K8sObject& object) {
    std::vector<OwnerReference> owners;
    for (const ObjectView& entry : object.objectArray({"metadata", "ownerReferences"})) {
        const auto kind = stringMember(entry, {"kind"});
        const auto name = stringMember(entry, {"name"});
        if (!kind || !name) continue;
        const auto& all = ResourceKinds::allCases();
        // The comparison is case-sensitive, unlike the one in ResourceKindLookup::resolve.
        const auto builtin = std::find_if(all.begin(), all.end(), [&](ResourceKind k) { return ResourceKinds::kindName(k) == *kind; });
        if (builtin == all.end()) continue;
        owners.push_back(OwnerReference{ResourceKinds::ref(*builtin), std::string(*name)});
    }
    return owners;
}

} // namespace RelatedObjects

std::vector<std::string> K8sObject::ingressBackendServices() const {
    std::vector<std::string> services;
    // A linear search keeps the order of first appearance. With default backend "web" and paths to
    // "api" and "web", the result is "web", "api".
    auto add = [&services](std::string_view name) {
        if (std::find(services.begin(), services.end(), name) == services.end()) services.emplace_back(name);
    };
    if (auto fallback = string({"spec", "defaultBackend", "service", "name"})) add(*fallback);
    for (const ObjectView& rule : objectArray({"spec", "rules"})) {
        const AnyCodable* paths = detail::memberAt(rule, {"http", "paths"});
        // A rule without usable paths is skipped alone; the rules after it are still read.
        if (!paths || !paths->isArray()) continue;
        for (const AnyCodable& path : paths->asArray()) {
            if (!path.isObject()) continue;
            if (auto name = stringMember(path.asObject(), {"backend", "service", "name"})) add(*name);
        }
    }
    return services;
}

std::vector<ReferencedConfig> K8sObject::referencedConfig() const {
    std::vector<ReferencedConfig> refs;
    // An entry is known by its name and its type together, so a config map and a secret both
    // called "app" give two entries. An absent name is ignored here, which lets the calls below
    // pass their lookups on unchecked.
    auto add = [&refs](std::optional<std::string_view> name, bool isSecret) {
        if (!name) return;
        const bool known = std::any_of(refs.begin(), refs.end(), [&](const ReferencedConfig& r) { return r.name == *name && r.isSecret == isSecret; });
        if (!known) refs.push_back(ReferencedConfig{std::string(*name), isSecret});
    };
    // These paths fit a Pod. A pod template nested under spec.template is not looked into.
    for (const ObjectView& volume : objectArray({"spec", "volumes"})) {
        add(stringMember(volume, {"configMap", "name"}), false);
        add(stringMember(volume, {"secret", "secretName"}), true);
    }
    for (const auto* list : {"containers", "initContainers"}) {
        for (const ObjectView& container : objectArray({"spec", list})) {
            for (const auto* field : {"envFrom", "env"}) {
                const AnyCodable* entries = container.find(field);
                if (!entries || !entries->isArray()) continue;
                // The field is a C string, so it is wrapped in a view to compare the text and not
                // the pointers.
                const bool envFrom = std::string_view(field) == "envFrom";
                for (const AnyCodable& entry : entries->asArray()) {
                    if (!entry.isObject()) continue;
                    const ObjectView e = entry.asObject();
                    if (envFrom) {
                        add(stringMember(e, {"configMapRef", "name"}), false);
                        add(stringMember(e, {"secretRef", "name"}), true);
                    } else {
                        add(stringMember(e, {"valueFrom", "configMapKeyRef", "name"}), false);
                        add(stringMember(e, {"valueFrom", "secretKeyRef", "name"}), true);
                    }
                }
            }
        }
    }
    return refs;
}

std::optional<std::string> K8sObject::nodeName() const {
    if (auto name = string({"spec", "nodeName"})) return std::string(*name);
    return std::nullopt;
}

} // namespace tolvik
