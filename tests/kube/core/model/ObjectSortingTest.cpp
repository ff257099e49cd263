// Sort orders, header clicks, comparisons, full sorts and insertion points.
#include "kube/core/model/ObjectSorting.h"
#include "kube/core/model/ResourceKind.h"
#include "tests/kube/core/model/ModelFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace tolvik;
using tolvik::test::objectFromJson;
using C = SortColumn;

namespace {

// Checks how ObjectSorting orders objects by column and direction, with CPU and memory readings
// supplied separately in a UsageMap. Objects are built from JSON text, and sorted results are
// flattened to "namespace/name" strings so that a whole order is compared at once. Fixed cases pin
// the tie-breaks and the place of missing values. The last test uses random objects to check that
// sorted, precedes and insertionIndex agree with one another.
K8sObject named(const std::string& name, const std::string& extra = "", const std::string& ns = "") {
    std::string meta = R"({"metadata":{"name":")" + name + "\"";
    if (!ns.empty()) meta += R"(,"namespace":")" + ns + "\"";
    // The extra text is raw JSON members without a leading comma, placed beside metadata. Names
    // and namespaces are not escaped, so they must not contain quotes or backslashes.
    return objectFromJson(meta + "}" + (extra.empty() ? "" : "," + extra) + "}");
}

std::vector<std::string> names(const std::vector<K8sObject>& objects) {
    std::vector<std::string> out;
    // An object without a namespace keeps the slash, which is why expected values look like
    // "/beta".
    for (const K8sObject& o : objects) out.push_back(std::string(o.namespaceName().value_or("")) + "/" + std::string(o.name()));
    return out;
}

const ResourceRef pods = ResourceKinds::ref(ResourceKind::pods);
const ResourceRef nodes = ResourceKinds::ref(ResourceKind::nodes);

} // namespace

TEST(ObjectSortOrder, DefaultsAndToggles) {
    EXPECT_EQ(ObjectSortOrder::defaultFor(ResourceKinds::ref(ResourceKind::events)), (ObjectSortOrder{C::age, false}));
    EXPECT_EQ(ObjectSortOrder::defaultFor(pods), (ObjectSortOrder{C::name, true}));
    EXPECT_EQ(ObjectSortOrder::defaultFor(nodes), (ObjectSortOrder{C::name, true}));
    EXPECT_EQ(ObjectSortOrder::defaultFor(CRDInfo{"g", "v1", "ws", "W", true}.ref()), (ObjectSortOrder{C::name, true}));
    struct Case {
        ObjectSortOrder from;
        C to;
        ObjectSortOrder expected;
    };
    // Choosing the current column flips its direction. Moving to another column ignores the old
    // direction: name and status start ascending; cpu, memory, restarts and age start descending.
    const Case cases[] = {
        {{C::name, true}, C::name, {C::name, false}},     {{C::name, true}, C::cpu, {C::cpu, false}},
        {{C::cpu, false}, C::status, {C::status, true}},  {{C::age, false}, C::age, {C::age, true}},
        {{C::name, false}, C::memory, {C::memory, false}}, {{C::status, true}, C::restarts, {C::restarts, false}},
        {{C::restarts, false}, C::age, {C::age, false}},  {{C::age, true}, C::name, {C::name, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.from.toggled(c.to), c.expected);
}

TEST(ObjectSorting, NamesByBytesWithNamespaceTieBreak) {
    const std::vector<K8sObject> objects = {named("beta"), named("alpha"), named("Beta"), named("web", "", "b"), named("web", "", "a")};
    const UsageMap none;
    // Byte order puts "Beta" before "alpha", since 'B' is 0x42 and 'a' is 0x61. The two objects
    // named web are then ordered by namespace.
    EXPECT_EQ(names(ObjectSorting::sorted(objects, {C::name, true}, pods, none)),
              (std::vector<std::string>{"/Beta", "/alpha", "/beta", "a/web", "b/web"}));
    // Descending reverses the names but not the tie-break, so a/web still comes before b/web.
    EXPECT_EQ(names(ObjectSorting::sorted(objects, {C::name, false}, pods, none)),
              (std::vector<std::string>{"a/web", "b/web", "/beta", "/alpha", "/Beta"}));
}

TEST(ObjectSorting, UsageColumnsPutMissingReadingsLast) {
    const std::vector<K8sObject> objects = {named("node-c"), named("node-a"), named("node-b")};
    const UsageMap usage({ResourceUsage{"node-a", std::nullopt, 0.5, 100}, ResourceUsage{"node-b", std::nullopt, 0.2, 300},
                          ResourceUsage{"node-c", "default", 9, 9}});  // another object's key
    // The reading for node-c is filed under the namespace "default", so the node itself has none.
    // A missing reading ranks below any present one, here 0.2 and 0.5: first when ascending, last
    // when descending.
    EXPECT_EQ(names(ObjectSorting::sorted(objects, {C::cpu, true}, nodes, usage)), (std::vector<std::string>{"/node-c", "/node-b", "/node-a"}));
    EXPECT_EQ(names(ObjectSorting::sorted(objects, {C::cpu, false}, nodes, usage)), (std::vector<std::string>{"/node-a", "/node-b", "/node-c"}));
    EXPECT_EQ(names(ObjectSorting::sorted(objects, {C::memory, false}, nodes, usage)), (std::vector<std::string>{"/node-b", "/node-a", "/node-c"}));
    EXPECT_EQ(ObjectSorting::usageKey(named("web", "", "shop")), "shop/web");
    EXPECT_EQ(ObjectSorting::usageKey(named("node-a")), "/node-a");
}

TEST(ObjectSorting, RestartsStatusAndAge) {
    const std::vector<K8sObject> restarts = {
        named("none", R"("status":{"phase":"Pending"})"),
        named("zero", R"("status":{"containerStatuses":[{"restartCount":0}]})"),
        named("five", R"("status":{"containerStatuses":[{"restartCount":2},{"restartCount":3}]})"),
    };
    // The counts are 2 + 3 = 5, then 0, then none; having no count ranks below zero restarts.
    EXPECT_EQ(names(ObjectSorting::sorted(restarts, {C::restarts, false}, pods, {})), (std::vector<std::string>{"/five", "/zero", "/none"}));

    const std::vector<K8sObject> status = {
        named("b-run", R"("status":{"phase":"Running","containerStatuses":[{"ready":true}]})"),
        named("crash", R"("status":{"containerStatuses":[{"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]})"),
        named("a-run", R"("status":{"phase":"Running","containerStatuses":[{"ready":true}]})"),
    };
    EXPECT_EQ(names(ObjectSorting::sorted(status, {C::status, true}, pods, {})), (std::vector<std::string>{"/crash", "/a-run", "/b-run"}));
    // Equal statuses stay by name ascending even when the column is descending.
    EXPECT_EQ(names(ObjectSorting::sorted(status, {C::status, false}, pods, {})), (std::vector<std::string>{"/a-run", "/b-run", "/crash"}));

    const std::vector<K8sObject> dated = {
        objectFromJson(R"({"metadata":{"name":"old","creationTimestamp":"2024-01-01T00:00:00Z"}})"),
        objectFromJson(R"({"metadata":{"name":"undated"}})"),
        objectFromJson(R"({"metadata":{"name":"new","creationTimestamp":"2024-06-01T00:00:00Z"}})"),
        objectFromJson(R"({"metadata":{"name":"fraction","creationTimestamp":"2024-06-01T00:00:00.5Z"}})"),
    };
    // With ascending false the newest comes first. The timestamp with a fraction of a second ranks
    // with the undated object, not beside "new", although both fall in the same second. These two
    // tie and so stay in name order in both directions.
    EXPECT_EQ(names(ObjectSorting::sorted(dated, {C::age, false}, pods, {})), (std::vector<std::string>{"/new", "/old", "/fraction", "/undated"}));
    EXPECT_EQ(names(ObjectSorting::sorted(dated, {C::age, true}, pods, {})), (std::vector<std::string>{"/fraction", "/undated", "/old", "/new"}));
}

