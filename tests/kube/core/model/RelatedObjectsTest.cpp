// Related-object facts: selectors of selected pods, owners, ingress backends, referenced
// configuration and the model of one link.
#include "kube/core/model/RelatedObjects.h"
#include "tests/kube/core/model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::objectFromJson;
using K = ResourceKind;

// A Service keeps its labels straight under spec.selector, while deployments and custom resources
// keep them under matchLabels, so the ref decides where to look. The pairs are joined in key
// order: tier before app in the JSON still gives app=web,tier=fe.
TEST(RelatedObjects, PodSelectors) {
    const ResourceRef services = ResourceKinds::ref(K::services);
    const ResourceRef deployments = ResourceKinds::ref(K::deployments);
    const ResourceRef widgets = CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref();
    struct Case {
        const ResourceRef* ref;
        const char* json;
        std::optional<std::string> selector;
    };
    // A matchExpressions key inside a deployment's selector gives no selector at all, even when it
    // is empty or null; beside a Service's selector it changes nothing. A label whose value is no
    // string is left out, so a=1 remains of two labels. When none remains the result is the empty
    // text, which is not the same as nullopt.
    const Case cases[] = {
        {&services, R"({"spec":{"selector":{}}})", std::nullopt},
        {&services, R"({"spec":{}})", std::nullopt},
        {&services, R"({"spec":{"selector":{"tier":"fe","app":"web"}}})", "app=web,tier=fe"},
        {&services, R"({"spec":{"selector":{"tier":"fe"},"matchExpressions":[]}})", "tier=fe"},
        {&deployments, R"({"spec":{"selector":{"matchLabels":{"app":"web"},"matchExpressions":[]}}})", std::nullopt},
        {&deployments, R"({"spec":{"selector":{"matchLabels":{"app":"web"},"matchExpressions":null}}})", std::nullopt},
        {&deployments, R"({"spec":{"selector":{"matchLabels":{"app":"web"}}}})", "app=web"},
        {&deployments, R"({"spec":{"selector":{"matchLabels":{"a":"1","b":2}}}})", "a=1"},
        {&deployments, R"({"spec":{"selector":{"matchLabels":{"b":2}}}})", ""},
        {&widgets, R"({"spec":{"selector":{"matchLabels":{"app":"w"}}}})", "app=w"},
        {&deployments, R"({"spec":{"podSelector":{"matchLabels":{"app":"web"}}}})", std::nullopt},
        {&deployments, R"({"spec":{"jobTemplate":{}}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(RelatedObjects::podSelector(objectFromJson(c.json), *c.ref), c.selector);
    }
}

TEST(RelatedObjects, OwnersOfBuiltinKindsOnly) {
    // Two of the seven entries count. Kinds are matched with their case, so replicaset is dropped;
    // Widget is not built in, Node has no name, the DaemonSet's name is a number and the last
    // entry is no object.
    const K8sObject pod = objectFromJson(R"({"metadata":{"name":"p","ownerReferences":[
        {"kind":"ReplicaSet","name":"web-5d8"},{"kind":"replicaset","name":"x"},{"kind":"Widget","name":"w"},
        {"kind":"Node"},{"kind":"ReplicaSet","name":"web-5d8"},{"kind":"DaemonSet","name":5},"junk"]}})");
    const auto owners = RelatedObjects::ownerReferences(pod);
    // Asserted, because the lines below index the vector and reading past its end is undefined.
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0], (OwnerReference{ResourceKinds::ref(K::replicaSets), "web-5d8"}));
    // A repeated owner is kept, unlike a repeated ingress backend or configuration reference
    // below.
    EXPECT_EQ(owners[1], owners[0]);
    EXPECT_TRUE(RelatedObjects::ownerReferences(objectFromJson(R"({"spec":{}})")).empty());
}

