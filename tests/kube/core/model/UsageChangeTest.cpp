// What a metrics reading changed against the previous one: new, changed and gone entries,
// never the ones read the same.
#include "kube/core/model/UsageChange.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

ResourceUsage pod(const std::string& ns, const std::string& name, double cpu, double memory) {
    return {name, ns, cpu, memory};
}

ResourceUsage node(const std::string& name, double cpu, double memory) { return {name, std::nullopt, cpu, memory}; }

} // namespace

TEST(UsageChange, NamesNewChangedAndGoneKeysButNotTheSameOnes) {
    struct Case {
        const char* name;
        std::vector<ResourceUsage> before;
        std::vector<ResourceUsage> after;
        UsageChange expected;
    };
    const std::vector<Case> cases = {
        {"the same readings", {pod("a", "x", 0.5, 100), node("n1", 2, 4096)}, {pod("a", "x", 0.5, 100), node("n1", 2, 4096)}, {}},
        {"CPU changed", {pod("a", "x", 0.5, 100)}, {pod("a", "x", 0.6, 100)}, {{"a/x"}, {}}},
        {"memory changed", {node("n1", 2, 4096)}, {node("n1", 2, 8192)}, {{"/n1"}, {}}},
        {"gone", {pod("a", "x", 0.5, 100), pod("a", "y", 1, 1)}, {pod("a", "y", 1, 1)}, {{}, {"a/x"}}},
        {"new", {pod("a", "y", 1, 1)}, {pod("a", "y", 1, 1), pod("b", "x", 0, 0)}, {{"b/x"}, {}}},
        {"the first reading", {}, {pod("b", "x", 0, 0), pod("a", "x", 1, 1)}, {{"a/x", "b/x"}, {}}},
        {"nothing reported any more", {pod("a", "x", 1, 1), node("n1", 1, 1)}, {}, {{}, {"/n1", "a/x"}}},
        // Same name, other namespace: another entry.
        {"moved namespace", {pod("a", "x", 1, 1)}, {pod("b", "x", 1, 1)}, {{"b/x"}, {"a/x"}}},
        {"all at once",
         {pod("a", "same", 1, 1), pod("a", "changed", 1, 1), pod("a", "gone", 1, 1)},
         {pod("a", "same", 1, 1), pod("a", "changed", 1, 2), pod("a", "new", 1, 1)},
         {{"a/changed", "a/new"}, {"a/gone"}}},
    };
    for (const Case& c : cases) {
        const UsageChange change = usageChange(usageMap(c.before), usageMap(c.after));
        EXPECT_EQ(change.changed, c.expected.changed) << c.name;
        EXPECT_EQ(change.gone, c.expected.gone) << c.name;
        EXPECT_EQ(change.empty(), c.expected.changed.empty() && c.expected.gone.empty()) << c.name;
    }
}

TEST(UsageChange, TheMapKeysReadingsByNamespaceAndNameAndKeepsTheLaterOfTwo) {
    const UsageMap usage = usageMap({pod("a", "x", 1, 1), node("x", 3, 3), pod("a", "x", 2, 2)});
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage.at("a/x").cpuCores, 2);
    EXPECT_EQ(usage.at("/x").cpuCores, 3);
}
