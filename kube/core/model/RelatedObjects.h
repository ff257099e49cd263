// Related objects: the link between a focused object and one object related to it, and
// the readers of an object's JSON that name such links (its owners, the pods it selects).
// The queries that find related objects on the cluster build on these.
//
//   auto selector = RelatedObjects::podSelector(deployment, ref);   // "app=web"
//   for (const auto& owner : RelatedObjects::ownerReferences(pod)) ...   // {replicaSets ref, "web-5d8"}
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

struct RelatedObject {
    enum class Relation {
        owner,  // the related object controls the focused one
        child,  // the focused object controls, selects or routes to it
        peer,   // any other connection
    };
    // "owner", "child", "peer" exactly; nothing for any other text.
    [[nodiscard]] static std::optional<Relation> relationFromRawValue(std::string_view rawValue) noexcept;
    [[nodiscard]] static std::string_view rawValue(Relation relation) noexcept;

    ResourceRef ref;
    K8sObject object;
    Relation relation;
    std::string role;  // "owner", "pod", "runs on", "exposed by", "config", "secret", "backend"

    // apiRoot "/" plural "/" object id: one object reached through two links has one id.
    [[nodiscard]] std::string id() const { return ref.apiRoot + "/" + ref.plural + "/" + object.id(); }

    friend bool operator==(const RelatedObject&, const RelatedObject&) = default;
};

// An owner named in metadata.ownerReferences.
struct OwnerReference {
    ResourceRef ref;
    std::string name;
    friend bool operator==(const OwnerReference&, const OwnerReference&) = default;
};

namespace RelatedObjects {

// The label selector of the pods the object selects: a Service's spec.selector; for any
// other kind spec.selector.matchLabels, and nothing as soon as matchExpressions is present
// (those cannot be written as such a text).
[[nodiscard]] std::optional<std::string> podSelector(const K8sObject& object, const ResourceRef& ref);

// The owners whose kind is a built-in kind (matched exactly), in order, repeats kept.
[[nodiscard]] std::vector<OwnerReference> ownerReferences(const K8sObject& object);

} // namespace RelatedObjects

} // namespace tolvik