// Names come in the order of their first mention: web from the default backend, then api from the
// second rule. A backend that names a resource, a path that is a plain string and a paths value
// that is no list add nothing, which is why bucket and no are missing.
TEST(RelatedObjects, IngressBackendsWithoutRepeats) {
    const K8sObject ingress = objectFromJson(R"({"spec":{"defaultBackend":{"service":{"name":"web"}},"rules":[
        {"http":{"paths":[{"backend":{"service":{"name":"web"}}},{"backend":{"service":{"name":"web"}}}]}},
        {"host":"x","http":{"paths":[{"backend":{"service":{"name":"api"}}},{"backend":{"resource":{"name":"bucket"}}},"x"]}},
        {"http":{"paths":{"backend":{"service":{"name":"no"}}}}}]}})");
    EXPECT_EQ(ingress.ingressBackendServices(), (std::vector<std::string>{"web", "api"}));
    EXPECT_TRUE(objectFromJson(R"({"spec":{}})").ingressBackendServices().empty());
}

// Name and kind together identify a reference, and the flag is true for a Secret. So cfg is listed
// twice, once for each kind, while the second mentions of the config map cfg and the Secret tls
// are dropped. Volumes come first, then a container's envFrom before its env, then the init
// containers. The projected source proj and the pull secret are not in the result.
TEST(RelatedObjects, ReferencedConfigByNameAndKind) {
    const K8sObject pod = objectFromJson(R"({"spec":{
        "volumes":[{"configMap":{"name":"cfg"}},{"secret":{"secretName":"cfg"}},{"projected":{"sources":[{"configMap":{"name":"proj"}}]}}],
        "containers":[{"envFrom":[{"configMapRef":{"name":"cfg"}},{"secretRef":{"name":"tls"}}],
                       "env":[{"valueFrom":{"configMapKeyRef":{"name":"env-cm"}}},{"valueFrom":{"secretKeyRef":{"name":"tls"}}},{"value":"x"}]}],
        "initContainers":[{"env":[{"valueFrom":{"secretKeyRef":{"name":"init-secret"}}}]}],
        "imagePullSecrets":[{"name":"pull"}]}})");
    const std::vector<ReferencedConfig> expected = {{"cfg", false}, {"cfg", true}, {"tls", true}, {"env-cm", false}, {"init-secret", true}};
    EXPECT_EQ(pod.referencedConfig(), expected);
    EXPECT_EQ(objectFromJson(R"({"spec":{"nodeName":"node-1"}})").nodeName(), "node-1");
    // A node name that is no string counts as missing and is not converted to text.
    EXPECT_EQ(objectFromJson(R"({"spec":{"nodeName":1}})").nodeName(), std::nullopt);
}

// The id is the collection's path followed by the uid, or by namespace/name when the object has no
// uid. The describing text is not part of it, so a and b share an id and are still unequal: equal
// ids do not mean equal links.
TEST(RelatedObject, IdentityEqualityAndRelations) {
    const K8sObject pod = objectFromJson(R"({"metadata":{"name":"web","namespace":"shop","uid":"u-1"}})");
    const K8sObject unnamed = objectFromJson(R"({"metadata":{"name":"web","namespace":"shop"}})");
    const ResourceRef pods = ResourceKinds::ref(K::pods);
    const RelatedObject a{pods, pod, RelatedObject::Relation::child, "pod"};
    const RelatedObject b{pods, pod, RelatedObject::Relation::child, "exposed by"};
    EXPECT_EQ(a.id(), "/api/v1/pods/u-1");
    EXPECT_EQ(RelatedObject({pods, unnamed, RelatedObject::Relation::peer, "pod"}).id(), "/api/v1/pods/shop/web");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (RelatedObject{pods, pod, RelatedObject::Relation::child, "pod"}));
    using Rel = RelatedObject::Relation;
    // Each relation must survive the way to its raw text and back. The texts are matched with
    // their case, so Owner is none of them.
    for (Rel r : {Rel::owner, Rel::child, Rel::peer}) EXPECT_EQ(RelatedObject::relationFromRawValue(RelatedObject::rawValue(r)), r);
    EXPECT_EQ(RelatedObject::relationFromRawValue("Owner"), std::nullopt);
}
