// What the apply-manifest sheet makes of its text: the documents, the first error, the kinds
// the cluster does not know; where a document is created; whether an AI tool can start.
#include "app/apply/ApplyManifestDraft.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

const std::vector<CRDInfo> kWidgets{{"example.com", "v1", "widgets", "Widget", true}};

struct ParseCase {
    const char* what;
    const char* text;
    std::vector<CRDInfo> crds;
    std::vector<std::string> docs;  // "Kind name namespace"
    std::vector<std::string> unresolved;
    std::optional<std::string> error;  // exact text; "*" for any
};

std::string describeDoc(const K8sYAML::ParsedManifest& d) {
    return d.kind + " " + d.name + (d.namespaceName ? " " + *d.namespaceName : std::string());
}

} // namespace

TEST(ApplyManifestDraft, ParsesDocumentsAndJudgesTheirKinds) {
    const std::vector<ParseCase> cases{
        {"only white space", "  \n\t\n  ", {}, {}, {}, std::nullopt},
        {"only separators and comments", "---\n# nothing here\n---\n---\n", {}, {}, {}, std::nullopt},
        {"three documents, empty ones skipped",
         "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a, namespace: shop}\n---\n---\n"
         "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: b}\n---\n"
         "apiVersion: v1\nkind: Namespace\nmetadata: {name: c}\n",
         {},
         {"ConfigMap a shop", "Deployment b", "Namespace c"},
         {},
         std::nullopt},
        {"the second of three lacks metadata.name",
         "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a}\n---\n"
         "apiVersion: v1\nkind: ConfigMap\nmetadata: {labels: {x: y}}\n---\n"
         "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n",
         {},
         {},
         {},
         "Document 2 is missing \"metadata.name\" — every manifest needs apiVersion, kind, and metadata.name."},
        {"the first error wins: kind is checked before the name",
         "apiVersion: v1\nmetadata: {}\n", {}, {}, {},
         "Document 1 is missing \"kind\" — every manifest needs apiVersion, kind, and metadata.name."},
        {"a list is no manifest", "- a\n- b\n", {}, {}, {}, "The YAML document must be a mapping (an object manifest)."},
        {"YAML that does not load", "kind: [unclosed\n", {}, {}, {}, "*"},
        {"a kind in another letter case resolves", "apiVersion: v1\nkind: configmap\nmetadata: {name: a}\n", {},
         {"configmap a"}, {}, std::nullopt},
        {"a kind outside the built-in ones without a definition",
         "apiVersion: v1\nkind: ServiceAccount\nmetadata: {name: robot}\n", {}, {"ServiceAccount robot"},
         {"ServiceAccount"}, std::nullopt},
        {"two documents of one unknown custom kind are both listed",
         "apiVersion: example.com/v1\nkind: Widget\nmetadata: {name: a}\n---\n"
         "apiVersion: example.com/v1\nkind: Widget\nmetadata: {name: b}\n",
         {}, {"Widget a", "Widget b"}, {"Widget", "Widget"}, std::nullopt},
        {"a custom kind the cluster defines", "apiVersion: example.com/v1\nkind: widget\nmetadata: {name: a}\n", kWidgets,
         {"widget a"}, {}, std::nullopt},
        {"a custom kind in a version the cluster does not define",
         "apiVersion: example.com/v2\nkind: Widget\nmetadata: {name: a}\n", kWidgets, {"Widget a"}, {"Widget"},
         std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const DraftParse p = ApplyManifestDraft::parse(QString::fromUtf8(c.text), c.crds);
        std::vector<std::string> docs;
        for (const auto& d : p.docs) docs.push_back(describeDoc(d));
        EXPECT_EQ(docs, c.docs);
        EXPECT_EQ(p.unresolvedKinds, c.unresolved);
        if (!c.error) {
            EXPECT_FALSE(p.error) << p.error->toStdString();
        } else if (std::string(*c.error) == "*") {
            ASSERT_TRUE(p.error);
            EXPECT_TRUE(p.error->contains("line")) << p.error->toStdString();
        } else {
            EXPECT_EQ(p.error.value_or(QString()).toStdString(), *c.error);
        }
        EXPECT_EQ(p.canApply(), !c.docs.empty() && c.unresolved.empty() && !c.error);
    }
}

TEST(ApplyManifestDraft, TheBodyIsTheWholeDocument) {
    const DraftParse p = ApplyManifestDraft::parse(
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  namespace: shop\ndata:\n  port: '80'\n  enabled: yes\n", {});
    ASSERT_EQ(p.docs.size(), 1u);
    const AnyCodable& body = p.docs[0].body;
    EXPECT_EQ((*body["metadata"])["namespace"]->stringValue(), "shop") << "nothing is taken out";
    EXPECT_EQ((*body["data"])["port"]->stringValue(), "80");
    EXPECT_EQ((*body["data"])["enabled"]->boolValue(), true) << "YAML 1.1 resolution";
}

TEST(ApplyManifestDraft, TargetNamespace) {
    const ResourceRef deployments = ResourceKinds::ref(ResourceKind::deployments);
    const ResourceRef namespaces = ResourceKinds::ref(ResourceKind::namespaces);
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        Opt docNamespace;
        const ResourceRef& ref;
        Opt filter;
        Opt expected;
    };
    const std::vector<Case> cases{
        {"the document's own namespace wins", "team-a", deployments, "team-b", "team-a"},
        {"no namespace: the workspace's", std::nullopt, deployments, "team-b", "team-b"},
        {"no namespace, all namespaces shown", std::nullopt, deployments, std::nullopt, std::nullopt},
        {"a cluster-scoped kind never takes the filter", std::nullopt, namespaces, "team-b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        K8sYAML::ParsedManifest doc{"Deployment", "apps/v1", "web", c.docNamespace, AnyCodable()};
        EXPECT_EQ(ApplyManifestDraft::targetNamespace(doc, c.ref, c.filter), c.expected);
    }
}

TEST(ApplyManifestDraft, AnAIToolIsAvailableWhenOneIsEnabledAndFound) {
    auto config = [](const char* id, bool enabled, std::optional<QString> path) {
        return AIProviderConfig{QString::fromUtf8(id), enabled, std::move(path), {}};
    };
    struct Case {
        const char* what;
        QList<AIProviderConfig> providers;
        bool available;
    };
    const std::vector<Case> cases{
        {"none", {}, false},
        {"enabled but not found", {config("claude", true, std::nullopt)}, false},
        {"found but off", {config("codex", false, QStringLiteral("/usr/bin/codex"))}, false},
        {"a later entry counts", {config("claude", false, std::nullopt), config("codex", true, QStringLiteral("/x/codex"))},
         true},
        {"opencode counts here too", {config("opencode", true, QStringLiteral("/x/opencode"))}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ApplyManifestDraft::aiAvailable(c.providers), c.available);
    }
}