TEST(ObjectSorting, InsertionIndex) {
    const std::vector<K8sObject> ac = {named("a"), named("c")};
    EXPECT_EQ(ObjectSorting::insertionIndex(named("b"), ac, {C::name, true}, pods, {}), 1u);
    // An equal object goes in front of the one already there, at index 0 rather than 1.
    EXPECT_EQ(ObjectSorting::insertionIndex(named("a"), ac, {C::name, true}, pods, {}), 0u);
    EXPECT_EQ(ObjectSorting::insertionIndex(named("z"), ac, {C::name, true}, pods, {}), 2u);
    EXPECT_EQ(ObjectSorting::insertionIndex(named("b"), {}, {C::name, true}, pods, {}), 0u);
}

TEST(ObjectSorting, SortAgreesWithPrecedesAndInsertionKeepsOrder) {
    std::mt19937 rng(3);
    std::vector<K8sObject> objects;
    std::vector<ResourceUsage> readings;
    for (int i = 0; i < 120; ++i) {
        // Thirty names in three namespaces give at most 90 identities for 120 objects, so some
        // repeat and full ties are certain to occur.
        const std::string name = "p" + std::to_string(rng() % 30);
        const std::string ns = "n" + std::to_string(rng() % 3);
        const std::string restarts = std::to_string(rng() % 4);
        objects.push_back(named(name, R"("status":{"phase":")" + std::string(rng() % 2 ? "Running" : "Pending") +
                                          R"(","containerStatuses":[{"restartCount":)" + restarts + "}]}", ns));
        // Braces evaluate their arguments from left to right, so the two draws come in a fixed
        // order and the data is the same for a given seed. About half the objects add no reading,
        // which exercises the missing-value rule.
        if (rng() % 2) readings.push_back(ResourceUsage{name, ns, static_cast<double>(rng() % 5), static_cast<double>(rng() % 5)});
    }
    const UsageMap usage(std::move(readings));
    // None of the objects has a creation time, so the age column tests nothing but the tie-breaks.
    for (C column : {C::name, C::status, C::cpu, C::memory, C::restarts, C::age}) {
        for (bool ascending : {true, false}) {
            const ObjectSortOrder order{column, ascending};
            const auto sorted = ObjectSorting::sorted(objects, order, pods, usage);
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                // Asks that the later object does not precede the earlier one. Asking that the
                // earlier one precedes the later would fail on duplicates, where neither comes
                // first.
                ASSERT_FALSE(ObjectSorting::precedes(sorted[i], sorted[i - 1], order, pods, usage));
            }
            std::vector<K8sObject> built;
            for (const K8sObject& o : objects) {
                // The insertion point is only meaningful in a list already sorted by the same
                // order, which holds here because the list starts empty and grows by this call
                // alone. The result is checked pair by pair rather than against sorted, since
                // equal objects may end up in a different sequence.
                built.insert(built.begin() + static_cast<std::ptrdiff_t>(ObjectSorting::insertionIndex(o, built, order, pods, usage)), o);
            }
            for (std::size_t i = 1; i < built.size(); ++i) ASSERT_FALSE(ObjectSorting::precedes(built[i], built[i - 1], order, pods, usage));
        }
    }
}
