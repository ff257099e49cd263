// Built-in kinds, references, custom resource definitions and kind lookup.
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/ResourceKind.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tolvik;

// A new kind must raise both counts of 19 and bring a raw value and a symbol of its own. Pods have
// to stay first and events last.
TEST(ResourceKind, TableFacts) {
    const auto& all = ResourceKinds::allCases();
    // Asserted, since front and back of an empty list are undefined.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), ResourceKind::pods);
    EXPECT_EQ(all.back(), ResourceKind::events);
    std::unordered_set<std::string_view> symbols;
    for (ResourceKind kind : all) {
        // The way back yields a single kind, so this also fails when two kinds share a raw value.
        EXPECT_EQ(ResourceKinds::fromRawValue(ResourceKinds::rawValue(kind)), kind);
        symbols.insert(ResourceKinds::symbol(kind));
    }
    EXPECT_EQ(symbols.size(), 19u);  // the claims' drive is not the volumes' drive
    // Raw values are matched with their case and are not the names used in API paths: the
    // autoscalers' is in camel case, while their path, in the lookup test below, is all lower
    // case.
    EXPECT_EQ(ResourceKinds::fromRawValue("Pods"), std::nullopt);
    EXPECT_EQ(ResourceKinds::fromRawValue("pods"), ResourceKind::pods);
    EXPECT_EQ(ResourceKinds::rawValue(ResourceKind::horizontalPodAutoscalers), "horizontalPodAutoscalers");

    // The id is the API root and the plural name. Pods, events and other core kinds live under
    // /api/v1, the rest under /apis with group and version. The label is a text of its own and
    // cannot be derived from the id: the claims read Volume Claims and the autoscalers HPAs.
    const ResourceRef deployments = ResourceKinds::ref(ResourceKind::deployments);
    EXPECT_EQ(deployments.id(), "/apis/apps/v1/deployments");
    EXPECT_EQ(deployments.label, "Deployments");
    EXPECT_EQ(deployments.builtin, ResourceKind::deployments);
    EXPECT_TRUE(deployments.isScalable);
    EXPECT_EQ(ResourceKinds::ref(ResourceKind::events).id(), "/api/v1/events");
    EXPECT_EQ(ResourceKinds::ref(ResourceKind::persistentVolumeClaims).label, "Volume Claims");
    EXPECT_EQ(ResourceKinds::ref(ResourceKind::horizontalPodAutoscalers).label, "HPAs");
}

// Each flag is compared for every kind with the full list of exceptions. A new kind passes without
// a change here only if it is namespaced and deletable and neither scalable nor cordonable.
TEST(ResourceKind, ActionFlags) {
    using K = ResourceKind;
    for (K kind : ResourceKinds::allCases()) {
        SCOPED_TRACE(std::string(ResourceKinds::rawValue(kind)));
        const bool clusterScoped = kind == K::persistentVolumes || kind == K::storageClasses || kind == K::nodes || kind == K::namespaces;
        EXPECT_EQ(ResourceKinds::isNamespaced(kind), !clusterScoped);
        EXPECT_EQ(ResourceKinds::isScalable(kind), kind == K::deployments || kind == K::replicaSets || kind == K::statefulSets);
        // This does not follow from the scope: volumes and storage classes stand outside
        // namespaces and can be deleted, while events are namespaced and cannot.
        EXPECT_EQ(ResourceKinds::isDeletable(kind), kind != K::nodes && kind != K::namespaces && kind != K::events);
        EXPECT_EQ(ResourceKinds::isCordonable(kind), kind == K::nodes);
    }
}

// The label takes part in equality but not in the id. A translated label therefore makes two refs
// unequal although they name the same collection, so compare ids when only the collection matters.
TEST(ResourceRef, IdentityEqualityAndHash) {
    ResourceRef a = ResourceKinds::ref(ResourceKind::persistentVolumeClaims);
    ResourceRef b = a;
    b.label = "Reclamaciones";
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    // Equal refs must hash alike, or an unordered container would miss one that is in it.
    EXPECT_EQ(std::hash<ResourceRef>{}(a), std::hash<ResourceRef>{}(ResourceKinds::ref(ResourceKind::persistentVolumeClaims)));
    ResourceRef c = a;
    // With the same path and label, a ref that has lost its built-in kind is still a different
    // ref.
    c.builtin.reset();
    EXPECT_NE(a, c);
}

