// What the resource sidebar shows, as pure functions of the session's fields.
#include "app/sidebar/SidebarGroups.h"

#include "kube/core/l10n/L10n.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Checks the sidebar's decisions without a session or a widget: how kinds are grouped, which rows
// carry a count, what a count's help text says and how the Issues row looks. Each function gets
// plain values and its result is compared directly, mostly from tables of cases. The one shared
// state is the L10n language, which the help text test changes and sets back.
TEST(SidebarGroups, FiveGroupsInTheirOwnOrderCoverEveryKindOnce) {
    const auto& groups = sidebarGroups();
    std::vector<std::string_view> titles;
    std::vector<ResourceKind> all;
    for (const auto& g : groups) {
        titles.push_back(g.title);
        all.insert(all.end(), g.kinds.begin(), g.kinds.end());
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Workloads", "Network", "Config", "Storage", "Cluster"}));
    EXPECT_EQ(groups[0].kinds.back(), ResourceKind::horizontalPodAutoscalers);
    EXPECT_EQ(groups[1].kinds.back(), ResourceKind::networkPolicies);
    EXPECT_EQ(groups[4].kinds, (std::vector<ResourceKind>{ResourceKind::nodes, ResourceKind::namespaces, ResourceKind::events}));
    // Equal sizes together with a count of one for each kind rule out a missing kind, a duplicate
    // and a stray extra.
    ASSERT_EQ(all.size(), ResourceKinds::allCases().size());
    for (ResourceKind kind : ResourceKinds::allCases()) EXPECT_EQ(std::count(all.begin(), all.end(), kind), 1);
}

TEST(SidebarGroups, CountCapsulesOnlyOnPodsAndNodes) {
    // Shares the name "pods" with the built-in kind but lives in its own group, so a match by name
    // alone would wrongly give it a count.
    CRDInfo crd{"example.com", "v1", "pods", "Pods", true};
    struct Case {
        ResourceRef ref;
        int pods, nodes;
        std::optional<int> expected;
    };
    // Each row takes only its own number: Pods with 1 and 5 gives 1, Nodes with 3 and 2 gives 2.
    // Zero gives no value at all, so no capsule reading "0" appears.
    const Case cases[] = {
        {ResourceKinds::ref(ResourceKind::pods), 1, 5, 1},
        {ResourceKinds::ref(ResourceKind::pods), 0, 5, std::nullopt},
        {ResourceKinds::ref(ResourceKind::pods), 1234, 0, 1234},
        {ResourceKinds::ref(ResourceKind::nodes), 3, 2, 2},
        {ResourceKinds::ref(ResourceKind::nodes), 3, 0, std::nullopt},
        {ResourceKinds::ref(ResourceKind::deployments), 3, 3, std::nullopt},
        {crd.ref(), 3, 3, std::nullopt}, // a custom resource never, whatever its name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sidebarRowCount(c.ref, c.pods, c.nodes), c.expected) << c.ref.id() << " " << c.pods << "/" << c.nodes;
    }
}

TEST(SidebarGroups, HelpTextsAreSingularForOneAndFollowTheLanguage) {
    EXPECT_EQ(sidebarCountHelp(ResourceKind::pods, 1), "1 unhealthy pod — click to view");
    EXPECT_EQ(sidebarCountHelp(ResourceKind::pods, 2), "2 unhealthy pods — click to view");
    EXPECT_EQ(sidebarCountHelp(ResourceKind::nodes, 1), "1 NotReady node — click to view");
    // Large numbers are written without a thousands separator.
    EXPECT_EQ(sidebarCountHelp(ResourceKind::nodes, 1234), "1234 NotReady nodes — click to view");
    L10n::setLanguage("es", "");
    // The expected text comes from t() too, so this checks the key and the number passed, not the
    // Spanish wording.
    EXPECT_EQ(sidebarCountHelp(ResourceKind::pods, 2),
              QString::fromStdString(L10n::t("%d unhealthy pods — click to view", 2)));
    L10n::setLanguage("en", "");
}

TEST(SidebarGroups, IssuesRowLook) {
    using Tint = IssuesRowLook::Tint;
    struct Case {
        int count;
        bool showing;
        const char* symbol;
        Tint tint;
        std::optional<int> capsule;
    };
    // The count alone picks the symbol and the capsule. The tint looks at showing first: with one
    // issue it is orange, but accent once the view is open, and accent also with none.
    const Case cases[] = {
        {0, false, "checkmark.circle", Tint::dim, std::nullopt},
        {1, false, "exclamationmark.triangle.fill", Tint::orange, 1},
        {1, true, "exclamationmark.triangle.fill", Tint::accent, 1},
        {0, true, "checkmark.circle", Tint::accent, std::nullopt},
    };
    for (const Case& c : cases) {
        const IssuesRowLook look = issuesRowLook(c.count, c.showing);
        EXPECT_EQ(look.symbol, c.symbol) << c.count << c.showing;
        EXPECT_EQ(look.tint, c.tint) << c.count << c.showing;
        EXPECT_EQ(look.count, c.capsule) << c.count << c.showing;
    }
}

} // namespace
} // namespace tolvik
