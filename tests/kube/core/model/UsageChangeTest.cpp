// What a metrics reading changed against the previous one: new, changed and gone entries,
// never the ones read the same.
#include "kube/core/model/UsageChange.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>

using namespace tolvik;

namespace {

// Takes the namespace before the name, as keys do, although ResourceUsage holds the name first:
// pod("a", "x", ...) has the key a/x.
ResourceUsage pod(const std::string& ns, const std::string& name, double cpu, double memory) {
    return {name, ns, cpu, memory};
}

// Without a namespace the key starts with the slash, so n1 is found as /n1.
ResourceUsage node(const std::string& name, double cpu, double memory) { return {name, std::nullopt, cpu, memory}; }

} // namespace

// A key counts as changed when it is new or when its CPU or memory differs, and as gone when only
// the earlier reading has it. A pod that moves to another namespace is therefore both: b/x is
// changed and a/x is gone.
TEST(UsageChange, NamesNewChangedAndGoneKeysButNotTheSameOnes) {
    struct Case {
        const char* name;
        std::vector<ResourceUsage> before;
        std::vector<ResourceUsage> after;
        std::vector<std::string> changed, gone;
    };
    const std::vector<Case> cases = {
        {"the same readings", {pod("a", "x", 0.5, 100), node("n1", 2, 4096)}, {pod("a", "x", 0.5, 100), node("n1", 2, 4096)}, {}},
        {"CPU changed", {pod("a", "x", 0.5, 100)}, {pod("a", "x", 0.6, 100)}, {"a/x"}, {}},
        {"memory changed", {node("n1", 2, 4096)}, {node("n1", 2, 8192)}, {"/n1"}, {}},
        {"gone", {pod("a", "x", 0.5, 100), pod("a", "y", 1, 1)}, {pod("a", "y", 1, 1)}, {}, {"a/x"}},
        {"new", {pod("a", "y", 1, 1)}, {pod("a", "y", 1, 1), pod("b", "x", 0, 0)}, {"b/x"}, {}},
        {"the first reading", {}, {pod("b", "x", 0, 0), pod("a", "x", 1, 1)}, {"a/x", "b/x"}, {}},
        {"nothing reported any more", {pod("a", "x", 1, 1), node("n1", 1, 1)}, {}, {}, {"/n1", "a/x"}},
        // Same name, other namespace: another entry.
        {"moved namespace", {pod("a", "x", 1, 1)}, {pod("b", "x", 1, 1)}, {"b/x"}, {"a/x"}},
        {"all at once",
         {pod("a", "same", 1, 1), pod("a", "changed", 1, 1), pod("a", "gone", 1, 1)},
         {pod("a", "same", 1, 1), pod("a", "changed", 1, 2), pod("a", "new", 1, 1)},
         {"a/changed", "a/new"}, {"a/gone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier reading comes first. The other way round, new entries would be reported as
        // gone.
        const UsageChange change = usageChange(usageMap(c.before), usageMap(c.after));
        EXPECT_EQ(change, UsageChange::of(c.changed, c.gone));
        EXPECT_EQ(change.changedCount(), c.changed.size());
        EXPECT_EQ(change.goneCount(), c.gone.size());
        EXPECT_EQ(change.empty(), c.changed.empty() && c.gone.empty());
        // Every key of either reading is touched exactly when it is named.
        for (const auto* readings : {&c.before, &c.after}) {
            for (const ResourceUsage& r : *readings) {
                const std::string key = r.key();
                const bool named = std::find(c.changed.begin(), c.changed.end(), key) != c.changed.end() ||
                                   std::find(c.gone.begin(), c.gone.end(), key) != c.gone.end();
                EXPECT_EQ(change.touches(key), named) << key;
            }
        }
    }
}

// Three readings make two entries: both readings of a/x share a key, so the later values win,
// while the node x has the key /x and stays apart.
TEST(UsageChange, TheMapKeysReadingsByNamespaceAndNameAndKeepsTheLaterOfTwo) {
    const UsageMap usage = usageMap({pod("a", "x", 1, 1), node("x", 3, 3), pod("a", "x", 2, 2)});
    ASSERT_EQ(usage.size(), 2u);
    ASSERT_NE(usage.find("a/x"), nullptr);
    EXPECT_EQ(usage.find("a/x")->cpuCores, 2);
    ASSERT_NE(usage.find("/x"), nullptr);
    EXPECT_EQ(usage.find("/x")->cpuCores, 3);
    // The pod stands where its last reading stood, behind the node, and not where a/x was first
    // seen.
    EXPECT_EQ(usage.readings(), (std::vector<ResourceUsage>{node("x", 3, 3), pod("a", "x", 2, 2)})) << "in the order read";
    // at throws for a missing key, where find gives null.
    EXPECT_THROW((void)usage.at("b/x"), std::out_of_range);
    // Two maps are equal when they hold the same readings, in whatever order.
    EXPECT_EQ(usage, usageMap({pod("a", "x", 2, 2), node("x", 3, 3)}));
    // A different value, a missing entry and another key must each make the maps unequal.
    EXPECT_NE(usage, usageMap({pod("a", "x", 2, 2), node("x", 3, 4)}));
    EXPECT_NE(usage, usageMap({pod("a", "x", 2, 2)}));
    EXPECT_NE(usage, usageMap({pod("a", "x", 2, 2), node("y", 3, 3)}));
}

// A reading of many pods, with names alike but for their ends and keys that repeat: each
// key finds its last reading, and nothing else is found.
TEST(UsageChange, TheMapFindsEveryKeyOfALargeReading) {
    // First 20000 pods, then a second reading for every thousandth of them, 20 in all, with the
    // CPU negated, and last a node. The repeats replace entries and add none, so 20000 + 1 = 20001
    // remain. They must compute the namespace as the first loop does, or they would be new keys.
    std::vector<ResourceUsage> readings;
    for (int i = 0; i < 20000; ++i) readings.push_back(pod("team-" + std::to_string(i % 7), "web-" + std::to_string(i), i, 1));
    for (int i = 0; i < 20000; i += 1000) readings.push_back(pod("team-" + std::to_string(i % 7), "web-" + std::to_string(i), -i, 2));
    readings.push_back(node("web-1", 5, 5));
    const UsageMap usage = usageMap(readings);
    ASSERT_EQ(usage.size(), 20001u);
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "team-" + std::to_string(i % 7) + "/web-" + std::to_string(i);
        const ResourceUsage* found = usage.find(key);
        ASSERT_NE(found, nullptr) << key;
        // Pod 3000 was read again with -3000 and must show that value; pod 3001 was read once and
        // keeps 3001.
        EXPECT_EQ(found->cpuCores, i % 1000 == 0 ? -i : i) << key;
        // Looking up a ResourceUsage uses only its name and namespace, so the zeros do not matter,
        // and it must lead to the very same entry as the key's text.
        EXPECT_EQ(usage.find(ResourceUsage{found->name, found->namespaceName, 0, 0}), found) << key;
        // web-i exists only in the team i % 7, and (i + 1) % 7 is never the same team, so the name
        // alone must not be enough.
        EXPECT_EQ(usage.find("team-" + std::to_string((i + 1) % 7) + "/web-" + std::to_string(i)), nullptr) << key;
    }
    // The node web-1 and the pod team-1/web-1 share a name. Their CPU values, 5 and 1, show which
    // one was found.
    ASSERT_NE(usage.find("/web-1"), nullptr);
    EXPECT_EQ(usage.find("/web-1")->cpuCores, 5);
    EXPECT_EQ(usage.find("/web-2"), nullptr);
    EXPECT_EQ(UsageMap().find("a/x"), nullptr);
}