// A custom resource takes its label from the kind and has a symbol that stands for none in
// particular. It can be deleted but neither scaled nor cordoned, and its empty builtin tells it
// from the kinds of the table.
TEST(CRDInfo, ReferenceOfACustomResource) {
    const CRDInfo widgets{"example.com", "v1", "widgets", "Widget", true};
    const ResourceRef ref = widgets.ref();
    EXPECT_EQ(ref.id(), "/apis/example.com/v1/widgets");
    EXPECT_EQ(ref.label, "Widget");
    EXPECT_EQ(ref.symbol, "puzzlepiece.extension");
    EXPECT_TRUE(ref.isNamespaced);
    EXPECT_FALSE(ref.isScalable);
    EXPECT_TRUE(ref.isDeletable);
    EXPECT_FALSE(ref.isCordonable);
    EXPECT_EQ(ref.builtin, std::nullopt);
}

// What a manifest of the collection's objects names as their apiVersion and kind.
TEST(ResourceRef, ApiVersionAndKindOfItsObjects) {
    using K = ResourceKind;
    struct Case {
        ResourceRef ref;
        std::string apiVersion;
        std::string kind;
    };
    // Builds a ref and then replaces only its root, to reach roots that a definition's group and
    // version would not give. The kind stays Thing throughout.
    const auto withRoot = [](std::string root) {
        ResourceRef ref = CRDInfo{"g", "v", "things", "Thing", true}.ref();
        ref.apiRoot = std::move(root);
        return ref;
    };
    // The apiVersion is read from the root: /api/v1 gives v1, and /apis/apps/v1 gives apps/v1. A
    // root of any other shape gives the empty text and not a part of it: no version (/apis/g), one
    // segment too many (/apis/g/v/x), an empty group (/apis//v) or another beginning. The kind
    // does not depend on the root.
    const Case cases[] = {
        {ResourceKinds::ref(K::configMaps), "v1", "ConfigMap"},
        {ResourceKinds::ref(K::nodes), "v1", "Node"},
        {ResourceKinds::ref(K::deployments), "apps/v1", "Deployment"},
        {ResourceKinds::ref(K::cronJobs), "batch/v1", "CronJob"},
        {ResourceKinds::ref(K::ingresses), "networking.k8s.io/v1", "Ingress"},
        {ResourceKinds::ref(K::horizontalPodAutoscalers), "autoscaling/v2", "HorizontalPodAutoscaler"},
        {CRDInfo{"example.com", "v1alpha1", "widgets", "Widget", true}.ref(), "example.com/v1alpha1", "Widget"},
        {withRoot("/api"), "", "Thing"},
        {withRoot("/api/"), "", "Thing"},
        {withRoot("/apis/g"), "", "Thing"},
        {withRoot("/apis/g/v/x"), "", "Thing"},
        {withRoot("/apis//v"), "", "Thing"},
        {withRoot("/other/v1"), "", "Thing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.apiRoot);
        EXPECT_EQ(c.ref.apiVersion(), c.apiVersion);
        EXPECT_EQ(c.ref.kind(), c.kind);
    }
}

// A built-in kind is found by its kind alone, whatever the apiVersion: a deployment of
// extensions/v1beta1 leads to apps/v1, and the custom Pod of evil.io cannot take the place of the
// built-in one. A custom kind ignores case too, but its apiVersion must match exactly, case
// included.
TEST(ResourceKindLookup, BuiltinsFirstThenDefinitionsByExactApiVersion) {
    // The two Widget definitions agree in kind and apiVersion and differ in plural and scope, so
    // the id and the namespaced flag both show which one was taken.
    const std::vector<CRDInfo> crds = {
        {"example.com", "v1", "widgets", "Widget", true},
        {"example.com", "v1", "widgets2", "Widget", false},
        {"evil.io", "v1", "pods", "Pod", true},
    };
    struct Case {
        const char* kind;
        const char* apiVersion;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"deployment", "extensions/v1beta1", "/apis/apps/v1/deployments"},
        {"Event", "events.k8s.io/v1", "/api/v1/events"},
        {"HorizontalPodAutoscaler", "autoscaling/v1", "/apis/autoscaling/v2/horizontalpodautoscalers"},
        {"widget", "example.com/v1", "/apis/example.com/v1/widgets"},  // the first of two wins
        {"Widget", "example.com/v1beta1", std::nullopt},
        {"Widget", "Example.com/v1", std::nullopt},
        {"Pod", "evil.io/v1", "/api/v1/pods"},
        {"Gadget", "example.com/v1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto ref = ResourceKindLookup::resolve(c.kind, c.apiVersion, crds);
        EXPECT_EQ(ref ? std::optional<std::string>(ref->id()) : std::nullopt, c.id);
    }
    EXPECT_TRUE(ResourceKindLookup::resolve("widget", "example.com/v1", crds)->isNamespaced);
}
